// The result union: the tag decides the case, a known tag never falls back to the catch-all, and
// results of kinds this client does not know survive whole.

#include "EventsTestFixtures.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace panex {
namespace {

using namespace panex::testing;

// Builds the JSON text of one result: the quoted tag under "type", then the given members pasted
// in as they are. These must already be JSON member text, without outer braces or a leading comma:
// result("tab_list", R"("tabs":[])") gives {"type":"tab_list","tabs":[]}.
std::string result(std::string_view tag, std::string_view members = {}) {
    std::string out = "{\"type\":" + quoted(tag);
    // Without members no comma may follow the tag, since {"type":"ok",} is not valid JSON.
    if (!members.empty())
        out += "," + std::string(members);
    return out + "}";
}

// The copy into a std::string is what lets the rows below join it to a literal with +.
const std::string kAgent = std::string(kPane); // an agent row carries the same required keys

TEST(ResponseResultDecoding, KnownTagsSelectTheirPayload) {
    // Besides plain payloads, the rows cover a null or missing optional (pong), undeclared members
    // of any kind (ok, subscription_started), a null accepted for "explain", and pairs of tags
    // with the same payload, such as agent_info and agent_prompted, which the tag alone can tell
    // apart.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {result("pong", R"("protocol":22,"version":"0.9.5")"),
         caseIndex<ResponseResult, PongResult>()},
        {result("pong", R"("capabilities":null,"protocol":22,"version":"0.9.5")"),
         caseIndex<ResponseResult, PongResult>()},
        {result("ok"), caseIndex<ResponseResult, OkResult>()},
        {result("ok", R"("anything":[1,2],"pane_id":5)"), caseIndex<ResponseResult, OkResult>()},
        {result("subscription_started", R"("id":9)"),
         caseIndex<ResponseResult, SubscriptionStartedResult>()},
        {result("agent_explain", R"("explain":null)"),
         caseIndex<ResponseResult, AgentExplainResult>()},
        {result("agent_info", "\"agent\":" + kAgent), caseIndex<ResponseResult, AgentInfoResult>()},
        {result("agent_prompted", "\"agent\":" + kAgent),
         caseIndex<ResponseResult, AgentPromptedResult>()},
        {result("pane_current", "\"pane\":" + std::string(kPane)),
         caseIndex<ResponseResult, PaneCurrentResult>()},
        {result("pane_info", "\"pane\":" + std::string(kPane)),
         caseIndex<ResponseResult, PaneInfoResult>()},
        {result("pane_read", "\"read\":" + std::string(kRead)),
         caseIndex<ResponseResult, PaneReadResultPayload>()},
        {result("tab_list", R"("tabs":[])"), caseIndex<ResponseResult, TabListResult>()},
        {result("plugin_pane_closed", R"("pane_id":"p9")"),
         caseIndex<ResponseResult, PluginPaneClosedResult>()},
        {result("worktree_removed", R"("forced":false,"path":"/src/x","workspace_id":"w1")"),
         caseIndex<ResponseResult, WorktreeRemovedResult>()},
        {result("wait_matched", R"("event":{"event":"pane_closed","data":{"type":"pane_closed",)"
                                R"("pane_id":"p1","workspace_id":"w1"}})"),
         caseIndex<ResponseResult, WaitMatchedResult>()},
    };
    for (const auto& [text, index] : cases) {
        SCOPED_TRACE(text);
        // Compares the position of the chosen alternative, not the payload's contents, so a row
        // proves that decoding succeeds and which case it selects.
        EXPECT_EQ(decodeValue<ResponseResult>(json(text)).index(), index);
    }
}

// Tags match exactly. "Pong" and "pong " carry a payload that would suit pong, yet a different
// case or a trailing space makes them unknown, as does an empty tag.
TEST(ResponseResultDecoding, UnknownTagsKeepTheWholeObject) {
    for (const std::string& text :
         {result("Pong", R"("protocol":22,"version":"0.9.5")"),
          result("pong ", R"("protocol":22,"version":"0.9.5")"),
          result("pane_teleported", R"("pane_id":"p1","to":{"x":[1,null]})"), result("")}) {
        SCOPED_TRACE(text);
        ResponseResult decoded = decodeValue<ResponseResult>(json(text));
        // Must stay an ASSERT: std::get on the next line throws if another case is held. A failure
        // here leaves the test, so the remaining texts are not tried.
        ASSERT_TRUE(std::holds_alternative<ResponseResultUnknown>(decoded));
        // The raw value includes the "type" member, which is why encoding it gives the input back
        // without a tag being added.
        EXPECT_EQ(std::get<ResponseResultUnknown>(decoded).raw, json(text));
        EXPECT_EQ(encode(decoded), json(text));
    }
}

