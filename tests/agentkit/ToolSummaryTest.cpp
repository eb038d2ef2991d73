/*
 * Checks how a tool call's result and its transcript entry are turned into short readable text,
 * and how several of them are combined. The `ToolResult` tests cover error detection, output text,
 * merging and the JSON round trip. The `ToolSummary` tests go from a tool's name and input to a
 * one-line description, then from runs of entries to folded groups. Entries come from the `tool`
 * helper, whose optional id is what ties a late result or report to its call.
 */
#include "agentkit/tools/ToolSummary.hpp"
#include "agentkit/tools/ToolResult.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace tolvan;
namespace TS = tolvan::ToolSummary;

namespace {

// An omitted text falls back to the name, so `tool("Read")` carries "Read" as both. The name is
// copied into both arguments because their evaluation order is unspecified: moving it in one could
// leave the other empty.
TranscriptEntry tool(std::string name, std::string text = "", std::optional<std::string> id = {}) {
    TranscriptEntry e(EntryRole::tool, text.empty() ? name : text, name);
    e.toolID = std::move(id);
    return e;
}

TEST(ToolResult, ErrorFlagSummaryAndOutput) {
    // The error flag passed in is false, so the status alone makes this result an error.
    EXPECT_TRUE(ToolResult("failed", {}, {}, {}, {}, nullptr, false).isError);
    EXPECT_FALSE(ToolResult({}, 0, {}, {}, {}, nullptr, false).isError);
    EXPECT_EQ(ToolResult("completed", 2, {}, {}, {}, nullptr, false, true).summary(),
              "completed \u00b7 Exit code 2 \u00b7 Output shortened");
    EXPECT_EQ(ToolResult({}, {}, {}, {}, {}, nullptr, false, false).summary(), "");

    EXPECT_EQ(ToolResult({}, {}, "a", "b", "", nullptr, false).outputText(), "a\nb");
    // Array members may be objects with a text or bare strings; the empty last one adds no
    // trailing newline.
    EXPECT_EQ(ToolResult({}, {}, {}, {}, {},
                         JSON::parse("[{\"text\":\"x\"},{\"text\":\"y\"},\"\"]"), false)
                  .outputText(),
              "x\ny");
    EXPECT_EQ(ToolResult({}, {}, {}, {}, {}, JSON::parse("{\"content\":[\"p\",\"q\"]}"), false)
                  .outputText(),
              "p\nq");
    EXPECT_EQ(ToolResult({}, {}, {}, {}, {}, 3, false).outputText(), "3");
    ToolResultPart text;
    ToolResultPart image;
    image.kind = ToolResultPart::Kind::image;
    // Unlike an empty array member, a part without text keeps its place in the join, hence the
    // leading newline.
    EXPECT_EQ(
        ToolResult({}, {}, {}, {}, {}, nullptr, false, {}, std::vector{text, image}).outputText(),
        "\nImage");
}

TEST(ToolResult, MergingBytesAndJSON) {
    ToolResult first({}, 1, {}, {}, {}, nullptr, false);
    ToolResult later("completed", {}, "out", {}, {}, nullptr, false);
    // What the later result leaves unset is kept from the earlier one, so exit code 1 survives and
    // the merged result stays an error although its status is "completed".
    ToolResult merged = first.merging(later);
    EXPECT_EQ(merged.exitCode, 1);
    EXPECT_EQ(merged.stdoutText, "out");
    EXPECT_EQ(merged.status, "completed");
    EXPECT_TRUE(merged.isError);

    ToolResultPart part;
    part.kind = ToolResultPart::Kind::file;
    part.label = "l";
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    part.data = std::string("\x00\xff\x10", 3);
    ToolResult r("ok", {}, "ab", {}, {}, JSON::array({1}), false, {}, std::vector{part});
    // Status "ok", stdout "ab", content as the text `[1]`, the label, then the raw data: 11 bytes,
    // with the data counted before its base64 form.
    EXPECT_EQ(r.bytes(), 2 + 2 + 3 + 1 + 3);
    JSON json = r.encode();
    EXPECT_EQ(json.serialized(), "{\"content\":[1],\"isError\":false,\"parts\":[{\"data\":\"AP8Q\","
                                 "\"kind\":\"file\",\"label\":"
                                 "\"l\"}],\"status\":\"ok\",\"stdout\":\"ab\"}");
    EXPECT_EQ(ToolResult::decode(json), r);
    // The content key must be present even when it holds null, as the next check shows.
    EXPECT_THROW(ToolResult::decode(JSON::parse("{\"isError\":false}")), JSONError);
    EXPECT_TRUE(
        ToolResult::decode(JSON::parse("{\"isError\":true,\"content\":null}")).content.isNull());
    EXPECT_THROW(ToolResultPart::decode(JSON::parse("{\"kind\":\"video\"}")), JSONError);
    EXPECT_THROW(ToolResultPart::decode(JSON::parse("{\"kind\":\"file\",\"data\":\"@@\"}")),
                 JSONError);
}

TEST(ToolSummary, Verbs) {
    const std::pair<const char*, TS::Verb> cases[] = {
        {"BASH", TS::Verb::ran},
        {"mcp__fs__read", TS::Verb::read},
        {"str_replace_editor", TS::Verb::used},
        {"Task", TS::Verb::used},
        {"AskUserQuestion", TS::Verb::asked},
        {"ExitPlanMode", TS::Verb::planned},
        {"Glob", TS::Verb::searched},
        {"x__apply", TS::Verb::edited},
        {"MultiEdit", TS::Verb::edited},
        {"", TS::Verb::used},
    };
    // Case is ignored and only the part after the last double underscore counts, so
    // `mcp__fs__read` is a read. Unknown and empty names fall back to `used`.
    for (auto [name, verb] : cases)
        EXPECT_EQ(TS::verb(name), verb) << name;
    EXPECT_EQ(TS::displayName("mcp__github__create_issue"), "github create issue");
    EXPECT_EQ(TS::displayName("My_Tool"), "My_Tool");
}

TEST(ToolSummary, DescriptionsAndDetails) {
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user && user->pw_dir);
    // Copied at once, since `getpwuid` returns static storage that a later call may overwrite.
    std::string home = user->pw_dir;
    const std::pair<JSON, std::string> cases[] = {
        {JSON::object({{"command", "make\nmake test"}}), "Ran make make test"},
        {JSON::object({{"command", std::string(200, 'c')}}),
         "Ran " + std::string(89, 'c') + "\u2026"},
        {JSON::object({{"file_path", home + "/src/a.c"}}), "Read ~/src/a.c"},
        {JSON::object({}), "Read"},
        {JSON::object({{"command", ""}, {"cmd", JSON::array({"git", 1, "status"})}}),
         "Ran git status"},
        {JSON("  two  spaces\t"), "Ran two spaces"},
    };
    EXPECT_EQ(TS::describe("Bash", cases[0].first), cases[0].second);
    // The detail is cut to 90 characters, ellipsis included: 89 + 1.
    EXPECT_EQ(TS::describe("bash", cases[1].first), cases[1].second);
    EXPECT_EQ(TS::describe("Read", cases[2].first), cases[2].second);
    EXPECT_EQ(TS::describe("Read", cases[3].first), cases[3].second);
    // An empty `command` falls through to `cmd`, whose strings are joined while the number is
    // skipped.
    EXPECT_EQ(TS::describe("shell", cases[4].first), cases[4].second);
    EXPECT_EQ(TS::describe("shell", cases[5].first), cases[5].second);
    EXPECT_EQ(TS::describe("mcp__x__y", JSON::object({})), "x y");

