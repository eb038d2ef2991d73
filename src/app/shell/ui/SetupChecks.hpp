#pragma once
// The set-up checklist's rows about the multiplexer: whether it speaks this build's protocol,
// whether local agent manifests shadow its own detection, and which agent integrations it offers
// need setting up.

#include "agentkit/JSON.hpp"
#include "app/shell/ui/SetupModel.hpp"

#include <optional>
#include <string>
#include <vector>

namespace panex {
struct AgentManifestInfo;
struct IntegrationInfo;
} // namespace panex

namespace tolvan {

namespace SetupChecks {
/// The rows for the multiplexer's answers to ping, to its agent manifests and to its integration
/// list; nothing for an answer means that request failed.
std::vector<SetupCheck>
panex(const std::optional<JSON>& pong,
      const std::optional<std::vector<panex::AgentManifestInfo>>& manifests,
      const std::optional<std::vector<panex::IntegrationInfo>>& integrations);
/// Asks the multiplexer the locator finds for this computer (blocking: three requests of up to
/// 10 s each) and returns its rows.
std::vector<SetupCheck> askPanex();

/// The rows about reaching this computer from a phone, on the hub only (`isHub`: its
/// `machines.hub` is blank; a phone reaches the other computers through the hub): the cloud, and,
/// only where the cloud runs (no phone finds this computer otherwise), whether it accepts SSH.
/// `cloudConnected` says the relay's store opened; `remoteLogin` is the answer of the SSH probe.
/// Whether the checklist has a row for the background daemon: on the hub, and wherever the
/// multiplexer was found (a computer with neither runs no daemon of its own).
bool listsDaemon(bool isHub, bool panexFound);
std::vector<SetupCheck> phoneAccess(bool isHub, bool cloudEnabled, bool cloudConnected,
                                    bool remoteLogin);
/// Whether this computer accepts TCP connections on `port` of its loopback address within
/// `timeout` seconds (blocking); the phone reaches tolvand over SSH, so 22 is Remote Login.
bool remoteLoginReachable(double timeout, int port = 22);
} // namespace SetupChecks

} // namespace tolvan
