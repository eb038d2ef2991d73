/*
 * Exercises AgentSwap from preparation through confirmation, cancellation and recovery without a
 * real multiplexer or agent. The fixture wires the swap's callbacks to one scripted pane: requests
 * change the pane's agent, and the swap's agent listing reads that same agent back, so both views
 * agree. Tests first prepare a swap, then bend the pane's script or the saved state, and finally
 * confirm, cancel or ask for status. Results are checked in three places: the returned JSON or
 * error text, the swap.json read back from disk, and the pane's log of requests.
 */
#include <gtest/gtest.h>

#include "CommandFixtures.hpp"
#include "core/commands/AgentSwap.hpp"
#include "panexkit/PanexError.hpp"
#include "platform/Files.hpp"

#include <deque>

namespace tolvan {
namespace {

using testing::modeOf;
using testing::TempFolder;
using Phase = AgentSwap::Preparation::Phase;
using Case = panex::AgentStatus::Case;

// Defaults describe an agent that is ready to be swapped: idle and interactive. An empty session
// stands for an agent that is running but has not reported its identity.
PanexAgent agentIn(const std::string& pane, const std::string& kind,
                   std::optional<std::string> session, Case status = Case::idle) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "ws1";
    agent.tabID = "t1";
    agent.agent = kind;
    agent.status = status;
    agent.cwd = "/work/project";
    agent.sessionID = std::move(session);
    agent.interactiveReady = true;
    return agent;
}

/// One pane of a stand-in multiplexer, scripted per test.
struct FakePane {
    // Empty means the agent has exited and the shell is back in the foreground; a ctrl+c or a
    // successful start changes it.
    std::optional<PanexAgent> agent;
    std::vector<std::string> manifests{"claude", "codex"};
    int ctrlCToExit = 1;                 // the agent exits after this many ctrl+c; 0: never
    // Taken from the front, one per call; once the queue is empty, starts succeed.
    std::deque<std::string> startErrors; // codes thrown by successive "agent.start" calls
    bool targetReportsSession = true;
    bool promptFails = false;
    int ctrlC = 0;
    std::vector<std::string> methods;
    std::vector<JSON> starts;
    std::string prompt;

    // The name is logged before any branch runs, so requests that end in an error are in the log
    // too.
    JSON request(panex::PanexMethod method, const JSON::Object& params) {
        std::string name(panex::rawValue(method));
        methods.push_back(name);
        if (name == "server.agent_manifests") {
            JSON::Array list;
            for (const std::string& kind : manifests)
                list.push_back(JSON::object({{"agent", kind}}));
            return JSON::object({{"manifests", list}});
        }
        if (name == "pane.send_keys") {
            // The count rises before the comparison, so 1 means the first press ends the agent,
            // while 0 can't match because the first value compared is 1.
            if (++ctrlC == ctrlCToExit)
                agent.reset();
            return JSON::Object{};
        }
        if (name == "pane.process_info") {
            // A live agent is shown as a foreground group (20) that differs from the shell's pid
            // (10). After the exit both are 10, which is how a caller can tell that the shell has
            // the terminal again.
            if (agent)
                return JSON::object(
                    {{"process_info",
                      JSON::object(
                          {{"shell_pid", 10},
                           {"foreground_process_group_id", 20},
                           {"foreground_processes",
                            JSON::array({JSON::object({{"pid", 20}, {"name", "claude"}})})}})}});
            return JSON::object(
                {{"process_info",
                  JSON::object({{"shell_pid", 10},
                                {"foreground_process_group_id", 10},
                                {"foreground_processes",
                                 JSON::array({JSON::object({{"pid", 10}, {"name", "-zsh"}})})}})}});
        }
        if (name == "pane.release_agent")
            return JSON::Object{};
        if (name == "agent.start") {
            // Recorded before the error queue is consulted, so failed attempts count as starts:
            // nine queued errors and one success give ten entries.
            starts.push_back(JSON(params));
            if (!startErrors.empty()) {
                std::string code = startErrors.front();
                startErrors.pop_front();
                throw panex::PanexError(code, "cannot start");
            }
            const std::string& kind = *params.find("kind")->asString();
            // Arguments mean a resume. The session id is the second one in both forms used here,
            // "--resume S1" and "resume C1", so the restarted agent reports the session it was
            // asked for. Without arguments the agent gets the new session T1, or none if the test
            // withholds it.
            if (params.contains("args"))
                agent = agentIn("w1", kind, *params.find("args")->asArray()->at(1).asString());
            else
                agent =
                    agentIn("w1", kind,
                            targetReportsSession ? std::optional<std::string>("T1") : std::nullopt);
            return JSON::Object{};
        }
        if (name == "agent.prompt") {
            // Throws before the text is stored, so an undelivered prompt leaves the field empty.
            if (promptFails)
                throw panex::PanexError("timeout", "no answer");
            prompt = *params.find("text")->asString();
            return JSON::Object{};
        }
        // A method that isn't scripted fails loudly, so a new request made by the swap must be
        // added above before these tests can pass.
        throw panex::PanexError("unknown_method", name);
    }
};

struct SwapTest : ::testing::Test {
    TempFolder folder;
    FakePane pane;
    // Built from the temporary folder, so it must stay declared after it: members are initialised
    // in declaration order.
    std::string record = folder.file("records/session-1.jsonl");
    AgentSwap swap;
    int pauses = 0;

