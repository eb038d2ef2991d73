// Finding Codex session records, the record plugin and its sessions, and the status line read
// from a record's tail.

#include "core/plugins/codex/CodexAgentExtension.hpp"
#include "core/plugins/codex/CodexRecordIndex.hpp"
#include "core/plugins/codex/CodexRecordPlugin.hpp"
#include "core/plugins/codex/CodexStatusTail.hpp"

#include "TempFolder.hpp"

#include "agentkit/PerfCounters.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace tolvan;
using tolvan::testing::TempFolder;

namespace {

// The three identifiers have the same length and differ only in their last character, so a lookup
// that compared just a prefix would mix them up. idC never gets a file: it stands for a session
// that is reported but has no record.
const std::string idA = "0199a000-0000-7000-8000-00000000000a";
const std::string idB = "0199a000-0000-7000-8000-00000000000b";
const std::string idC = "0199a000-0000-7000-8000-00000000000c";

// Builds the first line of a session file, with its line feed. The extra text goes in raw after
// the folder's closing quote, so it must start with a comma and continue the payload object, as in
// ,"thread_source":"subagent". The folder is not escaped either: a quote or backslash in it would
// break the JSON.
std::string meta(const std::string& cwd, const std::string& extra = "") {
    return R"({"type":"session_meta","payload":{"cwd":")" + cwd + "\"" + extra + "}}\n";
}

/// A clock the test moves by hand.
struct ManualClock {
    // A fixed start instead of the real time, so the checks on the rebuild interval do not depend
    // on how fast the test runs.
    Date now = Date(std::chrono::seconds(1'800'000'000));
    CodexRecordIndex::Clock clock() {
        // The function holds a pointer to this object, so a later change of now is seen by the
        // next call. The clock must therefore outlive the index and stay where it is; the tests
        // declare it before the index, which makes it the last of the two to be destroyed.
        return [this] { return now; };
    }
};

// A null session stands for a pane that has not reported one, which leaves the folder and the
// title as the only things to match by.
AgentRecordContext codex(std::optional<std::string> session, std::string cwd,
                         std::optional<std::string> title = std::nullopt) {
    return AgentRecordContext{"codex", std::move(session), std::move(cwd), std::move(title)};
}

} // namespace

TEST(CodexRecordIndex, ThreadNameOfATitle) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> name;
    };
    // The name is what stands before the last " | ", so "a | b | web" gives "a | b". An "Action
    // Required" part in front is dropped first, which leaves "web" alone in the fifth case: no
    // separator remains, so there is no name. A name made of spaces counts as none.
    std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"just a title", std::nullopt},
        {"fix bug | web", "fix bug"},
        {"[ ! ] Action Required | fix bug | web", "fix bug"},
        {"[ . ] Action Required | web", std::nullopt},
        {"a | b | web", "a | b"},
        {"   | web", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodexRecordIndex::codexThreadName(c.title), c.name) << c.title.value_or("-");
}

TEST(CodexRecordIndex, ReportedSessionsAreFoundByIdentifierAtMostOnceEveryFiveSeconds) {
    TempFolder home;
    ManualClock clock;
    CodexRecordIndex index(home.path(), clock.clock());
    std::string a = home.write(
        ".codex/sessions/2026/01/01/rollout-2026-01-01T10-00-00-" + idA + ".jsonl", meta("/w"));
    // The last 36 characters before the extension are a hyphen and idA without its leading 0. The
    // file must not be taken for idA's.
    home.write(".codex/sessions/short-" + idA.substr(1) + ".jsonl", meta("/w"));
    EXPECT_EQ(index.locate(codex(idA, "/w")), a);
    // The identifier has a record here, but the index answers for codex panes only.
    EXPECT_FALSE(index.locate(AgentRecordContext{"claude", idA, "/w", std::nullopt}));

    // A session that appears after a rebuild waits for the next one, more than 5 s later.
    std::string b = home.write(".codex/sessions/x-" + idB + ".jsonl", meta("/w"));
    EXPECT_FALSE(index.path(idB));
    // Exactly five seconds after the rebuild is still too early. The extra millisecond below is
    // what lets the next rebuild happen, so the comparison is strict.
    clock.now += std::chrono::seconds(5);
    EXPECT_FALSE(index.path(idB));
    clock.now += std::chrono::milliseconds(1);
    EXPECT_EQ(index.path(idB), b);

    // A cached path whose file went is not given out; a reported session never falls back to
    // matching by folder and title.
    std::filesystem::remove(a);
    // The clock has not moved since idB was found, so no rebuild is due and the entry for idA is
    // still cached. The lookup itself has to notice that the file is gone.
    EXPECT_FALSE(index.path(idA));
    EXPECT_FALSE(index.locate(codex(idC, "/w", "t | w")));
}

