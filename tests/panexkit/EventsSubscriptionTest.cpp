// Subscriptions (dotted "type" tags), the subscription event kinds and the untagged event data.

#include "EventsTestFixtures.hpp"

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace panex {
namespace {

using namespace panex::testing;

// Covers the subscription union, which is picked by a dotted "type" tag, the untagged event data,
// which is picked by trying record shapes in turn, and the text-based event kind. Values are
// decoded, compared with typed ones and often encoded again, so reading and writing are held to
// the same form. Input that fits no known case lands in a catch-all, while a missing tag or a
// value of the wrong JSON kind is an error for the tagged union. The untagged data has no tag to
// miss and takes even null into its catch-all.
TEST(SubscriptionDecoding, KnownTagsAndTheirPayloads) {
    // Records without members read nothing: extra members do not matter and are not kept.
    Subscription closed =
        decodeValue<Subscription>(json(R"({"type":"pane.closed","pane_id":"p1"})"));
    EXPECT_EQ(closed, Subscription(PaneClosedSubscription{}));
    EXPECT_EQ(encode(closed), json(R"({"type":"pane.closed"})"));

    Subscription anyStatus =
        decodeValue<Subscription>(json(R"({"type":"pane.agent_status_changed","pane_id":"p1"})"));
    // With no "agent_status" in the text the optional stays empty, which keeps it apart from a
    // subscription to one particular status.
    EXPECT_EQ(anyStatus, Subscription(PaneAgentStatusChangedSubscription{std::nullopt, "p1"}));

    Subscription output = decodeValue<Subscription>(
        json(R"({"type":"pane.output_matched","match":{"type":"regex","value":"\\$ $"},)"
             R"("pane_id":"p1","source":"recent_unwrapped","lines":null})"));
    const auto& payload = std::get<PaneOutputMatchedSubscription>(output);
    EXPECT_FALSE(payload.lines.has_value());
    // Both spellings mean the same five characters, \$ $ with one space. The JSON text in the raw
    // literal escapes the backslash for JSON, and this ordinary literal escapes it for C++.
    EXPECT_EQ(payload.match, OutputMatch(RegexOutputMatch{"\\$ $"}));
    EXPECT_EQ(payload.source, ReadSource(ReadSource::Case::recentUnwrapped));
}

TEST(SubscriptionDecoding, EventTagsAndOtherSpellingsAreKeptWhole) {
    // The first text uses the underscore tag of a pushed event, which is not a subscription tag.
    // The empty tag is still a string, so it is kept as unknown and does not count as missing.
    for (const std::string text :
         {R"({"type":"pane_closed","pane_id":"p1"})", R"({"type":"Pane.closed"})",
          R"({"type":"pane.split","ratio":0.5})", R"({"type":""})"}) {
        SCOPED_TRACE(text);
        Subscription decoded = decodeValue<Subscription>(json(text));
        ASSERT_TRUE(std::holds_alternative<SubscriptionUnknown>(decoded));
        // The "ratio" member of the "pane.split" text survives here, whereas a known record drops
        // members it does not read.
        EXPECT_EQ(encode(decoded), json(text));
    }
}

TEST(SubscriptionDecoding, Failures) {
    // Only an unknown tag is tolerated. Once a tag is recognised its payload must decode, and a
    // nested union reports its own missing tag one level down, as "$.match" with "type".
    const std::vector<std::pair<std::string, ExpectedFailure>> cases = {
        {R"({"pane_id":"p1"})", {Reason::missingKey, "$", "type"}},
        {R"({"type":["pane.closed"]})", {Reason::wrongKind, "$.type"}},
        {R"("pane.closed")", {Reason::wrongKind, "$"}},
        {R"({"type":"pane.scroll_changed"})", {Reason::missingKey, "$", "pane_id"}},
        {R"({"type":"pane.output_matched","pane_id":"p1","source":"visible"})",
         {Reason::missingKey, "$", "match"}},
        {R"({"type":"pane.output_matched","match":{"value":"x"},"pane_id":"p1","source":"visible"})",
         {Reason::missingKey, "$.match", "type"}},
        {R"({"type":"pane.output_matched","match":{"type":"regex","value":"x"},"pane_id":"p1",)"
         R"("source":"visible","strip_ansi":"yes"})",
         {Reason::wrongKind, "$.strip_ansi"}},
        {R"({"type":"pane.agent_status_changed","agent_status":1,"pane_id":"p1"})",
         {Reason::wrongKind, "$.agent_status"}},
    };
    for (const auto& [text, expected] : cases)
        expectFailure<Subscription>(text, expected, text);
}

template <std::size_t... I>
std::array<Subscription, sizeof...(I)> everyKnownSubscription(std::index_sequence<I...>) {
    return {Subscription(std::in_place_index<I>)...};
}

TEST(SubscriptionWriting, EachKindWritesItsDottedTagAndOnlyItsPresentMembers) {
    // Built without values: the 24 kinds without members are the tag alone; the other three write
    // their required members (empty texts, a default match) and leave the optional ones out.
    const std::array<std::pair<std::string_view, std::size_t>, 27> expected = {{
        {"layout.updated", 1},
        {"pane.agent_detected", 1},
        {"pane.agent_status_changed", 2},
        {"pane.closed", 1},
        {"pane.created", 1},
        {"pane.exited", 1},
        {"pane.focused", 1},
        {"pane.moved", 1},
        {"pane.output_matched", 4},
        {"pane.scroll_changed", 2},
        {"pane.updated", 1},
        {"tab.closed", 1},
        {"tab.created", 1},
        {"tab.focused", 1},
        {"tab.moved", 1},
        {"tab.renamed", 1},
        {"workspace.closed", 1},
        {"workspace.created", 1},
        {"workspace.focused", 1},
        {"workspace.metadata_updated", 1},
        {"workspace.moved", 1},
        {"workspace.renamed", 1},
        {"workspace.reordered", 1},
        {"workspace.updated", 1},
        {"worktree.created", 1},
        {"worktree.opened", 1},
        {"worktree.removed", 1},
    }};
    // Row i of the table is checked against alternative i, so both must keep the same order. A new
    // known kind needs a row at its own position and a higher count in both places.
    const auto subscriptions = everyKnownSubscription(std::make_index_sequence<27>());
    for (std::size_t i = 0; i < subscriptions.size(); ++i) {
        SCOPED_TRACE(std::string(expected[i].first));
        const PanexJSON written = encode(subscriptions[i]);
        // Must stop the test on failure, since the next line dereferences the pointer.
        ASSERT_NE(written.asObject(), nullptr);
        // The count includes the tag. For "pane.output_matched" the four are "type", "match",
        // "pane_id" and "source"; "lines" and "strip_ansi" are empty and stay out.
        EXPECT_EQ(written.asObject()->size(), expected[i].second);
        EXPECT_EQ(*written.member("type"), PanexJSON(expected[i].first));
        // Shows that a default-built value, including the default match, can be read back to the
        // same case with the same members.
        EXPECT_EQ(decodeValue<Subscription>(written), subscriptions[i]);
    }

    // With the optional status filled in, this kind writes three members instead of the two
    // counted in the table.
    Subscription working =
        PaneAgentStatusChangedSubscription{AgentStatus(AgentStatus::Case::working), "p1"};
    EXPECT_EQ(
        encode(working),
        json(R"({"type":"pane.agent_status_changed","agent_status":"working","pane_id":"p1"})"));
}

TEST(SubscriptionEquality, NestedUnionsCompareByCaseAndValue) {
    // Holds the other members fixed, so a difference between two results can come only from the
    // match.
    auto output = [](OutputMatch match) {
        return Subscription(PaneOutputMatchedSubscription{std::nullopt, std::move(match), "p1",
                                                          ReadSource(ReadSource::Case::visible),
                                                          std::nullopt});
    };
    EXPECT_EQ(output(RegexOutputMatch{"done"}), output(RegexOutputMatch{"done"}));
    // The text "done" is the same on both sides; the case alone makes them unequal.
    EXPECT_NE(output(RegexOutputMatch{"done"}), output(SubstringOutputMatch{"done"}));
    // Raw objects compare as JSON values: neither the member order nor 1 against 1.0 matters.
    EXPECT_EQ(output(OutputMatchUnknown{json(R"({"type":"glob","value":"*","n":1})")}),
              output(OutputMatchUnknown{json(R"({"n":1.0,"value":"*","type":"glob"})")}));
    // A catch-all is not turned into the known case its raw object describes, so it stays unequal
    // to that case.
    EXPECT_NE(output(OutputMatchUnknown{json(R"({"type":"regex","value":"done"})")}),
              output(RegexOutputMatch{"done"}));
    // Neither record has members to compare, so only the position in the union separates them.
    EXPECT_NE(Subscription(PaneClosedSubscription{}), Subscription(PaneExitedSubscription{}));
}

TEST(SubscriptionEventDataDecoding, TheFirstRecordThatDecodesWins) {
    const std::string read = std::string(kRead);
    const std::string outputMatched =
        object({{"matched_line", quoted("$ ")}, {"pane_id", quoted("p1")}, {"read", read}});
    // Carries the members of all three shapes at once, so the position of the alternatives, not
    // the content, decides the result. Reordering the union's cases would change which one is
    // chosen.
    const std::string everything = object(
        {{"matched_line", quoted("$ ")},
         {"pane_id", quoted("p1")},
         {"read", read},
         {"agent_status", quoted("idle")},
         {"workspace_id", quoted("w1")},
         {"scroll", R"({"max_offset_from_bottom":9,"offset_from_bottom":0,"viewport_rows":30})"}});
    const std::string status = R"({"agent_status":"idle","pane_id":"p1","workspace_id":"w1"})";
    const std::string scroll =
        R"({"pane_id":"p1","workspace_id":"w1","scroll":)"
        R"({"max_offset_from_bottom":9,"offset_from_bottom":3,"viewport_rows":30}})";
    // The last four rows fit none of the three records and end in the catch-all without an error.
    // That includes an empty object, a bare string and null, because there is no tag whose absence
    // could be reported.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {outputMatched, caseIndex<SubscriptionEventData, PaneOutputMatchedEvent>()},
        {everything, caseIndex<SubscriptionEventData, PaneOutputMatchedEvent>()},
        {status, caseIndex<SubscriptionEventData, PaneAgentStatusChangedEvent>()},
        {scroll, caseIndex<SubscriptionEventData, PaneScrollChangedEvent>()},
        // A bad "read" makes the first alternative fail; the value still fits the second.
        {R"({"matched_line":"x","read":{},"agent_status":"done","pane_id":"p1","workspace_id":"w1"})",
         caseIndex<SubscriptionEventData, PaneAgentStatusChangedEvent>()},
        {R"({"pane_id":"p1","workspace_id":"w1"})",
         caseIndex<SubscriptionEventData, SubscriptionEventDataUnknown>()},
        {"{}", caseIndex<SubscriptionEventData, SubscriptionEventDataUnknown>()},
        {R"("pane.output_matched")",
         caseIndex<SubscriptionEventData, SubscriptionEventDataUnknown>()},
        {"null", caseIndex<SubscriptionEventData, SubscriptionEventDataUnknown>()},
    };
    for (const auto& [text, index] : cases) {
        SCOPED_TRACE(text);
        SubscriptionEventData decoded = decodeValue<SubscriptionEventData>(json(text));
        EXPECT_EQ(decoded.index(), index);
        // Written bare, without a tag; read again it is the same value.
        EXPECT_EQ(decodeValue<SubscriptionEventData>(encode(decoded)), decoded);
    }
    // Compares with the input text itself, which also shows that no tag is added on writing.
    EXPECT_EQ(encode(decodeValue<SubscriptionEventData>(json(scroll))), json(scroll));
    // A default-built PanexJSON is the null value, so this checks that null is held as it came.
    EXPECT_EQ(
        std::get<SubscriptionEventDataUnknown>(decodeValue<SubscriptionEventData>(json("null")))
            .raw,
        PanexJSON());
}

TEST(SubscriptionEventKindDecoding, ExactDottedTextsOrTheCatchAll) {
    EXPECT_EQ(decodeValue<SubscriptionEventKind>(PanexJSON("pane.output_matched")),
              SubscriptionEventKind(SubscriptionEventKind::Case::paneOutputMatched));
    // "pane.closed" is a valid subscription tag but not one of these event kinds, so it is held as
    // text like the misspelled ones.
    for (const char* text : {"pane_output_matched", "Pane.output_matched", "pane.closed", ""}) {
        SCOPED_TRACE(text);
        SubscriptionEventKind decoded = decodeValue<SubscriptionEventKind>(PanexJSON(text));
        EXPECT_EQ(decoded, SubscriptionEventKind::catchAll(text));
        EXPECT_EQ(encode(decoded), PanexJSON(text));
    }
    // The catch-all takes unknown strings only. Other JSON kinds and null are still refused.
    expectFailure<SubscriptionEventKind>("7", {Reason::wrongKind, "$"}, "number");
    expectFailure<SubscriptionEventKind>("null", {Reason::null, "$"}, "null");

    const auto known = SubscriptionEventKind(SubscriptionEventKind::Case::paneOutputMatched);
    const auto held = SubscriptionEventKind::catchAll("pane.output_matched");
    // Building a catch-all by hand does not look its text up among the known kinds, so it differs
    // from the known value with the same text. Decoding does look it up, so after a trip through
    // JSON the held value comes back as the known one.
    EXPECT_NE(known, held);
    EXPECT_EQ(decodeValue<SubscriptionEventKind>(encode(held)), known);
    const std::hash<SubscriptionEventKind> hash;
    // The accented letter is one code point on one side and a plain "e" followed by U+0301 on the
    // other. These spellings are canonically equivalent and must hash alike, or a hashed container
    // could miss a key that compares equal.
    EXPECT_EQ(hash(SubscriptionEventKind::catchAll("r\u00e9sum\u00e9")),
              hash(SubscriptionEventKind::catchAll("re\u0301sume\u0301")));
}

} // namespace
} // namespace panex