    auto full = TS::fullDetail(JSON::object({{"command", "c"},
                                             {"timeout", 120},
                                             {"description", "d"},
                                             {"ratio", 1.5},
                                             {"flag", false},
                                             {"empty", ""}}));
    // The command leads without its key and the rest follow in key order; the empty string is
    // dropped, but `false` is a value and stays.
    EXPECT_EQ(full, "c\ndescription: d\nflag: false\nratio: 1.5\ntimeout: 120");
    EXPECT_FALSE(TS::fullDetail(JSON::object({})));
    EXPECT_FALSE(TS::fullDetail(JSON(3)));
    EXPECT_EQ(TS::fullDetail(JSON::object({{"x", JSON::object({{"k", 1}})}})), "x: {\"k\":1}");
    EXPECT_EQ(TS::fullDetail(JSON(std::string(9000, 'z')))->size(), 8000u);

    EXPECT_EQ(TS::ongoing("Searched foo"), "Searching foo");
    EXPECT_EQ(TS::ongoing("Read"), "Reading");
    // Only a whole leading word changes, so "Reader" is not taken for "Read".
    EXPECT_EQ(TS::ongoing("Reader x"), "Reader x");
    EXPECT_EQ(TS::ongoing("github create"), "github create");
}

TEST(ToolSummary, GroupsFoldAndChunk) {
    std::vector<TranscriptEntry> entries{
        tool("Read"), tool("Read"), tool("Read"),          TranscriptEntry(EntryRole::user, "hi"),
        tool("Read"), tool("Read"), tool("Bash", "Ran ls")};
    // The user entry does not break the run, so 3 + 2 reads fold into one title; a lone step shows
    // its own text.
    EXPECT_EQ(TS::fold(entries, 8), (std::vector<std::string>{"Read 5 files", "Ran ls"}));

    std::vector<TranscriptEntry> alternating;
    for (int i = 0; i < 10; ++i)
        alternating.push_back(tool(i % 2 ? "Bash" : "Grep", "step" + std::to_string(i)));
    // Tools alternate, so nothing folds and ten groups must fit in eight: the newest seven stay
    // and the first takes the other three.
    auto groups = TS::groups(alternating, 8);
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[0].title, "\u2026 3 earlier steps");
    EXPECT_EQ(groups[0].steps.size(), 3u);
    EXPECT_EQ(groups[1].title, "step3");

    std::vector<TranscriptEntry> mixed{tool("grep"), tool("Read"), tool("Read"), tool("Read"),
                                       tool("AskUserQuestion")};
    // The question is left out of both title and steps, giving four steps from five entries; with
    // only such entries there is no chunk at all.
    EXPECT_EQ(TS::chunk(mixed)->title, "Searched once \u00b7 Read 3 files");
    EXPECT_EQ(TS::chunk(mixed)->steps.size(), 4u);
    EXPECT_FALSE(
        TS::chunk(std::vector<TranscriptEntry>{tool("AskUserQuestion"), tool("ExitPlanMode")}));
}

