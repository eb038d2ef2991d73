/*
 * Checks the warnings and status texts shown about the panex installation: protocol mismatches,
 * local agent manifests that hide or lag behind remote ones, integrations to install or update,
 * and plugin command logs. Each check turns a typed server reply into display text or flags, and
 * gives nothing when there is nothing to report. States outside the known set are shown by their
 * raw text, so a new server value still appears.
 */
#include "core/panex/PanexChecks.hpp"

#include "panexkit/generated/PanexTypesAgentPane.hpp"
#include "panexkit/generated/PanexTypesClient.hpp"
#include "panexkit/generated/PanexTypesPlugin.hpp"
#include "panexkit/generated/PanexTypesResults.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// The agent and source are fixed because the warnings quote them; the arguments are the parts that
// decide whether a warning appears.
panex::AgentManifestInfo manifest(bool shadowing, std::string kind,
                                  std::optional<std::string> active,
                                  std::optional<std::string> remote) {
    panex::AgentManifestInfo info{};
    info.agent = "claude";
    info.source = "~/.config/panex/agents/claude.toml";
    info.sourceKind = std::move(kind);
    info.localOverrideShadowingRemote = shadowing;
    info.activeVersion = std::move(active);
    info.cachedRemoteVersion = std::move(remote);
    return info;
}

// Builds the state from text, so a test can also pass one outside the known set, such as
// "half_done".
panex::IntegrationInfo integration(bool available, const char* state) {
    panex::IntegrationInfo info{};
    info.available = available;
    info.command = "panex integration install claude";
    info.label = "Claude Code";
    info.state = panex::IntegrationState::fromText(state);
    info.target = panex::IntegrationTarget::fromText("claude");
    return info;
}

} // namespace

TEST(PanexProtocolCheck, WarnsWhenTheProtocolsDiffer) {
    // The two directions have different advice: an older server may refuse requests, while a newer
    // one calls for running the sync script. Equal numbers give no warning.
    EXPECT_EQ(PanexProtocolCheck::warning(21, 22),
              "panex speaks protocol 21, older than the 22 this Tolvan knows -- some requests may "
              "not be supported");
    EXPECT_EQ(PanexProtocolCheck::warning(23, 22),
              "panex speaks protocol 23; this Tolvan knows 22 -- run scripts/panex-sync.sh");
    EXPECT_EQ(PanexProtocolCheck::warning(22, 22), std::nullopt);
    EXPECT_EQ(PanexProtocolCheck::warning(22), std::nullopt); // this build speaks 22

    panex::PongResult pong{};
    pong.protocol = 21;
    pong.version = "0.9.4";
    // Formatting a ping reply must give the same text as the direct check, so the version string
    // "0.9.4" has no influence on it.
    EXPECT_EQ(PanexAdminFormatting::versionWarning(pong), PanexProtocolCheck::warning(21, 22));
}

TEST(ManifestOverrideCheck, VersionOrder) {
    struct Row {
        const char* a;
        const char* b;
        bool older;
    } rows[] = {
        {"1.9.0", "1.10.0", true},  {"1.2", "1.2.1", true},
        {"1.2.0", "1.2", false},    {"1.2", "1.2", false},
        {"1.10", "1.9", false},     {"1.2-beta", "1.3", true},
        {"1.3", "1.2-beta", false}, {"", "1", true},
        {"1..2", "1.3", true},      {"99999999999999999999", "1", false},
    };
    // Parts are compared as numbers from left to right, so 1.9.0 is older than 1.10.0 although
    // plain text order says the opposite. A missing part counts as zero: 1.2 is older than 1.2.1,
    // but 1.2.0 is not older than 1.2. The long run of nines exceeds a 64-bit integer and must
    // still not rank below 1.
    for (const Row& row : rows)
        EXPECT_EQ(ManifestOverrideCheck::isOlder(row.a, row.b), row.older) << row.a << " " << row.b;
}

TEST(ManifestOverrideCheck, AtMostOneWarningPerManifest) {
    // The first manifest both shadows a remote one and is older (1.0 against 2.0), yet yields only
    // the shadowing warning. The last three yield none: no cached remote version, a source that is
    // not a local override, and equal versions.
    std::vector<std::string> warnings = ManifestOverrideCheck::warnings({
        manifest(true, "local override", "1.0", "2.0"),
        manifest(false, "local override", "1.9.0", "1.10.0"),
        manifest(false, "local override", "1.0", std::nullopt),
        manifest(false, "remote", "1.0", "2.0"),
        manifest(false, "local override", "2.0", "2.0"),
    });
    EXPECT_EQ(
        warnings,
        (std::vector<std::string>{
            "claude: ~/.config/panex/agents/claude.toml shadows a remote manifest panex "
            "would otherwise use",
            "claude: ~/.config/panex/agents/claude.toml is version 1.9.0, older than 1.10.0"}));
}

