/*
 * Pins down how two texts are compared line by line and how an agent's tool input becomes a list
 * of file diffs. The LineDiff tests compare texts directly, with fixed tables and with random
 * inputs judged by an independent calculation. The FileDiff tests start from JSON in the shapes
 * different tools send and look at the resulting path, kind, lines and counts. In those lines the
 * first character marks a kept, removed or added line, and "@@" stands for a gap. The tests share
 * no changing state, so they can run in any order.
 */
#include "agentkit/tools/FileDiff.hpp"
#include "agentkit/tools/LineDiff.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tolvan;
using Lines = std::vector<std::string>;

namespace {

// The range is half open and each line ends in a newline: joined(0, 3) gives "l0\nl1\nl2\n", and
// equal bounds give an empty text.
std::string joined(int from, int to, const std::string& prefix = "l") {
    std::string text;
    for (int i = from; i < to; ++i)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

// One row of the comparison table; `name` is printed on a mismatch, since the loop below has one
// expectation for all rows.
struct CompareCase {
    const char* name;
    std::string before, after;
    Lines expected;
};

TEST(LineDiff, ComparesAndTrimsContext) {
    std::string twenty = joined(0, 20);
    std::string middleChanged = twenty;
    // The search text and the length 4 both include the newline, so one whole line is swapped and
    // the text keeps its 20 lines.
    middleChanged.replace(middleChanged.find("l10\n"), 4, "X\n");
    std::string twoChanges = joined(0, 30);
    twoChanges.replace(twoChanges.find("l5\n"), 3, "A\n");
    twoChanges.replace(twoChanges.find("l16\n"), 4, "B\n");
    // Expected lines carry no final "\n", but the CR LF row keeps its "\r\n": that pair does not
    // split, so the whole text counts as one line.
    const CompareCase cases[] = {
        {"replace middle line", "a\nb\nc\n", "a\nx\nc\n", {" a", "-b", "+x", " c"}},
        {"equal texts", "a\nb", "a\nb", {}},
        {"empty old text", "", "n1\nn2\n", {"+n1", "+n2"}},
        {"empty new text", "o\n", "", {"-o"}},
        {"removed before added within a change",
         "a\nb\nc\nd",
         "a\nx\ny\nd",
         {" a", "-b", "-c", "+x", "+y", " d"}},
        {"three lines of context, no gap at the ends",
         twenty,
         middleChanged,
         {" l7", " l8", " l9", "-l10", "+X", " l11", " l12", " l13"}},
        {"two changes joined by one gap",
         joined(0, 30),
         twoChanges,
         {" l2", " l3", " l4", "-l5", "+A", " l6", " l7", " l8", "@@", " l13", " l14", " l15",
          "-l16", "+B", " l17", " l18", " l19"}},
        {"CR LF lines are one line", "a\r\nb\r\n", "a\r\nc\r\n", {"-a\r\nb\r\n", "+a\r\nc\r\n"}},
        {"lone CR stays in its line", "a\rb\n", "a\rc\n", {"-a\rb", "+a\rc"}},
        {"empty lines are lines", "a\n\nb\n", "a\nb\n", {" a", "-", " b"}},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(linediff::compare(c.before, c.after), c.expected) << c.name;
}

// A newline ends a line and does not open another: "a\n" is one line, while "a\n\n" is two, the
// second empty.
TEST(LineDiff, SplitsLikeCharacters) {
    EXPECT_TRUE(linediff::splitLines("").empty());
    EXPECT_EQ(linediff::splitLines("a\n"), (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(linediff::splitLines("a\n\n"), (std::vector<std::string_view>{"a", ""}));
    EXPECT_EQ(linediff::splitLines("\nb"), (std::vector<std::string_view>{"", "b"}));
}

// Replays the listing and checks it rebuilds both texts, and that the script is shortest by
// comparing its length with a quadratic LCS on small random inputs.
TEST(LineDiff, EditScriptIsValidAndShortest) {
    // The fixed seed gives the same inputs on each run, so the round number in a failure is enough
    // to reproduce it.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> storage[2];
        for (auto& lines : storage) {
            // Lengths run from 0 to 13, so empty sides occur, and an alphabet of four letters
            // makes repeated lines common, where several alignments compete.
            int n = random() % 14;
            for (int i = 0; i < n; ++i)
                lines.push_back(std::string(1, static_cast<char>('a' + random() % 4)));
        }
        // The views point into `storage`, which must stay unchanged until the round ends.
        std::vector<std::string_view> a(storage[0].begin(), storage[0].end());
        std::vector<std::string_view> b(storage[1].begin(), storage[1].end());
        linediff::EditScript script = linediff::shortestEditScript(a, b);
        std::vector<std::string_view> keptA, keptB;
        std::size_t edits = 0;
        // Lines not marked are collected, marked ones counted. The comma expression gives the
        // second arm a value, because push_back returns none.
        for (std::size_t i = 0; i < a.size(); ++i)
            script.removed[i] ? ++edits : (keptA.push_back(a[i]), 0);
        for (std::size_t j = 0; j < b.size(); ++j)
            script.inserted[j] ? ++edits : (keptB.push_back(b[j]), 0);
        // What remains of the old text after removals must equal what the new text has without its
        // insertions. If not, the script is invalid and its length means nothing, so the test
        // stops here.
        ASSERT_EQ(keptA, keptB) << "round " << round;
        // lcs[i][j] is the longest common subsequence of the suffixes starting at i and j. The
        // extra row and column stay 0 for empty suffixes, so the table is filled from the end.
        std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1));
        for (std::size_t i = a.size(); i-- > 0;)
            for (std::size_t j = b.size(); j-- > 0;)
                lcs[i][j] =
                    a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        // A shortest script keeps exactly the common subsequence. For "abc" and "axc" that is 2
        // lines, so 3 + 3 - 2 * 2 = 2 edits.
        EXPECT_EQ(edits, a.size() + b.size() - 2 * lcs[0][0]) << "round " << round;
    }
}

TEST(FileDiff, EditToolsAndLimits) {
    auto edit = FileDiff::changes(
        "Edit", JSON::object({{"file_path", "f"}, {"old_string", "same"}, {"new_string", "same"}}));
    // An edit that changes nothing still gives a diff, with no lines; an empty result is kept for
    // input that describes no edit.
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->at(0).kind, FileDiff::Kind::edited);
    EXPECT_TRUE(edit->at(0).lines.empty());
    EXPECT_EQ(edit->at(0).added, 0);

    auto created = FileDiff::changes("write", JSON::object({{"path", "p"}, {"content", "x\ny\n"}}));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->at(0).lines, (Lines{"+x", "+y"}));
    EXPECT_EQ(created->at(0).kind, FileDiff::Kind::created);
    // Missing content, a missing path and a tool that edits no file each give no result.
    EXPECT_FALSE(FileDiff::changes("Write", JSON::object({{"file_path", "p"}})));
    EXPECT_FALSE(FileDiff::changes("Edit", JSON::object({{"old_string", "a"}})));
    EXPECT_FALSE(FileDiff::changes("Bash", JSON::object({{"command", "ls"}})));