TEST(CodexRecordIndex, UnreportedPanesMatchByFolderAndThreadNameWithoutClaimingTwice) {
    TempFolder home;
    ManualClock clock;
    CodexRecordIndex index(home.path(), clock.clock());
    std::string work = home.path() + "/work";
    std::filesystem::create_directories(work);
    std::string a = home.write(".codex/sessions/r-" + idA + ".jsonl", meta(work));
    // Same folder and, in the index file below, same thread name as idA. If this session counted,
    // the title would fit two sessions; the match on idA below shows that subagent sessions are
    // left out.
    home.write(".codex/sessions/r-" + idB + ".jsonl", meta(work, R"(,"thread_source":"subagent")"));
    // Thread names come from this separate file and are tied to the session files by identifier.
    // The line that is not JSON must not cost the index the idA entry.
    home.write(".codex/session_index.jsonl", R"({"id":")" + idA + R"(","thread_name":"fix bug"})" +
                                                 "\nnot json\n" + R"({"id":")" + idB +
                                                 R"(","thread_name":"fix bug"})" + "\n");

    EXPECT_EQ(index.locate(codex(std::nullopt, work, "fix bug | work")), a);
    // Without a " | " the title yields no thread name, so the folder alone is not enough for a
    // match even though only one session qualifies there.
    EXPECT_FALSE(index.locate(codex(std::nullopt, work, "fix bug")));
    EXPECT_FALSE(index.locate(codex(std::nullopt, work, "other | work")));

    // Two panes in the folder showing the same thread: neither gets it.
    index.noteAgents({codex(std::nullopt, work, "fix bug | work"),
                      codex(std::nullopt, work, "[ ! ] Action Required | fix bug | work")});
    // The second pane's title loses its "Action Required" part and comes down to "fix bug" as
    // well, so both panes claim idA. Nothing tells which one owns it, and no record is better than
    // the wrong one.
    EXPECT_FALSE(index.locate(codex(std::nullopt, work, "fix bug | work")));

    // A session another pane reported is never handed to an unreported pane.
    index.noteAgents({codex(idA, work), codex(std::nullopt, work, "fix bug | work")});
    // The reporting pane has no title here, so its claim rests on the identifier alone.
    EXPECT_FALSE(index.locate(codex(std::nullopt, work, "fix bug | work")));
}

TEST(CodexRecordIndex, LinkedWorktreeMatchesTheMainTreesSession) {
    TempFolder home;
    ManualClock clock;
    CodexRecordIndex index(home.path(), clock.clock());
    std::string main = home.path() + "/repo";
    std::string linked = home.path() + "/linked";
    // Builds by hand the layout git uses for a linked worktree, so the test needs no git program.
    std::filesystem::create_directories(main + "/.git/worktrees/linked");
    std::filesystem::create_directories(linked);
    // This path is relative to the folder that holds the file: two levels up from
    // repo/.git/worktrees/linked is repo/.git, the repository both trees share.
    home.write("repo/.git/worktrees/linked/commondir", "../..\n");
    // In a linked worktree .git is a file, not a folder. It leads to the worktree's own folder in
    // the main tree, and the commondir file there leads on to the shared repository.
    home.write("linked/.git", "gitdir: " + main + "/.git/worktrees/linked\n");
    EXPECT_EQ(CodexRecordIndex::gitRepository(linked), CodexRecordIndex::gitRepository(main));
    // Two empty results would also compare equal above, so this check is what gives that
    // comparison its meaning.
    ASSERT_TRUE(CodexRecordIndex::gitRepository(main));

    std::string a = home.write(".codex/sessions/r-" + idA + ".jsonl", meta(main));
    home.write(".codex/session_index.jsonl", R"({"id":")" + idA +
                                                 R"(","thread_name":"t"})"
                                                 "\n");
    // The session was recorded in the main tree and the pane sits in the linked one. Their folders
    // differ, so the match must come from the shared repository, together with the thread name
    // "t".
    EXPECT_EQ(index.locate(codex(std::nullopt, linked, "t | linked")), a);

    index.noteAgents({codex(std::nullopt, main, "t | repo"), codex(std::nullopt, linked, "t | l")});
    // Claims are counted across the trees of one repository too: a pane in the main tree shows
    // thread "t" as well, so the session goes to neither.
    EXPECT_FALSE(index.locate(codex(std::nullopt, linked, "t | linked")));
}

