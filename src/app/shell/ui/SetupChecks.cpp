/*
 * Builds the rows of a setup checklist and gathers some of the facts behind them. askPanex() puts
 * three questions to panex and passes the answers to panex(), which turns them into rows without
 * any input or output of its own. phoneAccess() likewise works from flags alone, and
 * remoteLoginReachable() tests a port on this computer by connecting to it. Failures become
 * warning rows or false rather than exceptions from the requests.
 */
#include "app/shell/ui/SetupChecks.hpp"

#include "core/panex/PanexChecks.hpp"
#include "core/panex/PanexClient.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvan {

namespace SetupChecks {

// An empty optional means that the question got no answer, while an empty list is a real answer
// with nothing in it; the two give different rows. The order is fixed: version, overrides,
// integrations.
std::vector<SetupCheck>
panex(const std::optional<JSON>& pong,
      const std::optional<std::vector<panex::AgentManifestInfo>>& manifests,
      const std::optional<std::vector<panex::IntegrationInfo>>& integrations) {
    std::vector<SetupCheck> checks;
    // A reply without an integer "protocol" is treated like no reply at all.
    std::optional<std::int64_t> protocol = pong ? pong->intMember("protocol") : std::nullopt;
    if (!protocol)
        checks.push_back({"panex-version", "panex version",
                          "Could not reach panex to check its protocol version.", "warning", "",
                          ""});
    else if (std::optional<std::string> warning = PanexProtocolCheck::warning(*protocol))
        checks.push_back({"panex-version", "panex version", *warning, "warning", "", ""});
    else
        checks.push_back({"panex-version", "panex version",
                          "Tolvan and panex agree on protocol " + std::to_string(*protocol) + ".",
                          "ok", "", ""});

    if (!manifests) {
        checks.push_back({"panex-overrides", "panex detection overrides",
                          "Could not list panex's agent manifests.", "warning", "", ""});
    } else if (std::vector<std::string> warnings = ManifestOverrideCheck::warnings(*manifests);
               warnings.empty()) {
        checks.push_back({"panex-overrides", "panex detection overrides",
                          "No local overrides shadow panex's own agent detection.", "ok", "", ""});
    } else {
        // One row carries all the warnings, a line for each: "a" and "b" become "a", a newline,
        // then "b", with no newline at the end.
        std::string joined;
        for (const std::string& warning : warnings)
            joined += (joined.empty() ? "" : "\n") + warning;
        checks.push_back(
            {"panex-overrides", "panex detection overrides", joined, "warning", "", ""});
    }

    if (!integrations) {
        checks.push_back({"panex-integrations", "panex agent integrations",
                          "Could not list panex's agent integrations.", "warning", "", ""});
        // The rows gathered so far are still returned; only the rows for single integrations are
        // left out.
        return checks;
    }
    std::vector<IntegrationCheckRow> rows = IntegrationCheck::rows(*integrations);
    if (rows.empty())
        checks.push_back({"panex-integrations", "panex agent integrations",
                          "No agent CLIs panex integrates with are installed.", "ok", "", ""});
    for (const IntegrationCheckRow& row : rows) {
        // Starts as an up-to-date row, which stands as it is for the current state; the branches
        // below overwrite detail, status and action. A command "foo" that is not installed ends
        // with the detail "Not set up for foo.", the status "warning" and the action "Install".
        SetupCheck check{"panex-integration-" + row.command,
                         "panex integration: " + row.label,
                         "Up to date.",
                         "ok",
                         "",
                         std::string(row.target.text())};
        if (row.state.kind == panex::IntegrationState::Case::notInstalled) {
            check.detail = "Not set up for " + row.command + ".";
            check.status = "warning";
            check.action = "Install";
        } else if (row.state.kind != panex::IntegrationState::Case::current) {
            // An outdated state, or one this build does not know.
            check.detail = "An older version is set up for " + row.command + ".";
            check.status = "warning";
            check.action = "Update";
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

// Each request has its own try block, so one that fails leaves just its own optional empty and the
// other two can still give full rows.
std::vector<SetupCheck> askPanex() {
    PanexClient client;
    std::optional<JSON> pong;
    std::optional<std::vector<panex::AgentManifestInfo>> manifests;
    std::optional<std::vector<panex::IntegrationInfo>> integrations;
    try {
        pong = client.ping();
    } catch (const std::exception&) {
    }
    try {
        manifests = client.send(panex::ServerAgentManifestsRequest{}, 10).manifests;
    } catch (const std::exception&) {
    }
    try {
        integrations = client.send(panex::IntegrationListRequest{}, 10).integrations;
    } catch (const std::exception&) {
    }
    return panex(pong, manifests, integrations);
}

// False only when this computer is no hub and panex was not found.
bool listsDaemon(bool isHub, bool panexFound) {
    return isHub || panexFound;
}

std::vector<SetupCheck> phoneAccess(bool isHub, bool cloudEnabled, bool cloudConnected,
                                    bool remoteLogin) {
    if (!isHub)
        return {};
    // Without the cloud store no phone finds this computer, so its SSH server is nothing the
    // phone needs: a blocked Remote Login row would open the checklist at every launch of a hub
    // that runs none.
    if (!cloudEnabled)
        return {{"icloud", "Cloud store off in this build",
                 "The companion apps won't see this computer.", "warning", "", ""}};
    // From here there are two rows, the cloud store first. A missing cloud connection is a
    // "warning", whereas Remote Login being off is "blocked".
    std::vector<SetupCheck> checks;
    if (cloudConnected)
        checks.push_back({"icloud", "Cloud store",
                          "Signed in. The companion apps get this computer's agents through it.",
                          "ok", "", ""});
    else
        checks.push_back({"icloud", "Cloud store", "The cloud store isn't available right now.",
                          "warning", "Check Again", ""});
    if (remoteLogin)
        checks.push_back({"remote-login", "Remote Login",
                          "On. The companion app can reach this computer to connect Tolvan.", "ok",
                          "", ""});
    else
        checks.push_back({"remote-login", "Turn on Remote Login",
                          "The companion app needs Remote Login (SSH) on to connect to Tolvan.",
                          "blocked", "Open System Settings", ""});
    return checks;
}

namespace {
/// Whether a non-blocking connection to `address` completes within `timeoutMs`.
bool connects(const sockaddr* address, socklen_t length, int family, int timeoutMs) {
    // Non-blocking, so that connect() returns at once and the wait is bounded by poll() instead.
    // SOCK_CLOEXEC keeps the descriptor out of programs the process may start meanwhile.
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, address, length) == 0;
    // EINPROGRESS means that the connection is still being made; any other error is final.
    if (!ok && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // The socket turns writable when the attempt ends, whether it worked or not, so SO_ERROR
        // has to tell which. A refused connection gives poll() 1 but a non-zero error, hence
        // false; a timeout gives poll() 0 and the rest is not evaluated.
        ok = ::poll(&waiting, 1, timeoutMs) == 1 &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

bool remoteLoginReachable(double timeout, int port) {
    // Seconds become whole milliseconds: 0.5 gives 500, and a negative timeout gives 0. The limit
    // applies to each attempt separately, so with 0.5 the two together can take about a second.
    int timeoutMs = static_cast<int>(std::lround(std::max(timeout, 0.0) * 1000));
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connects(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, AF_INET, timeoutMs))
        return true;
    // Tried only after IPv4 has failed, for a server that listens on the IPv6 loopback alone.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    v6.sin6_addr = in6addr_loopback;
    return connects(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, AF_INET6, timeoutMs);
}

} // namespace SetupChecks

} // namespace tolvan
