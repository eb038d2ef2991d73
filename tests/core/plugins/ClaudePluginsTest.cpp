/*
 * Runs the Claude plugins on small hand-made screens and session files, then checks the tables
 * that register plugins for every built-in agent. Records go from a context to a location and then
 * to a session, which keeps its place between reads. Screen and input readers are given plain
 * text, in which horizontal rules mark the edges of the prompt box. The last test reaches the
 * readers through the plugin tables, where an agent without an entry gives no value.
 */
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/plugins/claude/ClaudeRecordPlugin.hpp"
#include "core/plugins/claude/ClaudeScreenPlugin.hpp"
#include "core/plugins/claude/LiveReplyReading.hpp"

#include "core/records/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace tolvan;

namespace {

// The rule is built in a loop because its character takes several bytes in UTF-8, and the string
// constructor that repeats a character takes only a single char.
const std::string boxRule = [] {
    std::string r;
    for (int i = 0; i < 24; ++i)
        r += "\u2500";
    return r;
}();

// Collecting into a set makes the comparison independent of the order in which a table lists its
// plugins.
std::set<std::string> pluginNames(const auto& table) {
    std::set<std::string> out;
    for (const auto& [name, plugin] : table.plugins())
        out.insert(name);
    return out;
}

// One complete record line. The closing line break matters: the test below appends a second
// record, which must start on its own line.
const std::string assistantLine =
    R"({"type":"assistant","message":{"model":"claude-sonnet-4","usage":{"input_tokens":5},)"
    R"("content":[{"type":"text","text":"Hello there"}]}})"
    "\n";

} // namespace

// A missing session id and an empty one both give no location, so neither falls back to some other
// session in the folder.
TEST(ClaudeRecordPlugin, LocatesAndReadsSessions) {
    test::TempFolder home;
    std::string path = home.write(".claude/projects/-w/s1.jsonl", assistantLine);
    ClaudeRecordPlugin plugin(home.path());
    EXPECT_FALSE(plugin.locate({"claude", std::nullopt, "/w", std::nullopt}));
    EXPECT_FALSE(plugin.locate({"claude", std::string(""), "/w", std::nullopt}));
    std::optional<AgentRecordLocation> location =
        plugin.locate({"claude", std::string("s1"), "/w", std::nullopt});
    ASSERT_TRUE(location);
    EXPECT_EQ(location->path, path);
    EXPECT_EQ(location->watchedPath, path);

    std::shared_ptr<AgentRecordSession> a = plugin.makeSession(*location);
    std::shared_ptr<AgentRecordSession> b = plugin.makeSession(*location);
    AgentRecordReading first = a->read();
    EXPECT_EQ(first.transcript.lastAssistantMessage, "Hello there");
    EXPECT_TRUE(first.transcript.turnFinished);
    // Asserted before the comparisons because two unset generations would be equal, and the check
    // after the append would then pass without proving anything.
    ASSERT_TRUE(first.generation);
    // Two sessions opened on the same file have different generations, so a generation can be
    // compared only with earlier readings from the same session.
    EXPECT_NE(first.generation, b->read().generation);
    EXPECT_EQ(a->statusLine()->model, "claude-sonnet-4");
    EXPECT_EQ(a->statusLine()->contextUsed, 5);

    home.write(".claude/projects/-w/s1.jsonl",
               R"({"type":"user","message":{"content":"more"}})"
               "\n",
               true);
    AgentRecordReading second = a->read();
    EXPECT_EQ(second.transcript.entries.size(), 2u);
    EXPECT_EQ(second.generation, first.generation); // appended, not re-read
}

// Seven lines below the footer leave it eighth from the bottom, just inside the window. One more
// line pushes it to ninth, and the status is still returned but with no mode in it.
TEST(ClaudeScreenPlugin, ModeFromTheLastEightLines) {
    ClaudeScreenPlugin plugin;
    std::string footer = "\u23F5\u23F5 accept edits on (shift+tab to cycle)";
    std::string screen = "a\n" + footer + "\n1\n2\n3\n4\n5\n6\n7";
    EXPECT_EQ(plugin.status(screen), (AgentScreenStatus{AgentScreenMode{"accept edits"}}));
    screen += "\n8";
    EXPECT_EQ(plugin.status(screen), (AgentScreenStatus{AgentScreenMode{std::nullopt}}));
}

// The same screen is read with both kinds of line ending. The reply loses its bullet and the
// two-space indent of its second line.
TEST(ClaudeScreenPlugin, LiveReplyAndStatusIgnoreCarriageReturns) {
    ClaudeScreenPlugin plugin;
    std::string screen = "\u23FA Hi there\n  second\n\u273B Thinking\u2026\n" + boxRule +
                         "\n\u276F \n" + boxRule + "\n";
    std::string crlf;
    for (char c : screen)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(plugin.liveStatus(screen), "Thinking\u2026");
    EXPECT_EQ(plugin.liveStatus(crlf), "Thinking\u2026");
    std::string replyScreen = "\u23FA Hi there\n  second\n" + boxRule + "\n\u276F \n" + boxRule;
    EXPECT_EQ(plugin.liveReply(replyScreen), "Hi there\nsecond");
}