TEST(CodexRecordPlugin, LocatesOpensAndTellsCurrentSessions) {
    TempFolder home;
    std::string path = home.write(".codex/sessions/r-" + idA + ".jsonl",
                                  meta("/w") + R"({"type":"event_msg","payload":)"
                                               R"({"type":"user_message","message":"hi"}})"
                                               "\n");
    CodexRecordPlugin plugin(home.path());
    EXPECT_EQ(plugin.agentName(), "codex");
    std::optional<AgentRecordLocation> location = plugin.locate(codex(idA, "/w"));
    ASSERT_TRUE(location);
    EXPECT_EQ(location->watchedPath, path);
    EXPECT_FALSE(plugin.locate(codex(idB, "/w")));

    std::shared_ptr<AgentRecordSession> one = plugin.makeSession(*location);
    std::shared_ptr<AgentRecordSession> two = plugin.makeSession(*location);
    AgentRecordReading first = one->read();
    ASSERT_EQ(first.transcript.entries.size(), 1u);
    // Both sessions read the same unchanged file, yet their generations differ: a generation
    // belongs to the session object, so a reading from one cannot pass for a continuation of the
    // other.
    EXPECT_NE(first.generation, two->read().generation);

    // The answer is true only when the pane reports a session other than the one passed. A pane
    // that reports nothing gives no reason to think that the old session was replaced.
    EXPECT_FALSE(plugin.isCurrent(codex(std::nullopt, "/w"), "old"));
    EXPECT_FALSE(plugin.isCurrent(codex("old", "/w"), "old"));
    EXPECT_TRUE(plugin.isCurrent(codex("new", "/w"), "old"));

    AgentExtension extension = CodexAgentExtension::make(home.path());
    EXPECT_EQ(extension.agentName, "codex");
    EXPECT_EQ(extension.record->agentName(), "codex");
}

TEST(CodexStatusReading, NewestRecordsWinAndTheFullestLimitIsChosen) {
    // The limits are spliced in as raw JSON, so a case can leave out members. Token use and window
    // size stay the same throughout.
    auto count = [](std::string limits) {
        return JSON::parse(R"({"type":"event_msg","payload":{"type":"token_count","info":)"
                           R"({"last_token_usage":{"total_tokens":1200},"model_context_window":)"
                           R"(4000},"rate_limits":)" +
                           limits + "}}");
    };
    JSON context =
        JSON::parse(R"({"type":"turn_context","payload":{"model":"gpt-5","effort":"high"}})");
    JSON noEffort = JSON::parse(R"({"type":"turn_context","payload":{"model":"gpt-5.1"}})");

    // No records give a default status line, not an error.
    EXPECT_EQ(CodexStatusReading::parse(std::vector<JSON>{}), StatusLine());
    StatusLine s = CodexStatusReading::parse(std::vector<JSON>{
        context, count(R"({"primary":{"used_percent":40,"window_minutes":300,"resets_at":100},)"
                       R"("secondary":{"used_percent":75,"window_minutes":10080}})")});
    EXPECT_EQ(s.model, "gpt-5");
    EXPECT_EQ(s.effort, "high");
    EXPECT_EQ(s.contextUsed, 1200);
    // The secondary limit wins because 75 is more than 40, and the window length below must come
    // from that same limit, not from the primary one.
    EXPECT_EQ(s.limitUsedPercent, 75);
    EXPECT_EQ(s.limitWindowMinutes, 10080);

    StatusLine tie = CodexStatusReading::parse(std::vector<JSON>{
        count(R"({"primary":{"used_percent":50,"window_minutes":300,"resets_at":100},)"
              R"("secondary":{"used_percent":50,"window_minutes":10080}})")});
    // At 50 against 50 the primary limit is kept, along with its own 300 minutes and its own reset
    // time.
    EXPECT_EQ(tie.limitWindowMinutes, 300);
    EXPECT_EQ(tie.limitResetsAt, Date(std::chrono::seconds(100)));

    // A newer count without usable windows clears the limit; a model without effort clears it.
    StatusLine cleared = CodexStatusReading::parse(
        std::vector<JSON>{context, count(R"({"primary":{"used_percent":40}})"), noEffort,
                          count(R"({"primary":{"window_minutes":5}})")});
    // The newest count has a window length but no percentage. The 40 from the older count must not
    // show through, or the status would present an outdated limit as current.
    EXPECT_FALSE(cleared.limitUsedPercent);
    // Model and effort are taken from the same turn context. Keeping "high" from the older one
    // would pair it with gpt-5.1, which was recorded without an effort.
    EXPECT_FALSE(cleared.effort);
    EXPECT_EQ(cleared.model, "gpt-5.1");
}

