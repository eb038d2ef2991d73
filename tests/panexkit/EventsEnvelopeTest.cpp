// The envelope form of events that waits report: EventEnvelope, EventKind and EventData.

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

// Both arguments are JSON text, not plain strings: a kind needs quoted(), which lets the failure
// cases pass null or 3 instead.
std::string envelope(std::string_view data, std::string_view kind) {
    return object({{"data", data}, {"event", kind}});
}

// Complete payloads with differing required ids, so reading one as the other type would fail on a
// missing key.
const std::string kTabClosedData = R"({"type":"tab_closed","tab_id":"t1","workspace_id":"w1"})";
const std::string kPaneClosedData = R"({"type":"pane_closed","pane_id":"p1","workspace_id":"w1"})";

// Pairs a known kind with another type's data, then an unknown kind with known data, then the
// reverse. A decoder that picked the payload type from "event" would fail on the first pair,
// because the tab payload has no pane_id.
TEST(EventEnvelopeDecoding, KindAndDataAreReadIndependently) {
    // The kind never stands in for the data's tag, nor the other way round.
    EventEnvelope mixed =
        decodeValue<EventEnvelope>(json(envelope(kTabClosedData, quoted("pane_closed"))));
    EXPECT_EQ(mixed.event, EventKind(EventKind::Case::paneClosed));
    EXPECT_EQ(mixed.data.index(), (caseIndex<EventData, TabClosedEventData>()));

    EventEnvelope newKind =
        decodeValue<EventEnvelope>(json(envelope(kPaneClosedData, quoted("pane_split"))));
    // An unknown kind is kept as its text and does not stop the data from decoding to its typed
    // form.
    EXPECT_EQ(newKind.event, EventKind::catchAll("pane_split"));
    EXPECT_TRUE(std::holds_alternative<PaneClosedEventData>(newKind.data));

    const std::string newData = R"({"type":"pane_split","pane_id":"p1","ratio":0.5})";
    EventEnvelope unknownData =
        decodeValue<EventEnvelope>(json(envelope(newData, quoted("pane_closed"))));
    // ASSERT ends the test here, since std::get on another alternative would throw.
    ASSERT_TRUE(std::holds_alternative<EventDataUnknown>(unknownData.data));
    // The raw value keeps the whole object, "type" included, which is what lets the envelope be
    // written back unchanged.
    EXPECT_EQ(std::get<EventDataUnknown>(unknownData.data).raw, json(newData));
    EXPECT_EQ(encode(unknownData), json(envelope(newData, quoted("pane_closed"))));
}

// Covers optional members and numbers: a null state_labels reads as absent, and 7.0 is accepted
// for an integer because its value is whole. The failure table below has the counterpart, 7.5,
// which is refused.
TEST(EventEnvelopeDecoding, PayloadValuesFollowTheMemberTypes) {
    const std::string data = R"({"type":"pane_agent_status_changed","agent_status":"idle",)"
                             R"("pane_id":"p1","workspace_id":"w1","state_labels":null,)"
                             R"("title":"build","agent":"codex"})";
    EventEnvelope decoded =
        decodeValue<EventEnvelope>(json(envelope(data, quoted("pane_agent_status_changed"))));
    const auto& payload = std::get<PaneAgentStatusChangedEventData>(decoded.data);
    EXPECT_EQ(payload.agentStatus, AgentStatus(AgentStatus::Case::idle));
    EXPECT_FALSE(payload.stateLabels.has_value());
    EXPECT_EQ(payload.title, std::optional<std::string>("build"));

    // EventData is decoded directly here, without an envelope around it.
    const std::string revision = R"({"type":"pane_output_changed","pane_id":"p1","revision":7.0,)"
                                 R"("workspace_id":"w1"})";
    EXPECT_EQ(std::get<PaneOutputChangedEventData>(decodeValue<EventData>(json(revision))).revision,
              7);
}

TEST(EventEnvelopeDecoding, FailuresCarryThePathThroughTheEnvelope) {
    // Each expectation is a reason, a path and, for a missing key, its name. The path of a missing
    // key stops at the object that lacks it: without pane_id it is "$.data" plus "pane_id",
    // whereas a value of the wrong kind is named by its own path, such as "$.data.type". For "{}"
    // both keys are missing and "data" is the one reported, so the order of reading matters.
    const std::vector<std::pair<std::string, ExpectedFailure>> cases = {
        {"{}", {Reason::missingKey, "$", "data"}},
        {R"({"event":"pane_closed"})", {Reason::missingKey, "$", "data"}},
        {envelope(kPaneClosedData, "null"), {Reason::null, "$.event"}},
        {envelope(kPaneClosedData, "3"), {Reason::wrongKind, "$.event"}},
        {envelope(R"({"pane_id":"p1","workspace_id":"w1"})", quoted("pane_closed")),
         {Reason::missingKey, "$.data", "type"}},
        {envelope(R"({"type":5})", quoted("pane_closed")), {Reason::wrongKind, "$.data.type"}},
        {envelope("[]", quoted("pane_closed")), {Reason::wrongKind, "$.data"}},
        {envelope(R"({"type":"pane_closed","workspace_id":"w1"})", quoted("pane_closed")),
         {Reason::missingKey, "$.data", "pane_id"}},
        {envelope(
             R"({"type":"pane_output_changed","pane_id":"p1","revision":7.5,"workspace_id":"w1"})",
             quoted("pane_output_changed")),
         {Reason::numberNotRepresentable, "$.data.revision"}},
        {envelope(R"({"type":"pane_agent_status_changed","agent_status":"idle","pane_id":"p1",)"
                  R"("workspace_id":"w1","state_labels":{"phase":2}})",
                  quoted("pane_agent_status_changed")),
         {Reason::wrongKind, "$.data.state_labels.phase"}},
    };
    // The input text doubles as the label, so a failure shows which case it came from.
    for (const auto& [text, expected] : cases)
        expectFailure<EventEnvelope>(text, expected, text);

    // Inside a wait result the path runs through "event" and "data".
    expectFailure<WaitMatchedResult>(
        object({{"event", envelope(R"({"type":"pane_closed","workspace_id":"w1"})",
                                   quoted("pane_closed"))}}),
        {Reason::missingKey, "$.event.data", "pane_id"}, "wait result");
    // A number is not taken for a boolean, even 1.
    expectFailure<WaitMatchedResult>(
        object({{"event", envelope(R"({"type":"worktree_removed","forced":1,"workspace_id":"w1",)"
                                   R"("worktree":{}})",
                                   quoted("worktree_removed"))}}),
        {Reason::wrongKind, "$.event.data.forced"}, "wait result, boolean given as 1");
}

