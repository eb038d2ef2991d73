// Event filters ("event"-tagged) and the parameters of "events.wait" and "events.subscribe".

#include "EventsTestFixtures.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace panex {
namespace {

using namespace panex::testing;

// Reads event filters from JSON, writes them back, and does the same for the two parameter records
// that hold filters or subscriptions. Sample texts pass through json and decodeValue, and the
// results are compared as typed values, so a wrong union case is caught as well as a wrong member.
// Texts that must not decode go to expectFailure, which compares the reason, the path and the
// missing key. The tests share only the fixture helpers, so their order does not matter.
TEST(EventMatchDecoding, KnownTagsReadTheirFilter) {
    EventMatch closed =
        decodeValue<EventMatch>(json(R"({"event":"pane_closed","pane_id":"p1","x":1})"));
    // The extra "x" neither fails the decoding nor becomes part of the value: the result equals a
    // filter built from "p1" alone.
    EXPECT_EQ(closed, EventMatch(PaneClosedEventMatch{"p1"}));

    EventMatch created = decodeValue<EventMatch>(json(R"({"event":"pane_created"})"));
    // Members missing from the text read as empty optionals rather than as missing-key failures.
    EXPECT_EQ(created, EventMatch(PaneCreatedEventMatch{std::nullopt, std::nullopt}));

    EventMatch workspace = decodeValue<EventMatch>(json(R"({"event":"workspace_created"})"));
    EXPECT_EQ(workspace, EventMatch(WorkspaceCreatedEventMatch{std::nullopt}));

    EventMatch detected = decodeValue<EventMatch>(
        json(R"({"event":"pane_agent_detected","pane_id":"p1","agent":null})"));
    // The record is built by position, with the optional agent before the pane id, although the
    // JSON text has them the other way round. The null agent reads as absent.
    EXPECT_EQ(detected, EventMatch(PaneAgentDetectedEventMatch{std::nullopt, "p1"}));

    // A status the client does not know is kept, not refused.
    EventMatch status = decodeValue<EventMatch>(
        json(R"({"event":"pane_agent_status_changed","agent_status":"Working","pane_id":"p1"})"));
    const auto& filter = std::get<PaneAgentStatusChangedEventMatch>(status);
    // Status texts match by exact letter case, so "Working" is not the known "working". The
    // original text stays in raw.
    EXPECT_EQ(filter.agentStatus.kind, AgentStatus::Case::unrecognized);
    EXPECT_EQ(filter.agentStatus.raw, "Working");

    EventMatch output = decodeValue<EventMatch>(
        json(R"({"event":"pane_output_changed","pane_id":"p1","min_revision":null})"));
    EXPECT_EQ(output, EventMatch(PaneOutputChangedEventMatch{std::nullopt, "p1"}));
}

TEST(EventMatchDecoding, OtherTagsAreKeptWhole) {
    // Dotted subscription tags, another letter case, and event kinds that have no filter.
    for (const std::string text :
         {R"({"event":"pane.closed","pane_id":"p1"})", R"({"event":"Pane_closed","pane_id":"p1"})",
          R"({"event":"pane_updated","pane_id":"p1"})", R"({"event":"worktree_created"})"}) {
        SCOPED_TRACE(text);
        EventMatch decoded = decodeValue<EventMatch>(json(text));
        // Asserted, not expected, because the std::get below would throw on another case.
        ASSERT_TRUE(std::holds_alternative<EventMatchUnknown>(decoded));
        // The raw object still includes its "event" member, which is why encoding adds no tag of
        // its own.
        EXPECT_EQ(std::get<EventMatchUnknown>(decoded).raw, json(text));
        EXPECT_EQ(encode(decoded), json(text));
    }
}

TEST(EventMatchDecoding, Failures) {
    // For a missing key the path stops at the object that lacks it and the key is given apart: "$"
    // with "pane_id". For a bad value the path runs down to the member itself: "$.label". Where no
    // key is listed, expectFailure requires the error's missingKey to be empty.
    const std::vector<std::pair<std::string, ExpectedFailure>> cases = {
        {R"({"pane_id":"p1"})", {Reason::missingKey, "$", "event"}},
        {R"({"event":3})", {Reason::wrongKind, "$.event"}},
        {R"({"event":null,"pane_id":"p1"})", {Reason::null, "$.event"}},
        {R"(["pane_closed"])", {Reason::wrongKind, "$"}},
        {R"("pane_closed")", {Reason::wrongKind, "$"}},
        {R"({"event":"pane_closed"})", {Reason::missingKey, "$", "pane_id"}},
        {R"({"event":"pane_output_changed","pane_id":"p1","min_revision":2.5})",
         {Reason::numberNotRepresentable, "$.min_revision"}},
        {R"({"event":"tab_renamed","label":7,"tab_id":"t1"})", {Reason::wrongKind, "$.label"}},
    };
    for (const auto& [text, expected] : cases)
        expectFailure<EventMatch>(text, expected, text);
}

TEST(EventMatchWriting, TheTagGoesUnderEventBesideThePresentMembers) {
    // Empty optionals are left out instead of being written as null, while an empty required text
    // is still written, as the "pane_id":"" row shows.
    const std::vector<std::pair<EventMatch, std::string>> cases = {
        {PaneClosedEventMatch{"p1"}, R"({"event":"pane_closed","pane_id":"p1"})"},
        {PaneCreatedEventMatch{std::nullopt, std::nullopt}, R"({"event":"pane_created"})"},
        {WorkspaceCreatedEventMatch{std::nullopt}, R"({"event":"workspace_created"})"},
        {PaneAgentStatusChangedEventMatch{AgentStatus(AgentStatus::Case::done), ""},
         R"({"event":"pane_agent_status_changed","agent_status":"done","pane_id":""})"},
        {WorkspaceRenamedEventMatch{"docs", "w1"},
         R"({"event":"workspace_renamed","label":"docs","workspace_id":"w1"})"},
    };
    for (const auto& [filter, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(encode(filter), json(text));
        // The reverse direction guards against a tag that is written one way and read another.
        EXPECT_EQ(decodeValue<EventMatch>(json(text)), filter);
    }
}

TEST(EventsWaitParamsCoding, FilterNestedUnderMatchEventAndOptionalTimeout) {
    const std::string filter = R"({"event":"pane_closed","pane_id":"p1"})";
    EventsWaitParams plain = decodeValue<EventsWaitParams>(json(object({{"match_event", filter}})));
    // An absent timeout stays empty instead of turning into a default number, so the encoding
    // below has no "timeout_ms".
    EXPECT_FALSE(plain.timeoutMs.has_value());
    EXPECT_EQ(encode(plain), json(object({{"match_event", filter}})));

    EventsWaitParams timed{PaneClosedEventMatch{"p1"}, 5000};
    // object pastes its values in as JSON, so "5000" here becomes the number 5000 and not a
    // string.
    EXPECT_EQ(encode(timed), json(object({{"match_event", filter}, {"timeout_ms", "5000"}})));

    expectFailure<EventsWaitParams>(R"({"timeout_ms":10})",
                                    {Reason::missingKey, "$", "match_event"}, "no filter");
    // A failure inside the filter keeps the outer member in its path, giving "$.match_event"
    // rather than "$".
    expectFailure<EventsWaitParams>(R"({"match_event":{"event":"pane_closed"}})",
                                    {Reason::missingKey, "$.match_event", "pane_id"}, "bad filter");
    expectFailure<EventsWaitParams>(R"({"match_event":{"pane_id":"p1"}})",
                                    {Reason::missingKey, "$.match_event", "event"},
                                    "untagged filter");
}

TEST(EventsSubscribeParamsCoding, SubscriptionsAreReadInOrderAndFailAtTheirPosition) {
    EventsSubscribeParams none =
        decodeValue<EventsSubscribeParams>(json(R"({"subscriptions":[]})"));
    EXPECT_TRUE(none.subscriptions.empty());
    EXPECT_EQ(encode(none), json(R"({"subscriptions":[]})"));

    EventsSubscribeParams some = decodeValue<EventsSubscribeParams>(
        json(R"({"subscriptions":[{"type":"pane.closed"},{"type":"pane.split"}]})"));
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(some.subscriptions.size(), 2U);
    EXPECT_EQ(some.subscriptions[0], Subscription(PaneClosedSubscription{}));
    // An unknown tag does not fail the list: "pane.split" keeps its place as a catch-all next to
    // the known entry.
    EXPECT_TRUE(std::holds_alternative<SubscriptionUnknown>(some.subscriptions[1]));

    // Positions count from zero. In the fourth row the first entry decodes and the second has no
    // "type", so the path is "$.subscriptions[1]".
    const std::vector<std::pair<std::string, ExpectedFailure>> cases = {
        {"{}", {Reason::missingKey, "$", "subscriptions"}},
        {R"({"subscriptions":null})", {Reason::null, "$.subscriptions"}},
        {R"({"subscriptions":{}})", {Reason::wrongKind, "$.subscriptions"}},
        {R"({"subscriptions":[{"type":"pane.closed"},{"pane_id":"p1"}]})",
         {Reason::missingKey, "$.subscriptions[1]", "type"}},
        {R"({"subscriptions":[{"type":"pane.scroll_changed","pane_id":4}]})",
         {Reason::wrongKind, "$.subscriptions[0].pane_id"}},
    };
    for (const auto& [text, expected] : cases)
        expectFailure<EventsSubscribeParams>(text, expected, text);
}

} // namespace
} // namespace panex