TEST(CodexStatusTail, ReadsTheTailThenOnlyAppendedLines) {
    TempFolder home;
    std::string path = home.write("s.jsonl", "");
    CodexStatusTail tail;
    // An empty file is not a failure; it just has no status yet.
    EXPECT_FALSE(tail.read(path));

    // A window alone is held but is no status to show.
    home.write(
        "s.jsonl",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"model_context_window":9}}})"
        "\n");
    EXPECT_FALSE(tail.read(path));

    std::string context = R"({"type":"turn_context","payload":{"model":"gpt-5"}})";
    // The counters are shared, and the exact checks below are about the reads that follow. This
    // call must stay after the reads above, which took the file from its start.
    PerfCounters::shared().read(true);
    {
        std::ofstream out(path, std::ios::app);
        // Writes only {"type":"turn_contex with no line feed, as when the file is read while a
        // record is still being written. The reader must keep this half and join it to the rest,
        // not drop it as broken JSON.
        out << context.substr(0, 20);
    }
    EXPECT_FALSE(tail.read(path));
    {
        std::ofstream out(path, std::ios::app);
        out << context.substr(20) << "\n";
    }
    std::optional<StatusLine> status = tail.read(path);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "gpt-5");
    PerfCounters::Table counters = PerfCounters::shared().read(false);
    // One for the half line and one for its remainder. With no "status.read" counted, the file was
    // not read from its start again.
    EXPECT_EQ(counters["status.append"], 2);
    EXPECT_FALSE(counters.contains("status.read"));

    // Rewritten in place with other contents: read whole again.
    home.write("s.jsonl", R"({"type":"turn_context","payload":{"model":"o3","effort":"low"}})"
                          "\n" +
                              std::string(200, ' ') + "\n");
    // The padding makes the new file longer than the old one, so by size alone it would look like
    // an append. The reader has to see that the earlier contents changed.
    EXPECT_EQ(tail.read(path)->model, "o3");
}

TEST(CodexStatusTail, AModelOutsideTheTailComesFromTheWholeFile) {
    TempFolder home;
    std::string text = R"({"type":"turn_context","payload":{"model":"gpt-5"}})"
                       "\n";
    std::string filler = R"({"type":"event_msg","payload":{"type":"other","pad":")" +
                         std::string(1000, 'x') + "\"}}\n";
    // About 580 filler lines push the only model far from the end, while the token count added
    // last stays within the tail.
    while (text.size() < 600 * 1024)
        text += filler;
    text +=
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":5}}}})"
        "\n";
    std::string path = home.write("big.jsonl", text);
    PerfCounters::shared().read(true);
    CodexStatusTail tail;
    std::optional<StatusLine> status = tail.read(path);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "gpt-5");
    // The count comes from the tail and the model from the whole file, and both end up in one
    // status.
    EXPECT_EQ(status->contextUsed, 5);
    // The costly search of the whole file runs once for this read.
    EXPECT_EQ(PerfCounters::shared().read(false)["status.codex_fallback"], 1);
}