TEST(IntegrationCheck, RowsOfAvailableIntegrations) {
    // The unavailable integration is dropped, so rows[0] comes from the second input. The
    // unrecognised "half_done" is treated as needing an update, not as being current.
    std::vector<IntegrationCheckRow> rows = IntegrationCheck::rows(
        {integration(false, "not_installed"), integration(true, "not_installed"),
         integration(true, "current"), integration(true, "half_done")});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].needsAction());
    EXPECT_EQ(rows[0].actionTitle(), "Install");
    EXPECT_FALSE(rows[1].needsAction());
    EXPECT_TRUE(rows[2].needsAction());
    EXPECT_EQ(rows[2].actionTitle(), "Update");
    EXPECT_EQ(rows[2].label, "Claude Code");
}

TEST(PanexAdminFormatting, StatusTexts) {
    using panex::ConfigReloadStatus;
    using panex::IntegrationState;
    EXPECT_EQ(PanexAdminFormatting::configStatusText(ConfigReloadStatus::fromText("applied")),
              "Applied.");
    EXPECT_EQ(PanexAdminFormatting::configStatusText(ConfigReloadStatus::fromText("failed")),
              "Failed.");
    EXPECT_EQ(PanexAdminFormatting::configStatusText(ConfigReloadStatus::fromText("partial")),
              "Partially applied.");
    // A status without a text of its own is shown as received, with no capital or full stop added.
    EXPECT_EQ(PanexAdminFormatting::configStatusText(ConfigReloadStatus::fromText("deferred")),
              "deferred");
    EXPECT_EQ(PanexAdminFormatting::integrationStateText(IntegrationState::fromText("current")),
              "Installed, up to date");
    EXPECT_EQ(
        PanexAdminFormatting::integrationStateText(IntegrationState::fromText("not_installed")),
        "Not installed");
    EXPECT_EQ(PanexAdminFormatting::integrationStateText(IntegrationState::fromText("outdated")),
              "Installed, an older version");
    EXPECT_EQ(PanexAdminFormatting::integrationStateText(IntegrationState::fromText("odd")), "odd");

    struct Row {
        const char* state;
        bool available;
        IntegrationActions actions;
    } rows[] = {
        {"current", true, {false, true}},         {"not_installed", true, {true, false}},
        {"outdated", true, {true, true}},         {"outdated", false, {false, true}},
        {"not_installed", false, {false, false}}, {"odd", true, {true, true}},
    };
    // Availability affects only the first flag: outdated goes from true to false without it, while
    // the second stays true. The second follows the state alone and is false just for
    // not_installed. An unrecognised state gets the same flags as outdated.
    for (const Row& row : rows)
        EXPECT_EQ(PanexAdminFormatting::integrationActions(IntegrationState::fromText(row.state),
                                                           row.available),
                  row.actions)
            << row.state;
}

TEST(PanexAdminFormatting, PluginLogStatus) {
    panex::PluginCommandLogInfo log{};
    log.startedUnixMs = 1'700'000'000'000;
    // The expected time comes from the formatter itself, so the table does not depend on how the
    // clock time is written.
    std::string time = PanexAdminFormatting::shortTime(log.startedUnixMs);
    // Without this check an empty time would go unnoticed, since the expected texts are built from
    // the same value.
    ASSERT_FALSE(time.empty());
    const std::string dot = " \u00B7 ";

    struct Row {
        const char* status;
        std::optional<std::int64_t> exitCode;
        std::string text;
    } rows[] = {
        {"running", std::nullopt, "Running" + dot + time},
        {"succeeded", 0, "Succeeded" + dot + time},
        {"failed", std::nullopt, "Failed" + dot + time},
        {"failed", 2, "Failed (exit 2)" + dot + time},
        {"cancelled", std::nullopt, "cancelled" + dot + time},
    };
    // One log entry is reused, so both status and exit code must be set on every pass or the
    // previous row's code would leak in. The code is shown only for a failure that has one: failed
    // with 2 gives "Failed (exit 2)", while succeeded with 0 shows none.
    for (const Row& row : rows) {
        log.status = panex::PluginCommandStatus::fromText(row.status);
        log.exitCode = row.exitCode;
        EXPECT_EQ(PanexAdminFormatting::pluginLogStatusText(log), row.text);
    }
}
