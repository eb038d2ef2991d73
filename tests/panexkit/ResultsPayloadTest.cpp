// Result records read directly, as a typed call reads them (the "type" tag is just another
// member), and the server capabilities, session snapshot and server parameters.

#include "EventsTestFixtures.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace panex {
namespace {

using namespace panex::testing;

// With no members to look for, the decoder has nothing to reject: an array, a string and null pass
// as well as an object. What was there is not kept, so encoding gives {}.
TEST(ResultRecords, RecordsWithoutMembersAcceptAnyValue) {
    for (const char* text : {"{}", R"({"type":"ok","x":1})", "[1,2]", R"("done")", "3", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeValue<OkResult>(json(text)), OkResult{});
        EXPECT_EQ(decodeValue<SubscriptionStartedResult>(json(text)), SubscriptionStartedResult{});
    }
    EXPECT_EQ(encode(OkResult{}), json("{}"));
    EXPECT_EQ(encode(SubscriptionStartedResult{}), json("{}"));
}

TEST(ResultRecords, TypedCallsIgnoreTheTagOfAnotherKind) {
    // The tag names another kind of result, but just the pane member is read, so the record equals
    // the pane decoded on its own.
    const std::string current = object({{"type", quoted("pane_current")}, {"pane", kPane}});
    EXPECT_EQ(decodeValue<PaneInfoResult>(json(current)).pane, decodeValue<PaneInfo>(json(kPane)));

    PluginUnlinkedResult unlinked = decodeValue<PluginUnlinkedResult>(
        json(R"({"type":"plugin_unlinked","plugin_id":"x","removed":false})"));
    // The tag is dropped in decoding and does not come back when the record is written.
    EXPECT_EQ(encode(unlinked), json(R"({"plugin_id":"x","removed":false})"));
}

TEST(ResultRecords, OptionalMembersAndCatchAllEnumerations) {
    // The member is required, yet null is a valid value for it and is held as JSON. A null must
    // therefore be written back, while a missing member is a failure, as the Failures test shows.
    AgentExplainResult explain = decodeValue<AgentExplainResult>(json(R"({"explain":null})"));
    EXPECT_TRUE(explain.explain.isNull());
    EXPECT_EQ(encode(explain), json(R"({"explain":null})"));

    AgentManifestStatusResult manifests =
        decodeValue<AgentManifestStatusResult>(json(R"({"manifests":[]})"));
    EXPECT_FALSE(manifests.lastCheckUnix.has_value());
    EXPECT_FALSE(manifests.lastResult.has_value());
    // Members without a value are left out in encoding and not written as null.
    EXPECT_EQ(encode(manifests), json(R"({"manifests":[]})"));

    ClientWindowTitleResult title =
        decodeValue<ClientWindowTitleResult>(json(R"({"changed":false,"reason":"locked"})"));
    // A text that matches no known case is kept and not refused, so a new reason from the server
    // does not break decoding.
    EXPECT_EQ(title.reason, ClientWindowTitleReason::catchAll("locked"));
    // The same text held as catch-all and as a known case are two different values; comparing goes
    // by the case, not by the text it would be written as.
    EXPECT_NE(ClientWindowTitleReason::catchAll("set"),
              ClientWindowTitleReason(ClientWindowTitleReason::Case::set));

    ConfigReloadResult reload =
        decodeValue<ConfigReloadResult>(json(R"({"diagnostics":[],"status":"skipped"})"));
    EXPECT_EQ(reload.status, ConfigReloadStatus::catchAll("skipped"));
    EXPECT_EQ(encode(reload), json(R"({"diagnostics":[],"status":"skipped"})"));

    // Here the optional members are present but null, which decodes to no value just like leaving
    // them out.
    PaneCopySearchResult search = decodeValue<PaneCopySearchResult>(json(
        R"({"content_revision":4,"current":null,"current_global":null,"matches":[],"pane_id":"p1","total":0})"));
    EXPECT_FALSE(search.current.has_value());
    EXPECT_FALSE(search.currentGlobal.has_value());

    PaneLinkActivatedResult link =
        decodeValue<PaneLinkActivatedResult>(json(R"({"handled":false})"));
    EXPECT_EQ(encode(link), json(R"({"handled":false})"));

    // object() takes values that are already JSON text, so numbers go in bare and strings through
    // quoted().
    OutputMatchedResult matched = decodeValue<OutputMatchedResult>(
        json(object({{"pane_id", quoted("p1")}, {"read", kRead}, {"revision", "3"}})));
    EXPECT_FALSE(matched.matchedLine.has_value());
    EXPECT_EQ(matched.read.text, "$ ls\n");
}

// Each check gives the input, the expected reason with its path, and a label. For a missing key
// the path names the object that lacks it and the key stands apart: "$.details" and "messages".
// For a null or a wrong kind the path leads to the member itself, as in "$.text".
TEST(ResultRecords, Failures) {
    expectFailure<AgentExplainResult>("{}", {Reason::missingKey, "$", "explain"},
                                      "explain missing");
    expectFailure<AgentListResult>("{}", {Reason::missingKey, "$", "agents"}, "agents missing");
    expectFailure<AgentViewResult>(R"({"active":0})", {Reason::wrongKind, "$.active"},
                                   "active as 0");
    expectFailure<IntegrationInstallResultPayload>(R"({"details":{},"target":"codex"})",
                                                   {Reason::missingKey, "$.details", "messages"},
                                                   "details without messages");
    expectFailure<OutputMatchedResult>(object({{"pane_id", quoted("p1")}, {"read", kRead}}),
                                       {Reason::missingKey, "$", "revision"}, "no revision");
    // The nested read lacks more than one member, and the failure names the first one looked for.
    expectFailure<OutputMatchedResult>(R"({"pane_id":"p1","read":{"format":"text"},"revision":1})",
                                       {Reason::missingKey, "$.read", "pane_id"},
                                       "incomplete read");
    // A required text that is null is reported as null, apart from both a missing key and a wrong
    // kind.
    expectFailure<PaneSelectionResult>(R"({"pane_id":"p1","text":null})", {Reason::null, "$.text"},
                                       "text null");
    expectFailure<PluginListResult>("{}", {Reason::missingKey, "$", "plugins"}, "plugins missing");
    expectFailure<PluginUnlinkedResult>(R"({"plugin_id":"x","removed":null})",
                                        {Reason::null, "$.removed"}, "removed null");
    expectFailure<PluginActionInvokedResult>(
        R"({"action":{"action_id":"a","command":[],"plugin_id":"p","title":"t"},"context":{}})",
        {Reason::missingKey, "$", "log"}, "log missing");
    // The text "true" is not converted to a boolean.
    expectFailure<WorktreeRemovedResult>(R"({"forced":"true","path":"/x","workspace_id":"w1"})",
                                         {Reason::wrongKind, "$.forced"}, "forced as text");
    // The tab is a good one from the fixtures, so the failure must come from the root pane.
    expectFailure<TabCreatedResult>(object({{"root_pane", R"({"pane_id":"p1"})"}, {"tab", kTab}}),
                                    {Reason::missingKey, "$.root_pane", "agent_status"},
                                    "bad root pane");
}

TEST(ServerCapabilitiesCoding, OnlyLiveHandoffIsRequired) {
    // With the single required member given, the others stay without a value, and encoding writes
    // none of them.
    ServerCapabilities minimal = decodeValue<ServerCapabilities>(json(R"({"live_handoff":false})"));
    EXPECT_FALSE(minimal.liveHandoff);
    EXPECT_FALSE(minimal.sshAgentRegistration.has_value());
    EXPECT_EQ(encode(minimal), json(R"({"live_handoff":false})"));

    // The two raw literals are joined by the compiler into one JSON text. A null flag counts as
    // not given here, while a null live_handoff is refused below because that member is required.
    ServerCapabilities full = decodeValue<ServerCapabilities>(
        json(R"({"live_handoff":true,"ssh_agent_registration":null,"health_check":true,)"
             R"("endpoint_protocol_generation":3})"));
    EXPECT_FALSE(full.sshAgentRegistration.has_value());
    EXPECT_EQ(full.endpointProtocolGeneration, std::optional<std::int64_t>(3));

    expectFailure<ServerCapabilities>("{}", {Reason::missingKey, "$", "live_handoff"}, "empty");
    expectFailure<ServerCapabilities>(R"({"live_handoff":null})", {Reason::null, "$.live_handoff"},
                                      "null");
    // Being optional does not loosen the type: a number is not taken as a flag, and the failure is
    // not turned into a missing value.
    expectFailure<ServerCapabilities>(R"({"live_handoff":true,"surface_interest":1})",
                                      {Reason::wrongKind, "$.surface_interest"}, "flag as number");
}

TEST(SessionSnapshotCoding, ArraysAreRequiredFocusIsOptional) {
    // The smallest snapshot that decodes: all arrays are present but empty, and no focus is given.
    // Encoding it has to give the same JSON, without a focused_pane_id.
    const std::string empty = R"({"agents":[],"layouts":[],"panes":[],"protocol":22,"tabs":[],)"
                              R"("version":"0.9.5","workspaces":[]})";
    SessionSnapshot snapshot = decodeValue<SessionSnapshot>(json(empty));
    EXPECT_FALSE(snapshot.focusedPaneId.has_value());
    EXPECT_EQ(encode(snapshot), json(empty));

    const std::string full = object({{"agents", "[" + std::string(kPane) + "]"},
                                     {"focused_pane_id", quoted("p1")},
                                     {"layouts", "[" + std::string(kLayout) + "]"},
                                     {"panes", "[" + std::string(kPane) + "]"},
                                     {"protocol", "22"},
                                     {"tabs", "[" + std::string(kTab) + "]"},
                                     {"version", quoted("0.9.5")},
                                     {"workspaces", "[" + std::string(kWorkspace) + "]"}});
    SessionSnapshot decoded =
        decodeValue<SessionSnapshotResult>(json(object({{"snapshot", full}}))).snapshot;
    EXPECT_EQ(decoded.focusedPaneId, std::optional<std::string>("p1"));
    EXPECT_EQ(decoded.layouts.size(), 1U);
    // A trip through JSON and back keeps the snapshot equal, nested panes, layouts, tabs and
    // workspaces included.
    EXPECT_EQ(decodeValue<SessionSnapshot>(encode(decoded)), decoded);
    EXPECT_NE(decoded, snapshot);

    expectFailure<SessionSnapshot>(
        R"({"agents":[],"layouts":[],"panes":[],"protocol":22,"version":"0.9.5","workspaces":[]})",
        {Reason::missingKey, "$", "tabs"}, "no tabs");
    // Layouts and tabs are both missing, and layouts is the one reported: members are checked in a
    // fixed order and the first failure ends the decoding.
    expectFailure<SessionSnapshot>(
        R"({"agents":[],"panes":[],"protocol":22,"version":"0.9.5","workspaces":[]})",
        {Reason::missingKey, "$", "layouts"}, "layouts before tabs");
    // Inside an array the path carries the index, counted from zero, so the first tab is
    // "$.tabs[0]".
    expectFailure<SessionSnapshot>(
        R"({"agents":[],"layouts":[],"panes":[],"protocol":22,"version":"0.9.5","workspaces":[],"tabs":[)"
        R"({"agent_status":"idle","focused":false,"label":"x","number":1,"tab_id":"t","workspace_id":"w"}]})",
        {Reason::missingKey, "$.tabs[0]", "pane_count"}, "tab without pane count");
    // 22.5 is a number, so the kind is right, but it has no integer value; that gets a reason of
    // its own. The path starts at the outer record and so includes "snapshot".
    expectFailure<SessionSnapshotResult>(
        R"({"snapshot":{"agents":[],"layouts":[],"panes":[],)"
        R"("protocol":22.5,"tabs":[],"version":"v","workspaces":[]}})",
        {Reason::numberNotRepresentable, "$.snapshot.protocol"}, "fractional protocol");
}

TEST(ServerParamsCoding, HandoffMembersAreOptionalSocketPathIsNot) {
    ServerLiveHandoffParams nothing = decodeValue<ServerLiveHandoffParams>(json("{}"));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(nothing, (ServerLiveHandoffParams{std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(encode(nothing), json("{}"));
    // The values are given by position: protocol first, then version. The third is empty and
    // leaves no trace in the JSON.
    EXPECT_EQ(encode(ServerLiveHandoffParams{22, "0.9.6", std::nullopt}),
              json(R"({"expected_protocol":22,"expected_version":"0.9.6"})"));

    EXPECT_EQ(encode(ServerSshAgentRegisterParams{"/tmp/agent.sock"}),
              json(R"({"socket_path":"/tmp/agent.sock"})"));
    expectFailure<ServerSshAgentRegisterParams>("{}", {Reason::missingKey, "$", "socket_path"},
                                                "no socket");
}

TEST(SplitDirectionCoding, KnownTextsExactlyOtherTextsKept) {
    EXPECT_EQ(decodeValue<SplitDirection>(PanexJSON("down")),
              SplitDirection(SplitDirection::Case::down));
    // Matching is exact, so "Down" with a capital is not the known case. "unknown" and the empty
    // text get no special treatment either; each is kept and written back as it came.
    for (const char* text : {"up", "Down", "unknown", ""}) {
        SCOPED_TRACE(text);
        SplitDirection decoded = decodeValue<SplitDirection>(PanexJSON(text));
        EXPECT_EQ(decoded, SplitDirection::catchAll(text));
        EXPECT_EQ(encode(decoded), PanexJSON(text));
    }
    // A catch-all holding a known text differs from the known case, but both are written as
    // "down". Reading that back gives the known case, so this value does not survive the trip
    // unchanged.
    const SplitDirection held = SplitDirection::catchAll("down");
    EXPECT_NE(held, SplitDirection(SplitDirection::Case::down));
    EXPECT_EQ(decodeValue<SplitDirection>(encode(held)),
              SplitDirection(SplitDirection::Case::down));
    // Equal values must have equal hashes, or a lookup in an unordered container would miss them.
    EXPECT_EQ(std::hash<SplitDirection>()(SplitDirection::catchAll("up")),
              std::hash<SplitDirection>()(SplitDirection::catchAll("up")));
    // Other texts are kept, but a value that is not text is still refused.
    expectFailure<SplitDirection>("1", {Reason::wrongKind, "$"}, "number");
}

} // namespace
} // namespace panex