    auto multi = FileDiff::changes(
        "MultiEdit",
        JSON::object(
            {{"file_path", "m"},
             {"edits", JSON::array({JSON::object({{"old_string", "a"}, {"new_string", "b"}}), 7,
                                    JSON::object({{"old_string", "c"}, {"new_string", "d"}})})}}));
    ASSERT_TRUE(multi);
    ASSERT_EQ(multi->size(), 1u);
    // The stray 7 among the edits is skipped, and the two real ones share one diff with a gap
    // between them.
    EXPECT_EQ(multi->at(0).lines, (Lines{"-a", "+b", "@@", "-c", "+d"}));

    // Beyond the comparison limit every old line is removed and every new one added.
    auto big = FileDiff::changes("edit", JSON::object({{"path", "big"},
                                                       {"old_str", joined(0, 15000)},
                                                       {"new_str", joined(0, 6000, "n")}}));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->at(0).lines.size(), FileDiff::lineLimit);
    EXPECT_EQ(big->at(0).lines.front(), "-l0");
    EXPECT_EQ(big->at(0).removed, 15000);
    EXPECT_EQ(big->at(0).added, 6000);
    // The counts cover the full change, not just the lines shown: 15000 + 6000 = 21000, less the
    // 400 kept, leaves 20600 hidden.
    EXPECT_EQ(big->at(0).hidden, 20600);

    std::string longLine(401, 'x');
    std::string manyLines = joined(0, 401);
    auto capped = FileDiff::changes(
        "create_file", JSON::object({{"path", "c"}, {"file_text", longLine + "\n" + manyLines}}));
    // A line of 401 characters becomes 399 and an ellipsis, so 400 without its "+" mark.
    EXPECT_EQ(capped->at(0).lines.front(), "+" + std::string(399, 'x') + "\u2026");
    EXPECT_EQ(capped->at(0).hidden, 2);
    // The text has 402 lines and 400 are kept; the long line takes the first place, so the last
    // one shown is l398.
    EXPECT_EQ(capped->at(0).lines.back(), "+l398");
}