// The rows set the limits of what counts as typed text. Up to two leading spaces are taken off a
// continuation line, so "    d" keeps two. Only the lowest marker is considered: if it isn't under
// a rule, the result is no value, and the older box above isn't used instead.
TEST(ClaudeInputPlugin, ReadsThePromptBox) {
    ClaudeInputPlugin plugin;
    struct Case {
        const char* name;
        std::string screen;
        std::optional<std::string> prompt;
    };
    const std::vector<Case> cases = {
        {"one line", boxRule + "\n\u276F fix it\n" + boxRule, "fix it"},
        {"continuations", boxRule + "\n\u276F a\n b\n  c\n    d\n" + boxRule, "a\nb\nc\n  d"},
        {"lowest box wins",
         boxRule + "\n\u276F old\n" + boxRule + "\nx\n" + boxRule + "\n\u276F new\n" + boxRule,
         "new"},
        {"lowest marker not under a rule",
         boxRule + "\n\u276F old\n" + boxRule + "\ntext\n\u276F new\n" + boxRule, std::nullopt},
        {"closing rule scrolled off", boxRule + "\n\u276F a\nb", std::nullopt},
        {"crlf", boxRule + "\r\n\u276F fix\r\n" + boxRule + "\r\n", "fix"},
        {"no marker", "hello", std::nullopt},
        // The suggestion the agent draws faint in an empty box is a hint, not typed text.
        {"faint suggestion",
         boxRule + "\n\u276F \x1b[0;2mBuild and run the tests\x1b[0m\n" + boxRule, ""},
        {"typed before a faint rest", boxRule + "\n\u276F fix\x1b[2m the tests\x1b[22m\n" + boxRule,
         "fix"},
    };
    // The loop uses EXPECT and prints the row's name, so one failing row is identified and the
    // others still run.
    for (const Case& c : cases)
        EXPECT_EQ(plugin.readPrompt(c.screen), c.prompt) << c.name;
}

// The Claude plugin compares the prompt strictly, while the default comparison lets a trailing
// line break pass.
TEST(ClaudeInputPlugin, TrailingEmptyLinesAndLineBreaks) {
    ClaudeInputPlugin plugin;
    EXPECT_FALSE(plugin.shows("fix", "fix\n"));
    EXPECT_TRUE(AgentInputPlugin::defaultShows("fix", "fix\n"));
    EXPECT_TRUE(plugin.shows("fix", "fix"));
    std::string keys = plugin.keystrokes("", "one\ntwo");
    // A line break inside the text goes out as Escape and then carriage return, and no plain line
    // feed may remain in the keys.
    EXPECT_EQ(keys, "one\x1b\rtwo");
    EXPECT_EQ(keys.find('\n'), std::string::npos);
}

// The tables differ on purpose in their members: grok has records and a screen but no input,
// answer or command plugin, and claude has no answer plugin. A newly registered agent must be
// added to the matching sets here.
TEST(BuiltInAgentExtensions, TablesAndHomes) {
    AgentExtensions set = builtInAgentExtensions("/h");
    EXPECT_EQ(pluginNames(set.recordPlugins),
              (std::set<std::string>{"claude", "codex", "grok", "pi"}));
    EXPECT_EQ(pluginNames(set.screenPlugins),
              (std::set<std::string>{"claude", "codex", "grok", "pi"}));
    EXPECT_EQ(pluginNames(set.inputPlugins), (std::set<std::string>{"claude", "codex", "pi"}));
    EXPECT_EQ(pluginNames(set.answerPlugins), (std::set<std::string>{"codex", "pi"}));
    EXPECT_EQ(pluginNames(set.commandPlugins), (std::set<std::string>{"claude", "codex", "pi"}));

    test::TempFolder one, two;
    one.write(".claude/projects/-w/s.jsonl", assistantLine);
    AgentRecordContext context{"claude", std::string("s"), "/w", std::nullopt};
    EXPECT_TRUE(builtInRecordPlugins(one.path()).plugin("claude")->locate(context));
    EXPECT_FALSE(builtInRecordPlugins(two.path()).plugin("claude")->locate(context));

    ::setenv("TOLVAN_RECORDS_HOME", one.path().c_str(), 1);
    // Without an argument the home comes from the environment variable. EXPECT is used here
    // because a failing ASSERT would return before the variable is unset and leave later tests in
    // this process reading from the temporary folder.
    EXPECT_TRUE(builtInRecordPlugins().plugin("claude")->locate(context));
    ::unsetenv("TOLVAN_RECORDS_HOME");
}

// "gemini" has no screen plugin and "grok" has one that finds no reply on this screen; callers get
// no value in both cases.
TEST(LiveReplyReading, ThroughTheScreenPlugins) {
    std::string screen = "\u23FA  Hello world \n" + boxRule + "\n\u276F \n" + boxRule;
    AgentScreenPlugins plugins = builtInScreenPlugins();
    EXPECT_EQ(LiveReply::read(screen, "claude", std::nullopt, plugins), "Hello world");
    EXPECT_FALSE(LiveReply::read(screen, "gemini", std::nullopt, plugins));
    EXPECT_FALSE(LiveReply::read(screen, "grok", std::nullopt, plugins));
    Transcript recorded;
    recorded.entries.push_back(TranscriptEntry(EntryRole::assistant, "hello, world"));
    // A reply already in the record isn't reported as live. The comparison looks past case and
    // punctuation: "hello, world" covers "Hello world".
    EXPECT_FALSE(LiveReply::read(screen, AgentKind::claude, recorded));
    // The spinner and the elapsed time are dropped and an ellipsis is added, so the status text
    // doesn't change with every tick.
    EXPECT_EQ(LiveStatus::read("\u280B Planning (1s)\n\u256D\u2500", AgentKind::grok),
              "Planning\u2026");
    EXPECT_FALSE(LiveStatus::read("x", "other", plugins));
}
