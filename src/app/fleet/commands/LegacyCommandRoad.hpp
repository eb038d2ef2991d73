#pragma once
// The requests that carry one command out on a daemon that takes none on its link (an older
// tolvand): each action becomes a short series of one-shot requests through a client of that
// daemon, edits typed and waited for, images uploaded inline. The fleet runs one machine's
// commands after another through it and turns each outcome into the command's reply.
//
// Threads: every call blocks for each request it makes, so it runs on a background thread, never
// on the main thread. It keeps no state; the client is the caller's.

#include "core/commands/Command.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/plugins/AgentExtension.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class DaemonClient;

class LegacyCommandRoad {
public:
    /// Why this road refuses shell text and raw multiplexer requests.
    static constexpr const char* refusal = "Update this machine’s Tolvan to run commands";

    /// Carries the action out through `client` and returns the last request's result (nothing
    /// for sendNow); throws the first failure. Shell text and raw multiplexer requests are
    /// refused with `refusal`, nothing sent. Blocks for every request.
    static std::optional<JSON> run(const CommandAction& action, DaemonClient& client,
                                   AgentKind kind, const std::optional<std::string>& agentName,
                                   const AgentInputPlugins& plugins);
    /// Stores an inline image on the machine; the path it was stored at. Blocks.
    static std::string uploadCommandImage(const CommandImage& image, DaemonClient& client);
    /// The text followed by the stored path of every image, one a line. Blocks.
    static std::string attachedText(const std::string& text,
                                    const std::vector<CommandImage>& images, DaemonClient& client);
};

} // namespace tolvan