TEST(ResponseResultDecoding, FailuresNeverFallBackToTheCatchAll) {
    // For a missing key the path names the object that lacks it and the third value names the key,
    // as in "$" with "pane". For other reasons the path leads to the offending value itself. Array
    // steps count from zero, so "$.panes[1]" is the second pane, reached after the first decoded
    // without error. Capabilities may be null or absent in a pong, but {} counts as present and
    // then needs its own required key.
    const std::vector<std::pair<std::string, ExpectedFailure>> cases = {
        {"{}", {Reason::missingKey, "$", "type"}},
        {R"({"type":null})", {Reason::null, "$.type"}},
        {R"({"type":3})", {Reason::wrongKind, "$.type"}},
        {R"([{"type":"ok"}])", {Reason::wrongKind, "$"}},
        {R"("ok")", {Reason::wrongKind, "$"}},
        {"null", {Reason::null, "$"}},
        {result("pane_info"), {Reason::missingKey, "$", "pane"}},
        {result("pong"), {Reason::missingKey, "$", "protocol"}},
        {result("pong", R"("protocol":22,"version":"x","capabilities":{})"),
         {Reason::missingKey, "$.capabilities", "live_handoff"}},
        // A wrapper reads its inner record under its own key, never from the flat object.
        {result("pane_read", std::string(kRead).substr(1, kRead.size() - 2)),
         {Reason::missingKey, "$", "read"}},
        {result("pane_list", "\"panes\":[" + std::string(kPane) + R"(,{"agent_status":"idle"}])"),
         {Reason::missingKey, "$.panes[1]", "focused"}},
        {result("pane_copy_search",
                R"("content_revision":1,"matches":[],"pane_id":"p1","total":"3")"),
         {Reason::wrongKind, "$.total"}},
        {result("agent_manifest_status", R"("last_check_unix":1.5,"manifests":[])"),
         {Reason::numberNotRepresentable, "$.last_check_unix"}},
        {result("wait_matched", R"("event":{"event":"pane_closed","data":{"type":"pane_closed"}})"),
         {Reason::missingKey, "$.event.data", "pane_id"}},
        {result("worktree_opened", "\"root_pane\":" + std::string(kPane) +
                                       ",\"tab\":" + std::string(kTab) +
                                       ",\"workspace\":" + std::string(kWorkspace) +
                                       ",\"worktree\":" + std::string(kWorktree)),
         {Reason::missingKey, "$", "already_open"}},
    };
    for (const auto& [text, expected] : cases)
        expectFailure<ResponseResult>(text, expected, text);
}

TEST(ResponseResultWriting, TagBesidePayloadMembers) {
    // The payload is given no tag here; the "type" in the output comes from the union case that
    // holds it.
    EXPECT_EQ(encode(ResponseResult(OkResult{})), json(R"({"type":"ok"})"));
    EXPECT_EQ(encode(ResponseResult(SubscriptionStartedResult{})),
              json(R"({"type":"subscription_started"})"));

    // Members the record does not declare are gone once read; absent optionals stay absent.
    ResponseResult pong = decodeValue<ResponseResult>(
        json(result("pong", R"("protocol":22,"version":"0.9.5","uptime":12,"capabilities":null)")));
    // A known case therefore does not give back its input exactly: "uptime" is dropped, and the
    // null "capabilities" is read as absent and written as nothing. The catch-all, in contrast,
    // keeps both kinds of member.
    EXPECT_EQ(encode(pong), json(result("pong", R"("protocol":22,"version":"0.9.5")")));

    // A wrapper writes its inner record nested under its key.
    const std::string zoom =
        R"({"changed":true,"focus_changed":false,"focused_pane_id":"p1","layout":)" +
        std::string(kLayout) + R"(,"pane_id":"p1","zoom_changed":true,"zoomed":true})";
    ResponseResult zoomed =
        decodeValue<ResponseResult>(json(result("pane_zoom", "\"zoom\":" + zoom)));
    // The round trip can equal its input only while the zoom text and kLayout hold no undeclared
    // members and no null optionals, since those would be lost as above.
    EXPECT_EQ(encode(zoomed), json(result("pane_zoom", "\"zoom\":" + zoom)));
}

