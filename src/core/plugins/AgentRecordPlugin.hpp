#pragma once
// How an agent kind's transcript files are found and read: the plugin locates the record of one
// running agent pane, and a session opened on it is read again and again, each read bringing
// the conversation up to date (only what was appended, when the file merely grew).

#include "agentkit/StatusLine.hpp"
#include "agentkit/Transcript.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// What the multiplexer knows about one running agent pane.
struct AgentRecordContext {
    std::string agentName;
    std::optional<std::string> sessionID;
    std::string cwd;
    std::optional<std::string> title;

    bool operator==(const AgentRecordContext&) const = default;
};

/// The record file of one agent, and the path whose changes say that it may have grown. Callers
/// key their sessions by it.
struct AgentRecordLocation {
    std::string path;
    std::string watchedPath;

    /// `watchedPath` defaults to `path`.
    explicit AgentRecordLocation(std::string path,
                                 std::optional<std::string> watchedPath = std::nullopt)
        : path(path), watchedPath(watchedPath ? std::move(*watchedPath) : std::move(path)) {}

    bool operator==(const AgentRecordLocation&) const = default;
};

/// A hash over both fields, path first.
struct AgentRecordLocationHash {
    std::size_t operator()(const AgentRecordLocation& location) const;
};

/// One reading of a record: the conversation window and where it sits in the conversation.
struct AgentRecordReading {
    Transcript transcript;
    /// Changes whenever the record was read afresh from its start; positions taken from an
    /// earlier generation no longer apply. Absent when the session has no such identity.
    std::optional<std::string> generation;
    /// Entries of the conversation before the first entry of `transcript`.
    std::int64_t entryBase = 0;
    /// User entries among those.
    std::int64_t usersBeforeBase = 0;
    /// False when the reading left out older entries of the window the session holds (read
    /// whole to have them).
    bool whole = true;

    bool operator==(const AgentRecordReading&) const = default;
};

/// An open record: keeps its reading state (offset, parsed entries) between calls. Shared by
/// reference, never copied; safe to call from several threads (a session serialises itself).
class AgentRecordSession {
public:
    virtual ~AgentRecordSession() = default;
    /// The current reading; reads only what was appended since the previous call when the file
    /// merely grew. Never fails: file problems show as an empty or unchanged reading. It may
    /// leave out older entries of the window (`whole` false), never what the transcript's
    /// derived values and a card's summary are made from.
    virtual AgentRecordReading read() = 0;
    /// The current reading with every entry of the window. `keep`: the session keeps them at
    /// hand for a while after (a conversation a client follows); otherwise what was left out is
    /// read again for this reading only. By default what read() gives.
    virtual AgentRecordReading readWhole(bool keep);
    /// The agent's latest status line as the record shows it, or nothing.
    virtual std::optional<StatusLine> statusLine() = 0;
};

/// Connects one agent kind to the record files it writes. Called concurrently; a plugin that
/// keeps claims between calls guards them with a lock of its own.
class AgentRecordPlugin {
public:
    virtual ~AgentRecordPlugin() = default;
    /// The agent kind's name; the registry stores the plugin under it.
    virtual std::string agentName() const = 0;
    /// The record of that agent, or nothing when it cannot be found (yet).
    virtual std::optional<AgentRecordLocation> locate(const AgentRecordContext& context) = 0;
    /// The running agents of this kind (possibly none), once per snapshot before any record is
    /// located. By default nothing is remembered.
    virtual void noteAgents(const std::vector<AgentRecordContext>& contexts);
    /// Whether the record the context now leads to is the conversation begun after the user
    /// reset the one with session identifier `resetFrom`. By default true at once.
    virtual bool isCurrent(const AgentRecordContext& context, const std::string& resetFrom);
    /// A new session reading `location`; opening cannot fail.
    virtual std::shared_ptr<AgentRecordSession>
    makeSession(const AgentRecordLocation& location) = 0;
};

} // namespace tolvan
