/*
 * Checks how recent terminal output is split into lines, searched, fetched from a pane, stored and
 * shortened, using literal inputs and no running daemon. Parsing and fetching produce a snapshot,
 * which the later checks encode, caption and cut; the line and match checks work on bare strings.
 * Offsets and columns count characters as a reader sees them, not bytes.
 */
#include "core/terminal/TerminalRecentOutput.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

TEST(TerminalRecentOutput, LinesAndCounts) {
    using Line = TerminalRecentOutputLine;
    // Ranges are half-open, and a newline takes up an offset without belonging to a line: "a" is 0
    // to 1, "bc" is 2 to 4, and the final newline opens an empty line at 5.
    EXPECT_EQ(TerminalRecentOutputMatcher::lines("a\nbc\n"),
              (std::vector<Line>{{1, 1, "a", 0, 1}, {2, 2, "bc", 2, 4}, {3, 3, "", 5, 5}}));
    EXPECT_EQ(TerminalRecentOutputMatcher::lines(""), (std::vector<Line>{{1, 1, "", 0, 0}}));
    // CR LF is one character and ends no line; "é" is one character.
    EXPECT_EQ(TerminalRecentOutputMatcher::lines("x\r\ny\n\u00E9z"),
              (std::vector<Line>{{1, 1, "x\r\ny", 0, 3}, {2, 2, "\u00E9z", 4, 6}}));
    EXPECT_EQ((TerminalRecentOutputSnapshot{"a\nbc\n"}).lineCount(), 3);
    // Empty text counts as 0 lines here, although lines("") still yields one empty line.
    EXPECT_EQ((TerminalRecentOutputSnapshot{""}).lineCount(), 0);
}

TEST(TerminalRecentOutput, Matches) {
    using Match = TerminalRecentOutputMatch;
    // Case is ignored, and columns start at 1 on each line: the last match is at offset 12 on a
    // line starting at 6, so its column is 7.
    EXPECT_EQ(TerminalRecentOutputMatcher::matches("Error\nerror ERROR", "error"),
              (std::vector<Match>{{0, 0, 5, 1, 1}, {1, 6, 11, 2, 1}, {2, 12, 17, 2, 7}}));
    // Matches don't overlap: the search resumes where the last match ended, giving offsets 0 and
    // 2, not 0, 1 and 2.
    EXPECT_EQ(TerminalRecentOutputMatcher::matches("aaaa", "aa").size(), 2u);
    EXPECT_EQ(TerminalRecentOutputMatcher::matches("aaaa", "aa")[1].lowerBoundOffset, 2);
    EXPECT_TRUE(TerminalRecentOutputMatcher::matches("", "a").empty());
    EXPECT_TRUE(TerminalRecentOutputMatcher::matches("a", "").empty());
    // The query is literal text.
    EXPECT_EQ(TerminalRecentOutputMatcher::matches("a.b (x)", "(x)").size(), 1u);
    EXPECT_TRUE(TerminalRecentOutputMatcher::matches("ab", ".").empty());
    EXPECT_EQ(TerminalRecentOutputMatcher::matches("\u00E9t\u00E9 \u00C9T\u00C9", "\u00E9t\u00E9")
                  .back()
                  .column,
              5);
}

TEST(TerminalRecentOutput, ParseFetchAndCodec) {
    TerminalRecentOutputSnapshot full = TerminalRecentOutputReader::parse(
        JSON::parse(R"({"read":{"text":"x","truncated":true,"revision":7}})"));
    EXPECT_EQ(full, (TerminalRecentOutputSnapshot{"x", true, 1000, 7}));
    EXPECT_EQ(TerminalRecentOutputReader::parse(JSON::parse(R"({"text":"x"})")),
              (TerminalRecentOutputSnapshot{"x", false, 1000, std::nullopt}));
    // A revision too large for an integer is dropped, and the text is still accepted.
    EXPECT_EQ(
        TerminalRecentOutputReader::parse(JSON::parse(R"({"text":"x","revision":1e300})")).revision,
        std::nullopt);
    try {
        TerminalRecentOutputReader::parse(JSON::parse(R"({"read":{"text":3}})"));
        // Reached only if parse didn't throw; without it a missing error would pass unnoticed.
        ADD_FAILURE();
    } catch (const TerminalRecentOutputError& e) {
        EXPECT_STREQ(e.what(), "The machine did not return recent output text.");
    }

    std::string method;
    JSON params;
    double timeout = 0;
    TerminalRecentOutputSnapshot fetched = TerminalRecentOutputReader::fetch(
        [&](const std::string& m, const JSONObject& p, double t) {
            method = m;
            params = p;
            timeout = t;
            return JSON::parse(R"({"read":{"text":"out"}})");
        },
        "w1:p2");
    EXPECT_EQ(fetched.text, "out");
    EXPECT_EQ(method, "panex");
    EXPECT_EQ(timeout, 20.0);
    EXPECT_EQ(params.serialized(),
              R"({"method":"pane.read","params":{"format":"text","lines":1000,)"
              R"("pane_id":"w1:p2","source":"recent_unwrapped"}})");

    TerminalRecentOutputSnapshot plain{"x", false, 1000, std::nullopt};
    EXPECT_EQ(plain.encode().serialized(), R"({"lineCap":1000,"text":"x","truncated":false})");
    EXPECT_EQ(TerminalRecentOutputSnapshot::decode(full.encode()), full);
    // Decoding is stricter than parse, which accepts this same object and fills in defaults.
    EXPECT_THROW(TerminalRecentOutputSnapshot::decode(JSON::parse(R"({"text":"x"})")), JSONError);
}

TEST(TerminalRecentOutput, CaptionsAndRelayCuts) {
    EXPECT_EQ((TerminalRecentOutputSnapshot{"x", true}).scopeLabel("en_US"),
              "Find recent output: latest 1,000 lines (truncated)");
    EXPECT_EQ((TerminalRecentOutputSnapshot{"x"}).scopeLabel("en_US"),
              "Find recent output: 1 line, latest 1,000-line limit");
    EXPECT_EQ((TerminalRecentOutputSnapshot{""}).scopeLabel("en_US"),
              "Find recent output: 0 lines, latest 1,000-line limit");

    TerminalRecentOutputSnapshot s{"abcdefghijkl", false, 1000, 3};
    // The cut keeps the newest end: 12 characters at a limit of 10 lose "ab", and the result is
    // marked truncated.
    EXPECT_EQ(s.forWatchRelay(10), (TerminalRecentOutputSnapshot{"cdefghijkl", true, 1000, 3}));
    EXPECT_EQ(s.forWatchRelay(12), s);
    EXPECT_EQ(s.forWatchRelay(-1).text, "");
    // The limit counts bytes: "é" takes two in UTF-8, so the split character becomes the
    // replacement character.
    EXPECT_EQ((TerminalRecentOutputSnapshot{"\u00E9"}).forWatchRelay(1).text, "\uFFFD");
}
