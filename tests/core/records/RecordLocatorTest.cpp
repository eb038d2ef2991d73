/*
 * Checks how agent records are found on disk under a home folder. A working directory is turned
 * into a folder name, the session identifier is vetted, and the locator tries the matching folder
 * before it looks through the others. The tests build small record trees in a temporary home and
 * tell a direct hit from a directory scan by a process-wide counter. Records found this way are
 * then read back to show that locating and reading agree.
 */
#include "core/records/RecordLocator.hpp"

#include "TempFolder.hpp"
#include "agentkit/PerfCounters.hpp"
#include "core/panex/PanexAgent.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tolvan;

namespace {

// A counter missing from the table reads as 0. The table is shared by the whole process, so
// callers compare against a value taken just before, not against a fixed number.
std::int64_t scans() {
    auto table = PerfCounters::shared().read(false);
    auto found = table.find("record.claude.directory_scans");
    return found == table.end() ? 0 : found->second;
}

const std::string claudeLine =
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})"
    "\n";

// Sets or unsets one environment variable for the length of a scope, then restores what was there.
// The old value is copied into a string because the pointer from getenv may stop being valid once
// setenv runs. The name is kept as a bare pointer, so it must outlive the object, as string
// literals do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(RecordLocator, FolderNames) {
    EXPECT_EQ(RecordLocator::claudeSlug("/a.b/c_d"), "-a-b-c-d");
    EXPECT_EQ(RecordLocator::claudeSlug("/Users/ann/my_app.web"), "-Users-ann-my-app-web");
    // Spaces and non-ASCII letters survive in this scheme, unlike the slash, dot and underscore
    // above.
    EXPECT_EQ(RecordLocator::claudeSlug("/b c/é"), "-b c-é");
    // Here the path is percent-encoded: each slash gives %2F and the space %20.
    EXPECT_EQ(RecordLocator::grokFolder("/Users/ann/b c"), "%2FUsers%2Fann%2Fb%20c");
    EXPECT_EQ(RecordLocator::grokFolder("a-._~é1"), "a-._~é1");
    // A lone 0xFF byte is not valid UTF-8, so it is escaped, while the well-formed é above passes
    // through.
    EXPECT_EQ(RecordLocator::grokFolder(std::string("\xff", 1)), "%FF");
}

TEST(RecordLocator, SessionIdentifiersThatCannotBePaths) {
    // Two dots in a row are refused even inside a word, as in "a..b"; the single dot in
    // "0f3e-AB_c.1" is accepted.
    for (const char* id : {"", "..", "a/b", "../x", "a..b", "a b", "x\n"})
        EXPECT_FALSE(RecordLocator::isSafeSessionID(id)) << id;
    for (const char* id : {"0f3e-AB_c.1", "abc"})
        EXPECT_TRUE(RecordLocator::isSafeSessionID(id)) << id;

    test::TempFolder home;
    home.write(".claude/secret.jsonl", claudeLine);
    home.write(".claude/projects/-w/x.jsonl", claudeLine);
    RecordLocator locator(home.path());
    EXPECT_FALSE(locator.claudePath("../secret", "/w"));
    EXPECT_FALSE(locator.locate(AgentKind::claude, std::string("../../.claude/secret"), "/w"));
    // An ordinary identifier resolves in the same tree, so the lookup itself works there.
    EXPECT_TRUE(locator.claudePath("x", "/w"));
    // A working directory of ".." cannot lead out of the sessions folder either.
    home.write(".grok/s1/chat_history.jsonl", "");
    // Dots are not escaped, so the folder name would stay ".." and sessions/../s1 would reach the
    // history file just written in .grok/s1.
    EXPECT_FALSE(locator.grokDirectory("s1", ".."));

    EXPECT_TRUE(pathLiesInside("/h/.claude/projects/a/b.jsonl", "/h/.claude/projects"));
    EXPECT_FALSE(pathLiesInside("/h/.claude/projects/../b.jsonl", "/h/.claude/projects"));
    // The folder does not count as inside itself.
    EXPECT_FALSE(pathLiesInside("/h/.claude/projects", "/h/.claude/projects"));
    // A bare prefix comparison would accept this sibling; the match has to end at a path
    // separator.
    EXPECT_FALSE(pathLiesInside("/h/.claude/projectsX/a", "/h/.claude/projects"));
}

