#pragma once
// One-shot calls: each opens its own channel to a machine's daemon on a thread of its own and
// hands its result back on the fleet's main thread, where it reaches its caller only while the
// fleet lives. The short reads the app repeats go on the machine's link instead (linkRequest). Made
// on demand with the fleet (`FleetCalls(fleet).screenText(...)`); it keeps nothing of its own, so a
// call outlives the FleetCalls that made it.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/machines/FleetCall.hpp"
#include "core/relay/WatchArtifact.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

class Fleet;
class LineChannelOpener;

/// Why a machine cannot be asked for an artifact's bytes; `what()` is the whole message shown.
class SendError : public std::exception {
public:
    explicit SendError(std::string description) : description(std::move(description)) {}
    const char* what() const noexcept override { return description.c_str(); }
    std::string description;
};

/// The outcome of an artifact chunk request: the chunk, or the error it failed with, as thrown.
struct ArtifactChunkAnswer {
    std::optional<WatchArtifactChunk> chunk;
    std::exception_ptr error;
    /// The chunk; rethrows the error when there is one.
    const WatchArtifactChunk& get() const {
        if (error)
            std::rethrow_exception(error);
        return *chunk;
    }
};

class FleetCalls {
public:
    explicit FleetCalls(Fleet& fleet) : fleet_(fleet) {}

    /// The pane's visible text (`lines` lines); empty when the machine or pane is unknown, the
    /// call fails or times out (15 s), or the pane started a new life meanwhile.
    void screenText(const AgentRef& ref, int lines, std::function<void(const std::string&)> done);
    /// The pane's text read from `source` ("visible", or "recent": its latest output, scrollback
    /// included), at most `lines` lines; nothing when the machine or pane is unknown, the call
    /// fails or times out (15 s), or the pane started a new life meanwhile. An empty pane gives
    /// an empty text.
    void paneText(const AgentRef& ref, const std::string& source, int lines,
                  std::function<void(const std::optional<std::string>&)> done);
    /// One request to the machine's multiplexer through its daemon; nothing on any failure.
    void panex(const std::string& machine, const std::string& method, const JSON::Object& params,
               std::function<void(const std::optional<JSON>&)> done);
    /// Runs one daemon call off the main thread; `done` gets its result or nothing.
    void oneShot(const std::shared_ptr<const LineChannelOpener>& opener, std::string method,
                 JSON::Object params, double timeout,
                 std::function<void(const std::optional<JSON>&)> done);
    /// One daemon call (`timeout` seconds); the failure is the call's error with its code,
    /// "<machine> is not connected" for an unknown machine, or "<machine> changed while the
    /// request was running" (code "machine_changed") when the machine was replaced meanwhile.
    void daemonRequest(const std::string& machine, const std::string& method, JSON::Object params,
                       double timeout, CallDone done);
    /// One short daemon request the app repeats, carried on the machine's kept link: no new
    /// connection or thread per request. A link that takes no commands (a daemon older than
    /// requests on its link) gets a one-shot call instead. The failures are daemonRequest's,
    /// "socket closed" when the link closes first, and "request timed out" after `timeout`
    /// seconds. A slow request holds up what is sent after it on the same link (commands too),
    /// so only quick reads belong here; anything that may wait long is a daemonRequest.
    void linkRequest(const std::string& machine, const std::string& method, JSON::Object params,
                     double timeout, CallDone done);
    /// One raw multiplexer request through the daemon's pass-through, given the multiplexer's
    /// own patience for it plus 5 seconds; "<machine> is not connected" without a link.
    void panexRequest(const std::string& machine, const std::string& method, JSON::Object params,
                      CallDone done);
    /// A typed multiplexer request (a request value of the multiplexer's schema, which fixes
    /// its method and parameters); defined in FleetPanexCall.hpp, which its callers include.
    template <typename Request>
    void panexCall(const std::string& machine, const Request& request, CallDone done);
    /// The shared step of the typed requests: parameters that are missing
    /// or not an object fail with "panex's request could not be written" and nothing is sent.
    void panexEncodedCall(const std::string& machine, const std::string& method,
                          const std::optional<JSON>& params, CallDone done);
    /// One byte range of an artifact of a machine, for a device that cannot reach the machine
    /// itself. `done` hears, on the main thread, the chunk or the error: the request's own
    /// ("invalid Watch artifact request", nothing sent); SendError "Connect this machine and
    /// update Tolvan to fetch images" when the machine is unknown, not connected, has no link or
    /// its daemon grants no artifacts (no channel opened); else the daemon call's error or the
    /// reply's ("invalid Watch artifact reply"). The call runs on a channel of its own.
    void artifactChunk(const WatchArtifactRequest& request,
                       std::function<void(ArtifactChunkAnswer)> done);
    /// The slash commands of the pane's agent: kept per life of the pane in the fleet's
    /// `commandCache`, asked of the daemon once.
    void loadCommands(const AgentRef& ref);

private:
    Fleet& fleet_;
};

} // namespace tolvan