TEST(FileDiff, PatchFormats) {
    auto move = FileDiff::changes(
        "apply_patch", JSON("*** Begin Patch\n*** Update File: a\n*** Move to: b\n*** End Patch"));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->at(0).path, "a");
    EXPECT_EQ(move->at(0).kind, FileDiff::Kind::moved);
    EXPECT_EQ(move->at(0).movedTo, "b");

    auto created = FileDiff::changes(
        "apply_patch",
        JSON::object(
            {{"input",
              "diff --git a/x b/x\n--- /dev/null\n+++ b/x\t2024-01-01\n@@ -0,0 +1 @@\n+hello\n"}}));
    ASSERT_TRUE(created);
    // The path comes without its "b/" prefix and without the tab and date after it.
    EXPECT_EQ(created->at(0).path, "x");
    EXPECT_EQ(created->at(0).kind, FileDiff::Kind::created);
    EXPECT_EQ(created->at(0).lines, (Lines{"+hello"}));

    auto deleted = FileDiff::changes(
        "apply_patch", JSON::object({{"patch", "--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-bye\n"}}));
    // With /dev/null as the new side, the path has to come from the "---" line.
    EXPECT_EQ(deleted->at(0).path, "x");
    EXPECT_EQ(deleted->at(0).kind, FileDiff::Kind::deleted);

    auto envelope =
        FileDiff::changes("apply_patch", JSON("*** Begin Patch\n*** Update File: src/a.c\n@@ ctx\n "
                                              "a\n-b\n+c\n@@\n\n+d\n*** Add File: n.txt\n+new\n"
                                              "*** Delete File: old\n*** End Patch\n"));
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->size(), 3u);
    // The first "@@" has nothing before it and adds no gap. The wholly empty line in the patch
    // counts as an empty context line, hence " ".
    EXPECT_EQ(envelope->at(0).lines, (Lines{" a", "-b", "+c", "@@", " ", "+d"}));
    EXPECT_EQ(envelope->at(1).kind, FileDiff::Kind::created);
    EXPECT_EQ(envelope->at(2).kind, FileDiff::Kind::deleted);
}