    void SetUp() override {
        createDirectories(folder.file("records"), 0700);
        writeFileAtomically(record, "{\"type\":\"user\"}\n", 0600);
        // Preparation compares the agent it is given with the one in the pane, so the tests share
        // session S1.
        pane.agent = agentIn("w1", "claude", "S1");
        // The callbacks look at the pane when they are called, so a test can change its script at
        // any time after this.
        swap.request = [this](panex::PanexMethod m, const JSON::Object& p) {
            return pane.request(m, p);
        };
        swap.agents = [this] {
            std::vector<PanexAgent> list;
            if (pane.agent)
                list.push_back(*pane.agent);
            return list;
        };
        // Counts instead of sleeping, so retries and polling cost no real time.
        swap.pause = [this] { ++pauses; };
        swap.directory = folder.file("data/handoffs");
    }

    // Needs an agent in the pane, since it is dereferenced here.
    AgentSwap::Preparation prepared() {
        JSON json = swap.prepare(*pane.agent, "codex", record, Transcript{});
        return AgentSwap::Preparation::decode(json);
    }

    // Reads the file again, so it shows what a later process would find and not what the swap
    // holds in memory.
    AgentSwap::Preparation stored(const AgentSwap::Preparation& p) {
        return AgentSwap::Preparation::decode(JSON::parse(readFile(p.folder + "/swap.json")));
    }

    // Returns a marker text when nothing is thrown, so a missing failure shows up as a readable
    // mismatch in the comparison.
    std::string failureOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "<no failure>";
    }
};

TEST_F(SwapTest, PreparationChecksComeFirst) {
    // A copy, so the launchPending change made to the pane further down does not reach it; that
    // refusal has to come from looking at the live pane.
    PanexAgent claude = *pane.agent;
    EXPECT_EQ(failureOf([&] { swap.prepare(claude, "claude", record, {}); }),
              "Choose a different agent: Claude or Codex");
    EXPECT_EQ(failureOf([&] { swap.prepare(claude, "grok", record, {}); }),
              "Choose a different agent: Claude or Codex");
    pane.manifests = {"claude"};
    EXPECT_EQ(failureOf([&] { swap.prepare(claude, "codex", record, {}); }),
              "codex is not available on this machine");
    pane.manifests = {"claude", "codex"};
    EXPECT_EQ(failureOf([&] { swap.prepare(claude, "codex", record + ".missing", {}); }),
              "The conversation record is not available yet; the current agent is still running");
    // This agent also differs from the one in the pane, yet the message is about resuming: whether
    // the source can be resumed is checked before the pane is compared. The "-x" case below shows
    // the same order for an unusable session id.
    EXPECT_EQ(failureOf([&] { swap.prepare(agentIn("w1", "grok", "G"), "codex", record, {}); }),
              "Grok cannot be resumed exactly by this Tolvan build");
    EXPECT_EQ(failureOf([&] { swap.prepare(agentIn("w1", "claude", "-x"), "codex", record, {}); }),
              "The current agent has no exact session to resume");
    EXPECT_EQ(failureOf([&] { swap.prepare(agentIn("w1", "claude", "S0"), "codex", record, {}); }),
              "The pane's agent changed; choose Swap to Agent again");
    pane.agent->launchPending = true;
    EXPECT_EQ(failureOf([&] { swap.prepare(claude, "codex", record, {}); }),
              "Wait for the current agent to finish starting before preparing the swap");
    // Refused preparations leave nothing on disk, not even the parent folder.
    EXPECT_FALSE(fileExists(swap.directory));
}