TEST(ResponseResultEquality, TheTagNotTheShapeDecidesTheCase) {
    const ResponseResult info =
        decodeValue<ResponseResult>(json(result("agent_info", "\"agent\":" + kAgent)));
    const ResponseResult prompted =
        decodeValue<ResponseResult>(json(result("agent_prompted", "\"agent\":" + kAgent)));
    // Both hold the same agent object, so the difference can come only from the alternative
    // selected by the tag.
    EXPECT_NE(info, prompted);
    // The counterpart to the check above: two separate decodings of one text are equal, so the
    // inequality is not that of a type whose values never match.
    EXPECT_EQ(info, decodeValue<ResponseResult>(json(result("agent_info", "\"agent\":" + kAgent))));

    // A catch-all never equals a known case, even holding that case's own object.
    const std::string ok = result("ok");
    // The catch-all is built by hand, because decoding {"type":"ok"} selects OkResult. Both sides
    // would encode to the same JSON, yet as union values they differ.
    EXPECT_NE(ResponseResult(ResponseResultUnknown{json(ok)}),
              decodeValue<ResponseResult>(json(ok)));

    // Catch-alls compare as JSON: member order is irrelevant, numbers by value, kinds strictly.
    EXPECT_EQ(ResponseResult(ResponseResultUnknown{json(R"({"type":"x","n":1,"s":"a"})")}),
              ResponseResult(ResponseResultUnknown{json(R"({"s":"a","n":1.0,"type":"x"})")}));
    EXPECT_NE(ResponseResult(ResponseResultUnknown{json(R"({"type":"x","n":1})")}),
              ResponseResult(ResponseResultUnknown{json(R"({"type":"x","n":"1"})")}));
    // A null member differs from a missing one in raw JSON, unlike in a known record, where a null
    // optional reads as absent.
    EXPECT_NE(ResponseResult(ResponseResultUnknown{json(R"({"type":"x","n":null})")}),
              ResponseResult(ResponseResultUnknown{json(R"({"type":"x"})")}));
}

TEST(ResponseResultEquality, NestedUnionsCompareThroughEveryLevel) {
    // result union -> wait result -> envelope -> event data union (known or catch-all).
    auto waited = [](std::string_view data) {
        // The envelope's event name stays "pane_split" whatever data is passed in, so two results
        // can differ only in their data.
        return decodeValue<ResponseResult>(json(
            result("wait_matched",
                   "\"event\":{\"event\":\"pane_split\",\"data\":" + std::string(data) + "}")));
    };
    // Swapped members and 2 against 2.0 must not matter, even inside an object within an array.
    EXPECT_EQ(waited(R"({"type":"pane_split","a":[1,{"b":2}]})"),
              waited(R"({"a":[1,{"b":2.0}],"type":"pane_split"})"));
    // Array order does count, although member order does not.
    EXPECT_NE(waited(R"({"type":"pane_split","a":[1,{"b":2}]})"),
              waited(R"({"type":"pane_split","a":[{"b":2},1]})"));
    // The ids are identical; only the tag of the innermost union differs, and that must reach the
    // outermost comparison.
    EXPECT_NE(waited(R"({"type":"pane_closed","pane_id":"p1","workspace_id":"w1"})"),
              waited(R"({"type":"pane_exited","pane_id":"p1","workspace_id":"w1"})"));
    EXPECT_EQ(waited(R"({"type":"pane_closed","pane_id":"caf\u00e9","workspace_id":"w1"})"),
              waited(R"({"type":"pane_closed","pane_id":"cafe\u0301","workspace_id":"w1"})"));
}

} // namespace
} // namespace panex
