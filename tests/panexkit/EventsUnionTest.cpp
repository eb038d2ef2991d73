// Decoding, writing and equality of the pushed event union and its records.

#include "EventsTestFixtures.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace panex {
namespace {

using namespace panex::testing;

// Decodes, writes and compares the union of pushed events, whose "type" tag sits in the same
// object as the payload members. Sample texts are put together from a tag and a fragment of
// members, parsed, and decoded into a case of the union or its catch-all. Writing is checked by
// encoding and, for the known kinds, decoding again; equality is checked on values that differ in
// one respect only. The constant here is such a fragment: two members without braces, ready to be
// pasted into an object.
constexpr std::string_view kP1W1 = R"("pane_id":"p1","workspace_id":"w1")";

// Members are pasted in as written, so the caller supplies the commas between them but no leading
// one. With the tag "a" and the members "b":1 the result is {"type":"a","b":1}. Without members
// the comma is left out too, which keeps the text valid JSON.
std::string event(std::string_view tag, std::string_view members = {}) {
    std::string out = "{\"type\":" + quoted(tag);
    if (!members.empty())
        out += "," + std::string(members);
    return out + "}";
}

// Pairs an event text with the union position it must decode to. The json member shares its name
// with the fixture function; inside the test, json(c.json) calls the function on this member.
struct KnownEvent {
    std::string label;
    std::string json;
    std::size_t index;
};

TEST(PanexEventDecoding, KnownTagsDecodeTheirPayloadFromTheSameObject) {
    // Positions come from caseIndex, so the rows need not follow the union's order, and a type
    // that is no case of the union fails to compile.
    const std::vector<KnownEvent> cases = {
        {"layout", event("layout_updated", "\"layout\":" + std::string(kLayout)),
         caseIndex<PanexEvent, LayoutUpdatedEvent>()},
        {"detected, optionals null",
         event("pane_agent_detected",
               std::string(kP1W1) + R"(,"agent":null,"final_status":null,"released":null)"),
         caseIndex<PanexEvent, PaneAgentDetectedEvent>()},
        {"status changed",
         event("pane_agent_status_changed", std::string(kP1W1) + R"(,"agent_status":"blocked")"),
         caseIndex<PanexEvent, PaneAgentStatusChangedEventPayload>()},
        {"closed, extra member ignored", event("pane_closed", std::string(kP1W1) + R"(,"why":1)"),
         caseIndex<PanexEvent, PaneClosedEvent>()},
        {"exited", event("pane_exited", kP1W1), caseIndex<PanexEvent, PaneExitedEvent>()},
        {"focused", event("pane_focused", kP1W1), caseIndex<PanexEvent, PaneFocusedEvent>()},
        {"created", event("pane_created", "\"pane\":" + std::string(kPane)),
         caseIndex<PanexEvent, PaneCreatedEvent>()},
        {"updated", event("pane_updated", "\"pane\":" + std::string(kPane)),
         caseIndex<PanexEvent, PaneUpdatedEvent>()},
        {"moved",
         event("pane_moved", "\"pane\":" + std::string(kPane) +
                                 R"(,"previous_pane_id":"p0","previous_tab_id":"t0",)"
                                 R"("previous_workspace_id":"w0","closed_tab_id":null)"),
         caseIndex<PanexEvent, PaneMovedEvent>()},
        {"tab moved, no tabs",
         event("tab_moved", R"("insert_index":0,"tab_id":"t1","tabs":[],)"
                            R"("workspace_id":"w1")"),
         caseIndex<PanexEvent, TabMovedEvent>()},
        {"workspace reordered, empty arrays",
         event("workspace_reordered", R"("workspace_ids":[],"workspaces":[])"),
         caseIndex<PanexEvent, WorkspaceReorderedEvent>()},
        {"worktree removed",
         event("worktree_removed", R"("forced":true,"workspace_id":"w1",)"
                                   "\"worktree\":" +
                                       std::string(kWorktree)),
         caseIndex<PanexEvent, WorktreeRemovedEvent>()},
    };
    for (const KnownEvent& c : cases) {
        SCOPED_TRACE(c.label);
        // Only the chosen case is checked here, which is what separates kinds with equal members,
        // such as closed, exited and focused.
        EXPECT_EQ(decodeValue<PanexEvent>(json(c.json)).index(), c.index);
    }
}

TEST(PanexEventDecoding, NullOptionalsAreAbsentAndUnknownStatusesAreKept) {
    PanexEvent detected = decodeValue<PanexEvent>(json(event(
        "pane_agent_detected", std::string(kP1W1) + R"(,"agent":null,"final_status":"thinking")")));
    const auto& payload = std::get<PaneAgentDetectedEvent>(detected);
    EXPECT_FALSE(payload.agent.has_value());
    // "released" is missing from the text while "agent" is null; both end as an empty optional.
    EXPECT_FALSE(payload.released.has_value());
    // Guards the two dereferences below, which are undefined on an empty optional.
    ASSERT_TRUE(payload.finalStatus.has_value());
    EXPECT_EQ(payload.finalStatus->kind, AgentStatus::Case::unrecognized);
    EXPECT_EQ(payload.finalStatus->raw, "thinking");

    PanexEvent output = decodeValue<PanexEvent>(
        json(event("pane_output_changed", std::string(kP1W1) + R"(,"revision":7.0)")));
    // A number written with a fraction of zero still counts as an integer: 7.0 reads as 7, while
    // 7.5 is refused in the failure cases below.
    EXPECT_EQ(std::get<PaneOutputChangedEvent>(output).revision, 7);
}

TEST(PanexEventDecoding, UnknownTagsKeepTheTagAndTheWholeObject) {
    // Tags match exactly. A capital letter, a trailing space or a dot for the underscore is enough
    // to make a known tag unknown, and the empty string is accepted as an unknown tag.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Pane_closed", event("Pane_closed", kP1W1)},
        {"pane_closed ", event("pane_closed ", kP1W1)},
        {"pane.closed", event("pane.closed", kP1W1)},
        {"", event("", kP1W1)},
        {"agent_thinking", event("agent_thinking")},
    };
    for (const auto& [tag, text] : cases) {
        SCOPED_TRACE(text);
        PanexEvent decoded = decodeValue<PanexEvent>(json(text));
        const auto* unknown = std::get_if<PanexEventUnknown>(&decoded);
        // Ends the test if another case was chosen, before the pointer is used.
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(unknown->name, tag);
        // The tag is held twice, once as the name and once inside the raw object, since raw is the
        // input unchanged.
        EXPECT_EQ(unknown->raw, json(text));
    }
}

