/*
 * Turns what panex reports about itself into rows of the set-up checklist. askPanex gathers three
 * answers over one client, and panex turns them into rows without talking to anything itself, so
 * it can be run on made-up input. An answer that did not arrive is passed on as an empty optional
 * and becomes a warning row, not an error. Rows come out in a fixed order: version, detection
 * overrides, integrations.
 */
#include "app/shell/SetupChecks.hpp"

#include "core/panex/PanexChecks.hpp"
#include "core/panex/PanexClient.hpp"
#include "panexkit/generated/PanexAPI.hpp"

namespace tolvan {

namespace SetupChecks {

std::vector<SetupCheck>
panex(const std::optional<JSON>& pong,
      const std::optional<std::vector<panex::AgentManifestInfo>>& manifests,
      const std::optional<std::vector<panex::IntegrationInfo>>& integrations) {
    std::vector<SetupCheck> checks;
    // A missing pong and a pong that yields no protocol number both leave this empty, so they
    // share the "could not reach" warning.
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

    // An empty optional means the list could not be fetched, which is a warning; a fetched list
    // without override warnings is "ok". The two cases must stay apart.
    if (!manifests) {
        checks.push_back({"panex-overrides", "panex detection overrides",
                          "Could not list panex's agent manifests.", "warning", "", ""});
    } else if (std::vector<std::string> warnings = ManifestOverrideCheck::warnings(*manifests);
               warnings.empty()) {
        checks.push_back({"panex-overrides", "panex detection overrides",
                          "No local overrides shadow panex's own agent detection.", "ok", "", ""});
    } else {
        // Several warnings share one row, with a line break before each but the first: "a" and "b"
        // become "a\nb".
        std::string joined;
        for (const std::string& warning : warnings)
            joined += (joined.empty() ? "" : "\n") + warning;
        checks.push_back(
            {"panex-overrides", "panex detection overrides", joined, "warning", "", ""});
    }

    if (!integrations) {
        checks.push_back({"panex-integrations", "panex agent integrations",
                          "Could not list panex's agent integrations.", "warning", "", ""});
        // The integration rows come last, so leaving here drops nothing else.
        return checks;
    }
    std::vector<IntegrationCheckRow> rows = IntegrationCheck::rows(*integrations);
    if (rows.empty())
        checks.push_back({"panex-integrations", "panex agent integrations",
                          "No agent CLIs panex integrates with are installed.", "ok", "", ""});
    // Each row starts as up to date and the branches below overwrite detail, status and button.
    // The command is part of the id, which keeps rows of different commands apart.
    for (const IntegrationCheckRow& row : rows) {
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

// Each request has its own try block, so one that throws leaves its optional empty and the others
// are still sent. With a failed ping and two good lists, the result holds a version warning
// followed by the real override and integration rows.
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

} // namespace SetupChecks

} // namespace tolvan
