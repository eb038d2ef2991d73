// Value equality and hashing of the generated multiplexer types.

#include "panexkit/generated/PanexAPI.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace panex {
namespace {

// The spellings differ in bytes and in length, 5 bytes against 6, so a bytewise comparison would
// tell them apart.
const std::string precomposed = "caf\xC3\xA9"; // café, é as one code point
const std::string decomposed = "cafe\xCC\x81"; // café, e + combining acute

TEST(SchemaEquality, StringsCompareByCanonicalEquivalence) {
    EXPECT_EQ(PaneTarget{precomposed}, PaneTarget{decomposed});
    EXPECT_NE(PaneTarget{"Cafe"}, PaneTarget{"cafe"});
    // Compatibility forms stay distinct: the ligature is not its letters.
    EXPECT_NE(PaneTarget{"\xEF\xAC\x81"}, PaneTarget{"fi"});
    // Inside optionals, arrays, maps and one-of unions too.
    PaneSendInputParams a{std::vector<std::string>{precomposed}, "p", precomposed};
    PaneSendInputParams b{std::vector<std::string>{decomposed}, "p", decomposed};
    EXPECT_EQ(a, b);
    EXPECT_EQ(AgentViewValue(precomposed), AgentViewValue(decomposed));
    TabCreateParams withEnv{};
    // The spelling differs in the key, not the value, so matching the entries needs canonical
    // equivalence for keys as well.
    withEnv.env = std::map<std::string, std::string>{{precomposed, "1"}};
    TabCreateParams withOtherSpelling{};
    withOtherSpelling.env = std::map<std::string, std::string>{{decomposed, "1"}};
    EXPECT_EQ(withEnv, withOtherSpelling);
}

TEST(SchemaEquality, CatchAllsNeverEqualNamedCases) {
    // Both sides have the text "idle", yet they differ: equality looks at which kind of value it
    // is before the text.
    EXPECT_NE(AgentStatus::catchAll("idle"), AgentStatus(AgentStatus::Case::idle));
    // Case matters when text is matched to a named case, so "Idle" matches none and becomes a
    // catch-all.
    EXPECT_EQ(AgentStatus::catchAll("Idle"), AgentStatus::fromText("Idle"));
    EXPECT_NE(AgentStatus::catchAll("Idle"), AgentStatus::catchAll("idle"));
    EXPECT_EQ(AgentStatus::catchAll(precomposed), AgentStatus::catchAll(decomposed));
    EXPECT_EQ(AgentStatus::catchAll("idle").text(), "idle");

    const PanexJSON paneObject = PanexJSON::parse(R"({"type":"pane","pane_id":"a"})");
    // The same JSON on both sides: decoding recognises the type "pane" and picks that alternative,
    // while the wrapper keeps it as unknown.
    EXPECT_NE(LayoutNode(LayoutNodeUnknown{paneObject}), decodeValue<LayoutNode>(paneObject));
    // Neither key order nor writing 1 as 1.0 makes unknown payloads differ.
    EXPECT_EQ(LayoutNode(LayoutNodeUnknown{PanexJSON::parse(R"({"b":1,"a":1.0})")}),
              LayoutNode(LayoutNodeUnknown{PanexJSON::parse(R"({"a":1,"b":1})")}));
    EXPECT_NE(PopupSize(std::int64_t{70}), PopupSize(std::string("70")));
}

TEST(SchemaEquality, AbsentDiffersFromEmptyAndZero) {
    TabPaneMoveDestination absent{};
    absent.split = SplitDirection::Case::down;
    absent.tabId = "t";
    TabPaneMoveDestination zero = absent;
    zero.ratio = 0.0;
    EXPECT_NE(absent, zero);

    PaneSendInputParams noKeys{std::nullopt, "p", std::nullopt};
    PaneSendInputParams emptyKeys{std::vector<std::string>{}, "p", std::nullopt};
    EXPECT_NE(noKeys, emptyKeys);
    // Unlike map entries, array elements compare in order.
    EXPECT_NE(PaneSendInputParams({std::vector<std::string>{"a", "b"}, "p", {}}),
              PaneSendInputParams({std::vector<std::string>{"b", "a"}, "p", {}}));
}

TEST(SchemaEquality, NumbersCompareAsDoubles) {
    PaneLayoutSplit split{};
    split.direction = SplitDirection::Case::right;
    split.id = "s";
    split.ratio = std::nan("");
    // Uses == directly on one object: NaN is unequal to itself, so a shortcut that compares
    // addresses first would fail here.
    EXPECT_FALSE(split == split);
    split.ratio = 0.0;
    PaneLayoutSplit negativeZero = split;
    // The two zeros differ in their sign bit but are equal as doubles, so comparing raw memory
    // would fail.
    negativeZero.ratio = -0.0;
    EXPECT_EQ(split, negativeZero);
}

TEST(SchemaEquality, MapsIgnoreOrderAndNullIsAValue) {
    WorkspaceReportMetadataParams a{};
    a.source = "s";
    a.workspaceId = "w";
    // A key holding null is distinct both from a missing key and from a key holding an empty
    // string.
    a.tokens = {{"x", std::nullopt}};
    WorkspaceReportMetadataParams missing = a;
    missing.tokens = {};
    EXPECT_NE(a, missing);
    WorkspaceReportMetadataParams empty = a;
    empty.tokens = {{"x", std::string()}};
    EXPECT_NE(a, empty);
    EXPECT_EQ(decodeValue<TabCreateParams>(PanexJSON::parse(R"({"env":{"a":"1","b":"2"}})")),
              decodeValue<TabCreateParams>(PanexJSON::parse(R"({"env":{"b":"2","a":"1"}})")));
}

TEST(SchemaEquality, UnionsCompareCaseThenPayloadRecursively) {
    // Only the second child's pane id varies, so "b" and "c" trees differ solely below the root,
    // and equality must descend into the children.
    const auto tree = [](const char* leaf) {
        return decodeValue<LayoutNode>(
            PanexJSON::parse(std::string(R"({"type":"split","direction":"right","ratio":0.5,
            "first":{"type":"pane","pane_id":"a"},"second":{"type":"pane","pane_id":")") +
                             leaf + "\"}}"));
    };
    EXPECT_EQ(tree("b"), tree("b"));
    EXPECT_NE(tree("b"), tree("c"));
    LayoutNode copy = tree("b");
    LayoutNode other = copy;
    // Writes through the child of one copy. Were the subtree shared, both trees would now read "z"
    // and compare equal.
    std::get<PaneLayoutNode>(*std::get<SplitLayoutNode>(other).second).paneId = "z";
    EXPECT_NE(copy, other); // the copy owns its own subtree
    // The payload text is the same, so only the alternative tells these apart.
    EXPECT_NE(OutputMatch(RegexOutputMatch{"x"}), OutputMatch(SubstringOutputMatch{"x"}));
}

TEST(SchemaEquality, EnumerationHashAgreesWithEquality) {
    std::hash<AgentStatus> hash;
    // Equal values must hash alike, or a hashed set could hold both spellings and miss lookups.
    EXPECT_EQ(hash(AgentStatus::catchAll(precomposed)), hash(AgentStatus::catchAll(decomposed)));
    EXPECT_EQ(hash(AgentStatus::Case::idle), hash(AgentStatus::fromText("idle")));
    // The named case and the catch-all "idle" are unequal and so take separate entries, which with
    // the accented text makes three.
    std::unordered_set<AgentStatus> set{AgentStatus::Case::idle, AgentStatus::catchAll("idle"),
                                        AgentStatus::catchAll(precomposed)};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.count(AgentStatus::catchAll(decomposed)));
    EXPECT_FALSE(set.count(AgentStatus::Case::done));
    // A set drops duplicates, so its size counts distinct methods, not list entries.
    std::unordered_set<PanexMethod> methods(allPanexMethods().begin(), allPanexMethods().end());
    EXPECT_EQ(methods.size(), 102u);
}

} // namespace
} // namespace panex