TEST(PanexEventDecoding, FailuresNameTheTagOrTheFirstBadMember) {
    // Some rows are wrong in two places to fix which one is reported. In "tab_moved" the second
    // tab lacks "agent_status" and also has a text for "number"; the missing key comes first. In
    // "worktree_removed" the bad "forced" is reported before the empty "worktree". Changing the
    // order in which members are read would change these results.
    const std::vector<std::pair<std::string, ExpectedFailure>> cases = {
        {R"({"pane_id":"p1","workspace_id":"w1"})", {Reason::missingKey, "$", "type"}},
        {R"({"type":null})", {Reason::null, "$.type"}},
        {R"({"type":5})", {Reason::wrongKind, "$.type"}},
        {R"([{"type":"pane_closed"}])", {Reason::wrongKind, "$"}},
        {"null", {Reason::null, "$"}},
        {event("pane_closed", R"("workspace_id":"w1")"), {Reason::missingKey, "$", "pane_id"}},
        {event("pane_moved", "\"pane\":" + std::string(kPane) + R"(,"previous_workspace_id":"w0")"),
         {Reason::missingKey, "$", "previous_pane_id"}},
        {event("pane_agent_detected", std::string(kP1W1) + R"(,"released":"yes")"),
         {Reason::wrongKind, "$.released"}},
        {event("pane_output_changed", std::string(kP1W1) + R"(,"revision":7.5)"),
         {Reason::numberNotRepresentable, "$.revision"}},
        {event("pane_created", R"("pane":{"pane_id":"p1"})"),
         {Reason::missingKey, "$.pane", "agent_status"}},
        {event("tab_moved", "\"insert_index\":1,\"tab_id\":\"t1\",\"workspace_id\":\"w1\","
                            "\"tabs\":[" +
                                std::string(kTab) + R"(,{"number":"2"}])"),
         {Reason::missingKey, "$.tabs[1]", "agent_status"}},
        {event("worktree_removed", R"("forced":1,"workspace_id":"w1","worktree":{})"),
         {Reason::wrongKind, "$.forced"}},
    };
    for (const auto& [text, expected] : cases)
        expectFailure<PanexEvent>(text, expected, text);
}

TEST(PanexEventWriting, KnownCasesWriteTheirTagBesideThePayload) {
    PanexEvent closed = PaneClosedEvent{"p1", "w1"};
    EXPECT_EQ(encode(closed), json(event("pane_closed", kP1W1)));

    // Extra members are dropped and a null optional comes back absent.
    PanexEvent detected = decodeValue<PanexEvent>(
        json(event("pane_agent_detected", std::string(kP1W1) + R"(,"agent":null,"extra":[1])")));
    // Decoding and encoding a known kind is therefore not an exact copy of the input, unlike the
    // catch-all, which returns its raw object.
    EXPECT_EQ(encode(detected), json(event("pane_agent_detected", kP1W1)));
}

