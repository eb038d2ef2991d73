#pragma once
// tolvand's socket methods by name. Each source that answers methods adds its own entries; a
// connection dispatches every request through the table, ping announces the capabilities its
// entries name, and the method list users read (docs/tolvand.md) is checked against it.
//
// Threads: the table is filled once, before any connection is served, and only read after.

#include "agentkit/JSON.hpp"
#include "agentkit/JSONWriter.hpp"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class TolvanDaemon;
struct DaemonConnection;

/// How tolvand answers one method.
struct DaemonMethod {
    /// Answers a request with one result; what it throws becomes the error reply.
    using Answer = std::function<JSON(TolvanDaemon& daemon, const JSON& params)>;
    /// Works with the request's connection: it writes its own replies and may keep streaming on
    /// the connection or take it over. False when the connection is to be read no further.
    using Session = std::function<bool(TolvanDaemon& daemon, DaemonConnection& connection,
                                       const JSON& id, const JSON& params)>;

    /// Answers a request with a result written as it is made, a piece at a time (a reply that
    /// carries a long message is never held as one line): what it throws becomes the error
    /// reply, and what it gives writes the result.
    using Written = std::function<JSONWriter::Write(TolvanDaemon& daemon, const JSON& params)>;

    /// One of the three is set.
    Answer answer;
    Session session;
    Written written;
    /// What ping announces while this method is answered.
    std::vector<std::string> capabilities;
    /// A read of the request's pane, not a change: what was read of the pane stays valid.
    bool keepsPaneReads = false;
    /// A pass-through to the multiplexer: its errors keep their own code, on which callers
    /// decide.
    bool keepsPanexCode = false;
    /// Logged as a request when the daemon traces.
    bool traced = false;
};

class DaemonMethodTable {
public:
    /// Adds a method answered with one result; a name already taken is a programming error
    /// (std::logic_error).
    DaemonMethod& answer(const std::string& name, DaemonMethod::Answer answer,
                         std::vector<std::string> capabilities = {});
    /// Adds a method whose result is written as it is made; a name already taken, likewise.
    DaemonMethod& written(const std::string& name, DaemonMethod::Written written,
                          std::vector<std::string> capabilities = {});
    /// Adds a method that works with its connection; a name already taken, likewise.
    DaemonMethod& session(const std::string& name, DaemonMethod::Session session,
                          std::vector<std::string> capabilities = {});

    /// The method of that name; nothing for a name the daemon does not answer.
    const DaemonMethod* find(std::string_view name) const;
    /// Every method's name, in order.
    std::vector<std::string> names() const;
    /// Every capability some method names, in order.
    std::set<std::string> capabilities() const;

private:
    DaemonMethod& add(const std::string& name, DaemonMethod method);

    std::map<std::string, DaemonMethod, std::less<>> methods_;
};

} // namespace tolvan