TEST(RecordLocator, ClaudeRecordsAreFoundByFolderThenByScan) {
    test::TempFolder home;
    RecordLocator locator(home.path());
    std::int64_t before = scans();
    EXPECT_FALSE(locator.claudePath("s1", "/work/app"));
    EXPECT_EQ(scans(), before + 1); // a missing projects folder still counts a scan

    std::string expected = home.write(".claude/projects/-work-app/s1.jsonl", claudeLine);
    before = scans();
    EXPECT_EQ(locator.claudePath("s1", "/work/app"), expected);
    // The folder named after the working directory held s1, so no scan was needed.
    EXPECT_EQ(scans(), before);

    std::string moved = home.write(".claude/projects/-elsewhere/s2.jsonl", claudeLine);
    // The folder -work-app exists but has no s2, so the scan has to find it under -elsewhere.
    EXPECT_EQ(locator.claudePath("s2", "/work/app"), moved);
    EXPECT_EQ(scans(), before + 1);
    EXPECT_EQ(locator.claudePath("s2", "/work/app"), moved);
    EXPECT_EQ(scans(), before + 1); // remembered
    std::filesystem::remove(moved);
    // A remembered path is not returned once its file is gone: the locator scans again, which
    // brings the count to two, and finds nothing.
    EXPECT_FALSE(locator.claudePath("s2", "/work/app"));
    EXPECT_EQ(scans(), before + 2);

    // No session identifier: nothing is looked at.
    before = scans();
    EXPECT_FALSE(locator.locate(AgentKind::claude, std::nullopt, "/work/app"));
    EXPECT_FALSE(locator.locate(AgentKind::claude, std::string(""), "/work/app"));
    EXPECT_EQ(scans(), before);

    std::optional<RecordLocator::Record> record =
        locator.locate(AgentKind::claude, std::string("s1"), "/work/app");
    ASSERT_TRUE(record);
    EXPECT_EQ(locator.read(*record).lastAssistantMessage, "hi");
}

TEST(RecordLocator, GrokDirectoriesNeedTheirChatHistory) {
    test::TempFolder home;
    RecordLocator locator(home.path());
    std::filesystem::create_directories(home.path() + "/.grok/sessions/%2Fw/g1");
    EXPECT_FALSE(locator.grokDirectory("g1", "/w"));
    home.write(".grok/sessions/%2Fw/g1/chat_history.jsonl", R"({"type":"assistant","content":"yo"})"
                                                            "\n");
    EXPECT_EQ(locator.grokDirectory("g1", "/w"), home.path() + "/.grok/sessions/%2Fw/g1");
    // The session is found although the folder for /other does not exist, so the working directory
    // is a first guess and not a condition.
    EXPECT_EQ(locator.grokDirectory("g1", "/other"), home.path() + "/.grok/sessions/%2Fw/g1");
    std::optional<RecordLocator::Record> record =
        locator.locate(AgentKind::grok, std::string("g1"), "/w");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, RecordLocator::Record::Kind::grok);
    EXPECT_EQ(locator.read(*record).lastAssistantMessage, "yo");
}

TEST(RecordLocator, KindsWithoutRecordsAndExtensions) {
    test::TempFolder home;
    RecordLocator bare(home.path());
    for (AgentKind kind : {AgentKind::agy, AgentKind::gemini, AgentKind::opencode, AgentKind::other,
                           AgentKind::codex, AgentKind::pi})
        EXPECT_FALSE(bare.locate(kind, std::string("s"), "/w"));

    // Answers for codex from the working directory alone and notes how many agents it was told of,
    // which shows what the locator passes on.
    struct Fake : RecordLocator::Extension {
        std::size_t noted = 0;
        std::optional<RecordLocator::Record> locate(AgentKind kind,
                                                    const std::optional<std::string>&,
                                                    const std::string& cwd,
                                                    const std::optional<std::string>&) override {
            if (kind != AgentKind::codex)
                return std::nullopt;
            return RecordLocator::Record{RecordLocator::Record::Kind::codex, cwd + "/c.jsonl"};
        }
        void noteAgents(const std::vector<PanexAgent>& agents) override { noted = agents.size(); }
    };
    auto fake = std::make_shared<Fake>();
    RecordLocator locator(home.path(), fake);
    // A missing session identifier still reaches the extension for this kind, whereas for Claude
    // it ends the lookup.
    EXPECT_EQ(locator.locate(AgentKind::codex, std::nullopt, "/w"),
              (RecordLocator::Record{RecordLocator::Record::Kind::codex, "/w/c.jsonl"}));
    locator.noteAgents(std::vector<PanexAgent>(2));
    EXPECT_EQ(fake->noted, 2u);
}

TEST(RecordLocator, DefaultHomeFollowsTheEnvironment) {
    {
        ScopedEnv env("TOLVAN_RECORDS_HOME", "/records/home");
        EXPECT_EQ(RecordLocator::defaultHome(), "/records/home");
    }
    // An empty variable counts as unset, so HOME decides.
    ScopedEnv empty("TOLVAN_RECORDS_HOME", "");
    ScopedEnv home("HOME", "/the/home");
    EXPECT_EQ(RecordLocator::defaultHome(), "/the/home");
}
