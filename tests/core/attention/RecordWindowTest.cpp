// A Claude Code record followed by a tail that keeps only its newest entries in memory gives the
// same card summary and the same transcript values as one that keeps its whole window, and its
// whole readings are the same readings, while the record grows turn by turn.

#include "agentkit/RecordTail.hpp"
#include "core/attention/CardBuilder.hpp"
#include "core/records/ClaudeReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

using Tail = RecordTail<ClaudeParse>;

std::string user(const std::string& content) {
    return R"({"type":"user","timestamp":"2025-01-02T03:04:05Z","message":{"content":)" + content +
           "}}\n";
}

std::string assistant(const std::string& blocks) {
    return R"({"type":"assistant","timestamp":"2025-01-02T03:04:06Z","message":{"content":)" +
           blocks + "}}\n";
}

std::string said(const std::string& text) {
    return assistant(R"([{"type":"text","text":")" + text + R"("}])");
}

/// A tool call and, unless it is left open, its result.
std::string step(const std::string& id, const std::string& tool, const std::string& input,
                 bool answered = true) {
    std::string out = assistant(R"([{"type":"tool_use","id":")" + id + R"(","name":")" + tool +
                                R"(","input":)" + input + "}]");
    if (answered)
        out += user(R"([{"type":"tool_result","tool_use_id":")" + id + R"(","content":"ok"}])");
    return out;
}

/// One turn: a prompt, `steps` tool steps of two kinds in runs, replies between them (one with
/// a pull request's link), and the turn's last words or a question left open.
std::string turn(int n, int steps, bool asks) {
    std::string out = user("\"prompt " + std::to_string(n) + "\"");
    for (int i = 0; i < steps; ++i) {
        const std::string id = "t" + std::to_string(n) + "_" + std::to_string(i);
        if ((i / 4) % 2 == 0)
            out += step(id, "Read", R"({"file_path":"/w/f)" + std::to_string(i) + R"(.txt"})");
        else
            out += step(id, "Bash", R"({"command":"make t)" + std::to_string(i) + R"("})");
        if (i % 9 == 8)
            out += said("looked at " + std::to_string(i) +
                        (i % 18 == 17 ? " https://github.com/o/r/pull/" + std::to_string(n) : ""));
    }
    for (int i = 0; i < 20; ++i)
        out += said("note " + std::to_string(n) + "." + std::to_string(i));
    if (asks)
        out += step("q" + std::to_string(n), "AskUserQuestion",
                    R"({"questions":[{"question":"Which?","options":[{"label":"A"}]}]})", false);
    else
        out += said("done " + std::to_string(n));
    return out;
}

Transcript withoutEntries(Transcript transcript) {
    transcript.entries.clear();
    return transcript;
}

TEST(RecordWindow, ABriefTailGivesTheSameSummaryAndWholeReadingsAsAWholeOne) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("record-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/record.jsonl";
    std::ofstream(path) << "";
    // Turns of few and of many steps, the last of some left asking; then replies only.
    struct Round {
        int steps;
        bool asks;
    };
    const std::vector<Round> rounds{{3, false}, {40, false}, {2, true}, {0, false},
                                    {25, true}, {60, false}, {1, false}};
    Tail brief("P");
    Tail whole("P");
    int n = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE("turn " + std::to_string(n));
        std::ofstream(path, std::ios::app) << turn(n++, round.steps, round.asks);
        const Tail::Reading all = whole.read(path, Tail::Reach::whole);
        const Tail::Reading part = brief.read(path);
        EXPECT_EQ(withoutEntries(part.transcript), withoutEntries(all.transcript));
        EXPECT_EQ(CardBuilder::summarize(part.transcript), CardBuilder::summarize(all.transcript));
        const std::size_t total = all.transcript.entries.size();
        const std::size_t held = part.transcript.entries.size();
        ASSERT_LE(held, total);
        EXPECT_EQ(part.entryBase + static_cast<std::int64_t>(held),
                  all.entryBase + static_cast<std::int64_t>(total));
        for (std::size_t i = 0; i < held; ++i)
            EXPECT_EQ(part.transcript.entries[i], all.transcript.entries[total - held + i]);
        EXPECT_EQ(brief.read(path, Tail::Reach::wholeOnce), all);
    }
    // The record is long enough that the brief tail left entries out.
    EXPECT_FALSE(brief.read(path).whole);
    EXPECT_EQ(brief.read(path, Tail::Reach::whole), whole.read(path, Tail::Reach::whole));
    std::filesystem::remove_all(folder);
}

} // namespace