TEST_F(SwapTest, APreparationIsAPrivateFolderOfThreeFiles) {
    AgentSwap::Preparation p = prepared();
    EXPECT_EQ(p.folder, swap.directory + "/" + p.id);
    EXPECT_EQ(modeOf(p.folder), 0700u);
    for (const char* name : {"session.jsonl", "context.json", "swap.json"})
        EXPECT_EQ(modeOf(p.folder + "/" + name), 0600u) << name;
    EXPECT_EQ(readFile(p.record), readFile(record));
    EXPECT_EQ(p.phase, Phase::prepared);
    EXPECT_EQ(p.source.resumeArgs, (std::vector<std::string>{"--resume", "S1"}));
    EXPECT_EQ(p.evidence,
              std::vector<std::string>{"Prepared while claude was still running in w1"});
    std::string text = readFile(p.folder + "/swap.json");
    // Optional fields without a value are left out of the file, not written as null.
    EXPECT_EQ(text.find("\"target\""), std::string::npos);
    EXPECT_EQ(text.find("recoveryAction"), std::string::npos);
    EXPECT_NE(text.find("\"context\":\"" + p.context + "\""), std::string::npos);
    EXPECT_EQ(text, JSON::parse(text).serialized()); // written sorted, slashes bare
    EXPECT_EQ(AgentSwap::resumeArgs("codex", "C1", "Codex"),
              (std::vector<std::string>{"resume", "C1"}));
}

TEST_F(SwapTest, APreparationIsNamedOnlyByItsIdentifier) {
    AgentSwap::Preparation p = prepared();
    EXPECT_EQ(swap.swapFile(p.folder), p.folder + "/swap.json");
    EXPECT_EQ(swap.swapFile(p.folder + "/swap.json"), p.folder + "/swap.json");
    // A path elsewhere selects only the identifier; the file read is always inside the folder.
    EXPECT_EQ(swap.swapFile("/elsewhere/" + p.id), p.folder + "/swap.json");
    EXPECT_EQ(swap.swapFile(p.id), p.folder + "/swap.json");
    // None of these ends in the identifier of an existing preparation, with or without a trailing
    // swap.json.
    for (std::string bad : {std::string("/etc/passwd"), p.folder + "/../..", std::string(".."),
                            std::string("/tmp/x/swap.json")})
        EXPECT_EQ(failureOf([&] { swap.swapFile(bad); }), "Unknown swap preparation") << bad;
}

TEST_F(SwapTest, CancelOnlyEndsAPreparedSwap) {
    AgentSwap::Preparation p = prepared();
    AgentSwap::Preparation cancelled = AgentSwap::Preparation::decode(swap.cancel(p.folder));
    EXPECT_EQ(cancelled.phase, Phase::canceled);
    EXPECT_EQ(cancelled.evidence.back(),
              "Canceled before confirmation; source was not interrupted");
    // A second cancel returns an equal preparation, so it adds no further evidence line.
    EXPECT_EQ(AgentSwap::Preparation::decode(swap.cancel(p.folder)), cancelled);
    EXPECT_EQ(stored(p), cancelled);
}

TEST_F(SwapTest, ASuccessfulSwapHandsOffToTheNewAgent) {
    AgentSwap::Preparation p = prepared();
    JSON result = swap.confirm(p.folder + "/swap.json");
    EXPECT_EQ(result, JSON::object({{"message", "Swapped to Codex with saved context"},
                                    {"context", p.context},
                                    {"record", p.record},
                                    {"preparation", p.folder}}));
    AgentSwap::Preparation done = stored(p);
    EXPECT_EQ(done.phase, Phase::confirmed);
    // The order matters: each "Committed" entry comes before the step it announces, so an
    // interrupted swap shows how far it may have got.
    EXPECT_EQ(done.evidence,
              (std::vector<std::string>{
                  "Prepared while claude was still running in w1",
                  "Committed confirmation before stopping claude",
                  "Original source exited before target start",
                  "Committed target start before launching codex",
                  "Verified target identity codex/T1 before readiness",
                  "Committed handoff prompt attempt after verifying target readiness",
                  "Handoff delivered to codex; source was not restarted"}));
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ(pane.prompt.rfind("Continue this conversation after a user-requested switch from "
                                "Claude Code to Codex.\nWorking folder: /work/project\n",
                                0),
              0u);
    // The start carried no arguments; the claim was released for the old kind.
    ASSERT_EQ(pane.starts.size(), 1u);
    EXPECT_FALSE(pane.starts[0].member("args"));
    // A confirmed swap comes back unchanged and sends nothing.
    std::size_t sent = pane.methods.size();
    EXPECT_EQ(AgentSwap::Preparation::decode(swap.confirm(p.folder)), done);
    EXPECT_EQ(pane.methods.size(), sent);
}

TEST_F(SwapTest, ConfirmationChecksLeaveTheSwapPrepared) {
    AgentSwap::Preparation p = prepared();
    pane.agent->status = Case::working;
    EXPECT_EQ(failureOf([&] { swap.confirm(p.folder); }),
              "Wait for Claude Code to be idle before confirming the swap. Conversation saved at " +
                  p.folder);
    // Idle again, so the next refusal can only come from the changed record.
    pane.agent->status = Case::idle;
    writeFileAtomically(record, "{\"type\":\"user\"}\n{\"type\":\"assistant\"}\n", 0600);
    EXPECT_EQ(failureOf([&] { swap.confirm(p.folder); }),
              "The conversation changed after preparation; prepare the swap again. Conversation "
              "saved at " +
                  p.folder);
    EXPECT_EQ(stored(p).phase, Phase::prepared);
}