TEST(ToolSummary, FoldingReportsAndLateResults) {
    TranscriptEntry call = tool("Agent", "", "t1");
    call.detail = "prompt";
    TranscriptEntry report = tool("Agent", "", "t1");
    report.report = "final report";
    TranscriptEntry bash = tool("Bash", "", "t2");
    bash.toolResult = ToolResult({}, 1, {}, {}, {}, nullptr, false);
    TranscriptEntry late = tool("Bash", "", "t2");
    late.toolResult = ToolResult("completed", {}, "out", {}, {}, nullptr, false);
    // Matching goes by id and not by adjacency: the two calls are interleaved with their later
    // entries, and four entries become two in the order of the calls.
    auto folded = TS::foldingReports(std::vector<TranscriptEntry>{call, bash, report, late});
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0].report, "final report");
    EXPECT_EQ(folded[1].toolResult->stdoutText, "out");
    EXPECT_EQ(folded[1].toolResult->exitCode, 1);
    EXPECT_TRUE(folded[1].toolResult->isError);
    EXPECT_FALSE(folded[1].isError); // only a failing late result marks the entry
    // A report with no call before it stays an entry of its own.
    EXPECT_EQ(TS::foldingReports(std::vector<TranscriptEntry>{report}).size(), 1u);
}

} // namespace