TEST(FileDiff, PlanOpsAndCodexChangeSets) {
    JSON plan = JSON::object(
        {{"ops",
          JSON::array({
              JSON::object({{"op", "insert"},
                            {"path", "f"},
                            {"anchor", "k"},
                            {"text", "v"},
                            {"after", true}}),
              "{\"op\":\"insert\",\"path\":\"g\",\"anchor\":{\"text\":\"k\"},\"text\":\"v\"}",
              "not json",
              JSON::object({{"op", "replace"}, {"path", "h"}, {"find", "a\n"}, {"replace", "b\n"}}),
              JSON::object({{"op", "move"}, {"path", "m"}, {"to", "n"}}),
              JSON::object({{"op", "explode"}, {"path", "z"}}),
          })}});
    auto diffs = FileDiff::changes("mcp__quib__plan", plan);
    ASSERT_TRUE(diffs);
    // Six operations give four diffs: the text that is not JSON and the unknown "explode" are
    // dropped without failing the rest. An operation sent as a JSON string is read like an object.
    ASSERT_EQ(diffs->size(), 4u);
    EXPECT_EQ(diffs->at(0).lines, (Lines{" k", "+v"}));
    // Without "after", the text goes in before its anchor.
    EXPECT_EQ(diffs->at(1).lines, (Lines{"+v", " k"}));
    EXPECT_EQ(diffs->at(2).lines, (Lines{"-a", "+b"}));
    EXPECT_EQ(diffs->at(3).kind, FileDiff::Kind::moved);
    EXPECT_EQ(diffs->at(3).movedTo, "n");

    auto codex = FileDiff::codex(
        JSON::object({{"b", JSON::object({{"delete", JSON::object({})}})},
                      {"a", JSON::object({{"add", JSON::object({{"content", "z"}})}})}}));
    ASSERT_TRUE(codex);
    // Results follow path order, though "b" is written first.
    EXPECT_EQ(codex->at(0).path, "a");
    EXPECT_EQ(codex->at(0).lines, (Lines{"+z"}));
    EXPECT_EQ(codex->at(1).kind, FileDiff::Kind::deleted);
    auto update = FileDiff::codex(JSON::array(
        {JSON::object({{"path", "u"},
                       {"type", "update"},
                       {"unified_diff",
                        "--- a/u\n+++ b/u\n@@ -1 +1 @@\n-x\n+y\n\\ No newline at end of file\n"}}),
         JSON::object(
             {{"kind", JSON::object({{"type", "update"}, {"move_path", "w"}})}, {"path", "v"}}),
         JSON::object({{"add", JSON::object({{"content", "nameless"}})}})}));
    ASSERT_TRUE(update);
    // The entry without a path is dropped, and the "No newline" marker does not count as a line.
    ASSERT_EQ(update->size(), 2u);
    EXPECT_EQ(update->at(0).lines, (Lines{"-x", "+y"}));
    EXPECT_EQ(update->at(1).kind, FileDiff::Kind::moved);
    EXPECT_FALSE(FileDiff::codex(JSON(3)));
}

TEST(FileDiff, ClipBytesAndJSON) {
    FileDiff diff{"f", FileDiff::Kind::edited, std::nullopt, {"+a", " b", "-c", "+d"}, 2, 1, 0};
    FileDiff clipped = diff.clipped(2);
    EXPECT_EQ(clipped.lines, (Lines{"+a", " b"}));
    EXPECT_EQ(clipped.hidden, 2);
    // Clipping moves lines to `hidden` but leaves the totals: 2 added, though only "+a" is still
    // listed.
    EXPECT_EQ(clipped.added, 2);
    EXPECT_EQ(diff.clipped(10), diff);
    FileDiff twoLines{"f", FileDiff::Kind::edited, std::nullopt, {"-ab", "+cd"}, 1, 1, 0};
    // One byte for the path, then each line's three bytes plus one more.
    EXPECT_EQ(twoLines.bytes(), 1 + 4 + 4);
    EXPECT_EQ(
        diff.encode().serialized(),
        "{\"added\":2,\"hidden\":0,\"kind\":\"edited\",\"lines\":[\"+a\",\" b\",\"-c\",\"+d\"],"
        "\"path\":\"f\",\"removed\":1}");
    EXPECT_EQ(FileDiff::decode(diff.encode()), diff);
    EXPECT_THROW(FileDiff::decode(JSON::parse("{\"path\":\"f\",\"kind\":\"renamed\",\"lines\":[],"
                                              "\"added\":0,\"removed\":0,\"hidden\":0}")),
                 JSONError);
    // Missing counts are an error, not read as zero.
    EXPECT_THROW(FileDiff::decode(JSON::parse("{\"path\":\"f\",\"kind\":\"edited\",\"lines\":[]}")),
                 JSONError);
}

} // namespace