TEST_F(SwapTest, AnAgentThatNeverExitsGetsThreeInterrupts) {
    AgentSwap::Preparation p = prepared();
    // The agent survives every interrupt, so confirmation has to give up by itself.
    pane.ctrlCToExit = 0;
    EXPECT_EQ(failureOf([&] { swap.confirm(p.folder); }),
              "The current agent did not exit. End it in the terminal and try again. "
              "Conversation saved at " +
                  p.folder);
    EXPECT_EQ(pane.ctrlC, 3);
    EXPECT_EQ(stored(p).phase, Phase::stoppingSource);
    // Status while the old session still runs puts it back to prepared.
    EXPECT_EQ(AgentSwap::Preparation::decode(swap.status(p.folder)).phase, Phase::prepared);
}

TEST_F(SwapTest, RetryableStartErrorsAreRetriedUpToTenAttempts) {
    AgentSwap::Preparation p = prepared();
    // Nine refusals use up attempts one to nine, and the tenth succeeds.
    pane.startErrors = std::deque<std::string>(9, "agent_pane_busy");
    swap.confirm(p.folder);
    EXPECT_EQ(stored(p).phase, Phase::confirmed);
    EXPECT_EQ(pane.starts.size(), 10u);
}

TEST_F(SwapTest, AFailedStartRestoresTheExactSource) {
    AgentSwap::Preparation p = prepared();
    // Unlike agent_pane_busy, this code is not retried: the two starts below are the single codex
    // attempt and the resumed claude.
    pane.startErrors = {"boom"};
    EXPECT_EQ(failureOf([&] { swap.confirm(p.folder); }),
              "codex did not start (panex boom: cannot start); source was restored. Conversation "
              "saved at " +
                  p.folder);
    AgentSwap::Preparation restored = stored(p);
    EXPECT_EQ(restored.phase, Phase::sourceRestored);
    ASSERT_EQ(pane.starts.size(), 2u);
    EXPECT_EQ(pane.starts[1].member("args")->serialized(), R"(["--resume","S1"])");
    EXPECT_EQ(restored.evidence.back(),
              "Source session was resumed and verified before any handoff prompt");
}

TEST_F(SwapTest, ATargetWithoutIdentityIsLeftToTheUser) {
    AgentSwap::Preparation p = prepared();
    // The target starts but reports no session, so its identity can't be verified. The old agent
    // is not resumed over a process that may be running; the user gets the instructions instead.
    pane.targetReportsSession = false;
    std::string failure = failureOf([&] { swap.confirm(p.folder); });
    EXPECT_EQ(failure.rfind("Recovery Required: Open pane w1, verify the current process "
                            "manually, then resume claude with: --resume S1",
                            0),
              0u)
        << failure;
    EXPECT_EQ(stored(p).phase, Phase::recoveryRequired);
}

TEST_F(SwapTest, AnInterruptedHandoffIsNeverRestarted) {
    AgentSwap::Preparation p = prepared();
    // Writes by hand the state left when a swap stops after committing to the prompt but before
    // recording its outcome.
    p.phase = Phase::sendingPrompt;
    p.target = AgentSwap::Preparation::Target{"w1", "codex", "T9", true};
    swap.save(p, p.folder + "/swap.json");
    // The pane still shows claude with S1, yet the swap does not return to prepared as it does
    // from stoppingSource: the prompt may already have been delivered.
    AgentSwap::Preparation after = AgentSwap::Preparation::decode(swap.status(p.folder));
    EXPECT_EQ(after.phase, Phase::recoveryRequired);
    EXPECT_EQ(after.recoveryAction->rfind("Inspect pane w1. Handoff prompt delivery is unknown", 0),
              0u);
    EXPECT_TRUE(pane.starts.empty());
    EXPECT_TRUE(pane.prompt.empty());
}

TEST_F(SwapTest, AFailedHandoffPromptAsksTheUser) {
    AgentSwap::Preparation p = prepared();
    // Here the target has started and been verified, and only the prompt fails. A failed start
    // restores the source, but a failure this late goes to the user.
    pane.promptFails = true;
    std::string failure = failureOf([&] { swap.confirm(p.folder); });
    EXPECT_EQ(
        failure.rfind("Recovery Required: Inspect pane w1; if the handoff prompt is absent", 0), 0u)
        << failure;
    EXPECT_EQ(stored(p).phase, Phase::recoveryRequired);
    EXPECT_EQ(pane.starts.size(), 1u); // the old agent is not restarted
}

} // namespace
} // namespace tolvan