TEST(EventKindDecoding, ExactTextsOrTheCatchAll) {
    // Matching is by exact text: a capital letter or a dot in place of the underscore leads to the
    // catch-all, which must keep the spelling for the write check below.
    const std::vector<std::pair<std::string, EventKind>> cases = {
        {"pane_agent_status_changed", EventKind(EventKind::Case::paneAgentStatusChanged)},
        {"worktree_removed", EventKind(EventKind::Case::worktreeRemoved)},
        {"Pane_closed", EventKind::catchAll("Pane_closed")},
        {"pane.closed", EventKind::catchAll("pane.closed")},
        {"", EventKind::catchAll("")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EventKind decoded = decodeValue<EventKind>(PanexJSON(text));
        EXPECT_EQ(decoded, expected);
        EXPECT_EQ(encode(decoded), PanexJSON(text));
    }
}

// Equality looks at which case is held, not only at the text it would be written as. A catch-all
// holding "pane_closed" therefore differs from the known kind until a write and a read turn it
// into that kind.
TEST(EventKindEquality, CatchAllNeverEqualsAKnownKindButHashesLikeItsEquals) {
    const EventKind held = EventKind::catchAll("pane_closed");
    EXPECT_NE(held, EventKind(EventKind::Case::paneClosed));
    // Written and read again it becomes the known kind.
    EXPECT_EQ(decodeValue<EventKind>(encode(held)), EventKind(EventKind::Case::paneClosed));

    // The same visible word in two Unicode forms: U+00E9 takes two bytes in UTF-8, while e with
    // U+0301 takes three. They must compare equal as canonical equivalents, and equal values need
    // equal hashes or lookups in unordered containers would miss them.
    const EventKind composed = EventKind::catchAll("caf\u00e9");
    const EventKind decomposed = EventKind::catchAll("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<EventKind>()(composed), std::hash<EventKind>()(decomposed));
    // Only canonical equivalence is folded; letter case still separates values.
    EXPECT_NE(EventKind::catchAll("Idle"), EventKind::catchAll("idle"));
}

TEST(EventDataWriting, TagAndPayloadAreSiblingsAndCatchAllsAreWrittenUnchanged) {
    // Members left as nullopt must be omitted from the output, not written as null.
    EventData detected =
        PaneAgentDetectedEventData{std::nullopt, std::nullopt, "p1", std::nullopt, "w1"};
    EXPECT_EQ(encode(detected),
              json(R"({"type":"pane_agent_detected","pane_id":"p1","workspace_id":"w1"})"));

    // An empty list, unlike an absent optional, is still written, as "tabs":[].
    EventData moved = TabMovedEventData{2, "t1", {}, "w1"};
    EXPECT_EQ(
        encode(moved),
        json(
            R"({"type":"tab_moved","insert_index":2,"tab_id":"t1","tabs":[],"workspace_id":"w1"})"));

    // A catch-all built in code may hold something that is not an object.
    EXPECT_EQ(encode(EventData(EventDataUnknown{json("[1,2]")})), json("[1,2]"));

    // The kind is supplied separately from the data, so whoever builds an envelope in code has to
    // make the two agree.
    EventEnvelope both{decodeValue<EventData>(json(kPaneClosedData)),
                       EventKind(EventKind::Case::paneClosed)};
    EXPECT_EQ(encode(both), json(envelope(kPaneClosedData, quoted("pane_closed"))));
}

// The two payloads differ in member order and in 1 against 1.0, and still count as equal.
// Comparing the raw text would tell them apart.
TEST(EventEnvelopeEquality, NestedCatchAllsCompareAsJSON) {
    const std::string a = R"({"type":"pane_split","pane_id":"p1","sizes":[1,2]})";
    const std::string b = R"({"sizes":[1.0,2],"pane_id":"p1","type":"pane_split"})";
    EXPECT_EQ(decodeValue<EventEnvelope>(json(envelope(a, quoted("pane_split")))),
              decodeValue<EventEnvelope>(json(envelope(b, quoted("pane_split")))));
    // The data is identical here, so the kind alone must make the envelopes unequal.
    EXPECT_NE(decodeValue<EventEnvelope>(json(envelope(a, quoted("pane_split")))),
              decodeValue<EventEnvelope>(json(envelope(a, quoted("pane_closed")))));
    // The same members under a known tag are another value than under the catch-all.
    EXPECT_NE(decodeValue<EventData>(json(kPaneClosedData)),
              EventData(EventDataUnknown{json(kPaneClosedData)}));
}

} // namespace
} // namespace panex
