#pragma once
// One request line in, one reply line out: parsing, parameter reading, dispatch by method and
// the error replies. Blocking methods (waits) block the caller; subscriptions hand back a stream
// that the server keeps writing until the client leaves.

#include "Model.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace panexsim {

/// What the server does after handling one request.
struct Reply {
    PanexJSON line;                     // the reply (result or error)
    std::shared_ptr<Subscriber> stream; // lines pushed after the reply, until it closes
    bool holdOpen = false;              // keep the connection until the client closes it
    std::function<void()> onClose;      // runs when the connection ends
    bool stopServer = false;            // "server.stop": the server ends after replying
};

/// Reads the members of a request's "params" object; every accessor throws
/// SimError("invalid_params") naming the member when it has the wrong kind.
class Params {
public:
    explicit Params(const PanexJSON& params);
    const PanexJSON* raw(const char* key) const;
    std::string str(const char* key) const;
    std::optional<std::string> optStr(const char* key) const;
    std::optional<std::int64_t> optInt(const char* key) const;
    std::optional<double> optDouble(const char* key) const;
    std::optional<bool> optBool(const char* key) const;
    std::vector<std::string> strArray(const char* key) const;
    std::optional<std::vector<std::string>> optStrArray(const char* key) const;
    std::optional<std::map<std::string, std::string>> optStrMap(const char* key) const;

private:
    const PanexJSON& params_;
};

/// The context of one method call.
struct Call {
    Model& model;
    Params params;
    Reply& reply;
    pid_t caller = 0; // the calling process, when the socket tells it
};

/// An object with its "type" member set, as tagged unions of the API are written.
PanexJSON tagged(const char* type,
                 std::initializer_list<std::pair<const std::string, PanexJSON>> members);

/// When a blocking call gives up: the caller's timeout, clamped to the simulator's longest wait.
std::chrono::steady_clock::time_point deadline(Model& model, std::optional<std::int64_t> timeoutMs);

using MethodFunction = std::function<PanexJSON(Call&)>;
using MethodTable = std::map<std::string, MethodFunction, std::less<>>;

void registerPaneMethods(MethodTable& table);
void registerLayoutMethods(MethodTable& table);
void registerArrangeMethods(MethodTable& table);
void registerPaneArrangeMethods(MethodTable& table);
void registerPaneMoveMethods(MethodTable& table);
void registerAgentMethods(MethodTable& table);
void registerEventMethods(MethodTable& table);
void registerServerMethods(MethodTable& table);
/// After the server methods: it builds on their manifest status.
void registerAdminMethods(MethodTable& table);

class RequestHandler {
public:
    explicit RequestHandler(Model& model);

    /// Handles one line (without its newline); never throws. Counts the line under its method;
    /// "panex_sim.connections" answers those counts ({"total", "methods": {name: count},
    /// "panes": {pane: {name: count}}} for requests with a "pane_id").
    /// `caller` is the calling process (0: not known).
    Reply handleLine(std::string_view line, pid_t caller = 0);
    /// Handles one parsed request object; never throws. Once a stop was answered every later
    /// request gets a "server_stopping" error.
    Reply handle(const PanexJSON& request, pid_t caller = 0);

    /// The wire names this server answers.
    std::vector<std::string> methods() const;

    /// The longest request line accepted; longer lines get a "line_too_long" error.
    static constexpr std::size_t maxLineBytes = 4u << 20;

    static PanexJSON errorLine(const PanexJSON& id, const std::string& code,
                               const std::string& message);

private:
    Reply dispatch(const PanexJSON& request, pid_t caller);

    Model& model_;
    MethodTable table_;
    // Set once a stop was answered: the server is going away, so later requests racing its
    // sockets' closing are refused as the real server's would be, not served.
    std::atomic<bool> stopAnswered_{false};
    std::mutex connectionsMutex_;
    std::map<std::string, std::int64_t, std::less<>> connections_; // connectionsMutex_
    /// The same, for requests naming a pane: by pane, then method.
    std::map<std::pair<std::string, std::string>, std::int64_t> paneConnections_; // likewise
};

/// The release notes and the product announcement every client-shell snapshot carries; marking
/// them read is answered but changes no later snapshot.
PanexJSON simReleaseNotes();
PanexJSON simAnnouncement();

/// The multiplexer version this stand-in reports.
inline constexpr const char* kSimVersion = "0.9.5";
inline constexpr int kSimProtocol = 22;

} // namespace panexsim