template <std::size_t... I>
std::array<PanexEvent, sizeof...(I)> everyKnownEvent(std::index_sequence<I...>) {
    // Creates one value per position without arguments, so texts are empty and numbers zero unless
    // a record sets its own defaults.
    return {PanexEvent(std::in_place_index<I>)...};
}

TEST(PanexEventWriting, EveryKnownTagIsTheEnvelopeKindText) {
    // The pushed events and the envelope kinds name the same 26 kinds in the same order.
    const auto events = everyKnownEvent(std::make_index_sequence<26>());
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Turns the position straight into an enumerator, which holds only while EventKind::Case
        // and the union list their kinds in the same order. Inserting a kind in one of them alone
        // shifts the later pairs and fails the tag comparison below.
        const EventKind kind(static_cast<EventKind::Case>(i));
        SCOPED_TRACE(std::string(kind.text()));
        const PanexJSON written = encode(events[i]);
        // The pointer is dereferenced on the next line, so a missing tag has to stop the test
        // here.
        ASSERT_NE(written.member("type"), nullptr);
        EXPECT_EQ(*written.member("type"), PanexJSON(kind.text()));
        // Reading the default-built event back also shows that its required members were written,
        // since a missing one would raise an error.
        EXPECT_EQ(decodeValue<PanexEvent>(written).index(), i);
    }
}

TEST(PanexEventWriting, UnknownEventsGoOutExactlyAsTheyCame) {
    // The null inside the nested array must survive: in a raw object it is data, not an absent
    // optional.
    const std::string text = event("agent_thinking", R"("pane_id":"p1","depth":{"a":[1,null]})");
    PanexEvent decoded = decodeValue<PanexEvent>(json(text));
    EXPECT_EQ(encode(decoded), json(text));

    // The held name is not written: only the raw object goes out.
    PanexEvent built = PanexEventUnknown{"other_name", json(text)};
    // The name "other_name" and the tag "agent_thinking" in the raw object disagree on purpose, so
    // the output shows which of the two is used.
    EXPECT_EQ(encode(built), json(text));
}

TEST(PanexEventEquality, CasesWithTheSameMembersStayDistinct) {
    EXPECT_NE(PanexEvent(PaneClosedEvent{"p1", "w1"}), PanexEvent(PaneExitedEvent{"p1", "w1"}));
    // One decoded pane is used on both sides of the comparisons below, leaving the union case as
    // the only possible difference.
    const PaneInfo pane = decodeValue<PaneInfo>(json(kPane));
    EXPECT_NE(PanexEvent(PaneCreatedEvent{pane}), PanexEvent(PaneUpdatedEvent{pane}));
    EXPECT_EQ(PanexEvent(PaneCreatedEvent{pane}), PanexEvent(PaneCreatedEvent{pane}));
}

TEST(PanexEventEquality, CatchAllsCompareNameThenRawObject) {
    const PanexJSON raw = json(R"({"type":"x","a":1,"b":"two"})");
    // The same object with its members in another order and 1 written as 1.0, neither of which
    // makes a different JSON value.
    const PanexJSON reordered = json(R"({"b":"two","a":1.0,"type":"x"})");
    EXPECT_EQ(PanexEvent(PanexEventUnknown{"x", raw}),
              PanexEvent(PanexEventUnknown{"x", reordered}));
    // The raw objects are identical here, so the name alone is enough to make the events unequal.
    EXPECT_NE(PanexEvent(PanexEventUnknown{"x", raw}), PanexEvent(PanexEventUnknown{"y", raw}));

    // A catch-all holding a known kind's object never equals that kind.
    const std::string closed = event("pane_closed", kP1W1);
    // The left side has the very name and object that the right side was decoded from, yet the two
    // sit in different cases of the union.
    EXPECT_NE(PanexEvent(PanexEventUnknown{"pane_closed", json(closed)}),
              decodeValue<PanexEvent>(json(closed)));
}

TEST(PanexEventEquality, IdentifiersCompareByCanonicalEquivalence) {
    const PanexEvent composed = PaneClosedEvent{"caf\u00e9", "w1"};
    const PanexEvent decomposed = PaneClosedEvent{"cafe\u0301", "w1"};
    // In UTF-8 the first spelling takes five bytes and the second six, so a plain byte comparison
    // would call them different. Pane ids compare as equal when their texts are canonically
    // equivalent.
    EXPECT_EQ(composed, decomposed);
    // Equivalence does not reach as far as letter case: the capital spelling remains another
    // identifier.
    EXPECT_NE(composed, PanexEvent(PaneClosedEvent{"CAF\u00c9", "w1"}));
}

} // namespace
} // namespace panex
