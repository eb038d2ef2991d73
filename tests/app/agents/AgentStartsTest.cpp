// Starting agents, new tasks and the multiplexer's agent panel through a scripted daemon whose
// multiplexer answers as each case needs: the new agent's name among those taken, the pane it
// starts in, a shell that is not ready yet, the exact prompt editor's launch, a first prompt the
// agent cannot take yet, and the sentence each flow ends
// with.

#include "app/ScriptedDaemon.hpp"
#include "app/agents/AgentsController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetPanexCall.hpp"
#include "app/palette/PaletteController.hpp"
#include "core/panex/AgentLaunch.hpp"
#include "panexkit/EventsTestFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace fleetagentstest {

// An empty kind together with the shell flag marks a plain shell, yet the shell keeps the name it
// is given; that is what lets a case check that a shell's name is not counted as taken.
// foregroundCwd stays unset here, so a caller that needs it fills it in afterwards.
PanexAgent pane(const std::string& id, std::optional<std::string> name, bool shell = false) {
    PanexAgent agent;
    agent.paneID = id;
    agent.workspaceID = "w1";
    agent.tabID = "t1";
    agent.agent = shell ? "" : "claude";
    agent.shell = shell;
    agent.name = std::move(name);
    agent.cwd = "/work";
    agent.status = panex::AgentStatus(panex::AgentStatus::Case::idle);
    return agent;
}

/// Agents claude-1 (p1, working in /work/sub) and claude-3 (p2), and a shell pane named codex-1.
MachineSnapshot snapshot() {
    // The names leave a gap on purpose: claude-1 and claude-3 are held by agents, so the next
    // Claude is claude-2, while codex-1 is held only by a shell, so the next Codex is still
    // codex-1. Most sentences expected below rest on these names.
    MachineSnapshot s;
    s.machine = "A";
    s.takenAt = std::chrono::system_clock::now();
    PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = "w1";
    s.workspaces.push_back(workspace);
    s.agents = {pane("p1", "claude-1"), pane("p2", "claude-3"), pane("p9", "codex-1", true)};
    // Only p1 gets a foreground folder that differs from its cwd. A split beside p1 must therefore
    // ask for /work/sub, while one beside p2 or p9 falls back to /work.
    s.agents[0].foregroundCwd = "/work/sub";
    return s;
}

/// What the scripted multiplexer answers: a result, or an error with a code.
struct Answer {
    // Whether this is engaged decides the reply: a value goes out as "result", nullopt as an
    // "error" built from the two strings. A null JSON still counts as a value, so ok(JSON()) is a
    // success with an empty result.
    std::optional<JSON> result;
    std::string code;
    std::string message;
};
Answer ok(JSON result) {
    return {std::move(result), "", ""};
}
Answer refused(std::string code, std::string message) {
    return {std::nullopt, std::move(code), std::move(message)};
}
// The key is the caller's choice because the pane may come back under "pane" or "root_pane". The
// id p7 is in no snapshot the daemon pushes, so a request that names p7 can only have taken it
// from this reply.
Answer newPane(const std::string& key) {
    return ok(JSON::object({{key, JSON::object({{"pane_id", "p7"}})}}));
}

/// A fleet linked to a scripted daemon; `answer` decides each request by its method (the
/// multiplexer's method for pass-through requests) and how often that method was asked before.
struct Rig {
    // Declared first and so destroyed last: the socket and the configuration file live in this
    // folder.
    TempDir dir;
    std::unique_ptr<ScriptedDaemon> daemon;
    // The tests drive this queue themselves with runUntil and runFor, so callbacks queued on it
    // run on the test's own thread and may write to its local variables without a lock.
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    using Script = std::function<Answer(const std::string& method, const JSON& params, int asked)>;
    std::mutex lock;
    Script answer;                                      // lock
    std::vector<std::pair<std::string, JSON>> requests; // lock

    // The handlers and the grant are in place before the daemon starts, and the constructor waits
    // until the machine is connected and holds its snapshot, so a test can select panes at once.
    // The check is an EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit Rig(JSON grant = JSON::object({{"commands", true}})) {
        daemon = std::make_unique<ScriptedDaemon>(dir.path() + "/d.sock");
        daemon->grant = std::move(grant);
        JSON pushed = snapshot().encode();
        daemon->onSubscribe = [pushed](ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(pushed));
        };
        daemon->onRequest = [this](const JSON& request) {
            std::string method(*request.stringMember("method"));
            JSON params = *request.member("params");
            // A pass-through request is unwrapped, so
            // {"method":"panex","params":{"method":"pane.split","params":{…}}} is recorded and
            // answered as pane.split with the inner parameters. Other requests, such as the
            // daemon's own, keep their method and parameters as they came.
            if (method == "panex") {
                method = std::string(*params.stringMember("method"));
                params = *params.member("params");
            }
            int asked = 0;
            Script script;
            {
                // Counting, recording and reading the script happen under one lock, so two
                // requests arriving together cannot get the same count. The count is taken before
                // the request is added: the first agent.start sees asked == 0, the second sees 1.
                std::lock_guard guard(lock);
                for (const auto& [seen, ignored] : requests)
                    asked += seen == method;
                requests.emplace_back(method, params);
                // The script is copied here and called after the lock is released. It may
                // therefore take a lock of its own, and script() and sent() are not held up while
                // it runs.
                script = answer;
            }
            // Until a test sets a script, every request succeeds with a null result. That covers
            // whatever the link asks while the constructor is still connecting.
            Answer a = script ? script(method, params, asked) : ok(JSON());
            if (a.result)
                return JSON::object({{"id", *request.member("id")}, {"result", *a.result}});
            return JSON::object(
                {{"id", *request.member("id")},
                 {"error", JSON::object({{"code", a.code}, {"message", a.message}})}});
        };
        // The temporary stream closes at the end of this statement, so the empty file exists on
        // disk before the configuration is read from it.
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        // A busy shell is asked again after 20 ms, which keeps the retry cases quick: three
        // refusals cost about 0.06 s of pauses. How long it is asked at all is a separate setting,
        // shellWait, which some tests shorten.
        AgentsController::patience(*fleet).retryPause = 0.02;
        fleet->presence.linksOutput = [](const std::string&) {};
        daemon->start();
        fleet->add("A", Endpoint::local(daemon->socket()));
        EXPECT_TRUE(main->runUntil(
            [&] { return fleet->machine("A")->connected() && fleet->machine("A")->snapshot(); },
            10));
    }
    // The daemon's threads use the members below it: they stop before those go.
    ~Rig() {
        fleet.reset();
        daemon.reset();
    }
    /// How the daemon answers from now on (its threads read it under the lock).
    void script(Script next) {
        std::lock_guard guard(lock);
        answer = std::move(next);
    }
    // Returns a copy, so a test can walk the list while the daemon's threads go on adding to it.
    std::vector<std::pair<std::string, JSON>> sent() {
        std::lock_guard guard(lock);
        return requests;
    }
    // Takes no lock itself, because the overload it calls does; std::mutex is not recursive, so
    // locking here as well would deadlock.
    std::vector<JSON> sent(const std::string& method) {
        std::vector<JSON> out;
        for (auto& [seen, params] : sent())
            if (seen == method)
                out.push_back(params);
        return out;
    }
    // On a timeout this records a failure and returns "(none)", so the caller's comparison fails
    // with readable text instead of reading an empty optional.
    std::string wait(std::optional<std::string>& sentence) {
        EXPECT_TRUE(main->runUntil([&] { return sentence.has_value(); }, 20));
        return sentence.value_or("(none)");
    }
};

// Each row runs on a Rig of its own, so the count of earlier requests starts from zero and no
// notice or selection carries over from the row before.
TEST(FleetAgents, StartsBesideAPaneUnderTheFirstFreeNameAndEndsInOneSentence) {
    struct Case {
        std::string label;
        std::string kind;
        std::function<Answer(const std::string&, const JSON&, int)> answer;
        std::string sentence;
        // Refused tries count too: three busy answers and then a success make 4. A 0 means the
        // flow had to end before it reached agent.start, because there was no pane to start in.
        int starts; // how many "agent.start" requests were sent
    };
    // Builds a script whose split always yields p7, leaving a row to decide only what agent.start
    // answers. The number passed on counts agent.start requests alone, as the Rig counts each
    // method separately.
    auto starting = [](std::function<Answer(int)> start) {
        return [start](const std::string& method, const JSON&, int asked) {
            if (method == "pane.split")
                return newPane("pane");
            if (method == "agent.start")
                return start(asked);
            return ok(JSON());
        };
    };
    const std::vector<Case> cases = {
        {"the number between taken names", "claude", starting([](int) { return ok(JSON()); }),
         "Started Claude Code as claude-2", 1},
        {"a shell pane's name does not count", "codex", starting([](int) { return ok(JSON()); }),
         "Started Codex as codex-1", 1},
        {"an unknown kind under its own name", "mystery", starting([](int) { return ok(JSON()); }),
         "Started mystery as mystery-1", 1},
        {"a shell not ready yet is asked again", "claude", starting([](int asked) {
             // Tries 0, 1 and 2 are refused and try 3 succeeds, which gives the 4 requests
             // expected below.
             return asked < 3 ? refused("agent_pane_busy", "shell busy") : ok(JSON());
         }),
         "Started Claude Code as claude-2", 4},
        {"any other refusal ends at once", "codex",
         starting([](int) { return refused("agent_unknown", "no codex here"); }),
         "Codex did not start: no codex here", 1},
        {"a busy shell the daemon passed on as its own text is asked again", "claude",
         starting([](int asked) {
             // Here the code is only "failed" and the real one stands inside the text. The start
             // must behave as if it had received agent_pane_busy directly; reading only the outer
             // code would end it after one try.
             return asked < 3 ? refused("failed", "panex agent_pane_busy: shell busy") : ok(JSON());
         }),
         "Started Claude Code as claude-2", 4},
        {"a refusal passed on as the daemon's text shows the reason alone", "codex",
         starting([](int) { return refused("failed", "panex agent_unknown: no codex here"); }),
         "Codex did not start: no codex here", 1},
        {"the split fails", "claude",
         [](const std::string& method, const JSON&, int) {
             return method == "pane.split" ? refused("pane_not_found", "no pane p1") : ok(JSON());
         },
         "No pane for Claude Code: no pane p1", 0},
        {"the reply names no pane", "claude",
         [](const std::string& method, const JSON&, int) {
             // A successful reply without a pane object is a failure of its own kind: with no id
             // to start in, the flow must stop and say so, not send agent.start without a pane.
             return method == "pane.split" ? ok(JSON::object({{"type", "ok"}})) : ok(JSON());
         },
         "panex opened no pane for Claude Code", 0},
        {"a root pane counts as the new pane", "claude",
         [](const std::string& method, const JSON&, int) {
             return method == "pane.split" ? newPane("root_pane") : ok(JSON());
         },
         "Started Claude Code as claude-2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.script(c.answer);
        std::optional<std::string> sentence;
        // The controller is a temporary, gone before the queue is run in wait(), so a start must
        // carry what it needs itself and not refer back to the controller.
        AgentsController(*rig.fleet)
            .startAgent(c.kind, AgentRef{"A", "p1"},
                        [&](const std::string& text) { sentence = text; });
        EXPECT_EQ(rig.wait(sentence), c.sentence);
        std::vector<JSON> starts = rig.sent("agent.start");
        ASSERT_EQ(static_cast<int>(starts.size()), c.starts);
        if (!starts.empty()) {
            // Every try carries the same request.
            EXPECT_EQ(starts.front(), starts.back());
            EXPECT_EQ(*starts[0].stringMember("pane_id"), "p7");
            EXPECT_EQ(*starts[0].stringMember("kind"), c.kind);
            EXPECT_EQ(starts[0].intMember("timeout_ms"), 30000);
            // The key is missing altogether, not sent as an empty list. Only a start with prompt
            // editor settings carries "args", as a later test shows.
            EXPECT_EQ(starts[0].member("args"), nullptr);
        }
        // This daemon grants no exact prompt editor: its settings are never asked for.
        EXPECT_TRUE(rig.sent("editor.configure").empty());
        // The split opens to the right, unfocused, in the agent's foreground folder.
        JSON split = rig.sent("pane.split").at(0);
        EXPECT_EQ(*split.stringMember("target_pane_id"), "p1");
        EXPECT_EQ(*split.stringMember("direction"), "right");
        EXPECT_EQ(split.member("focus")->asBool(), false);
        EXPECT_EQ(*split.stringMember("cwd"), "/work/sub");
    }
}

// Starting in an existing pane sends no split: the script refuses everything, and still the
// sentence speaks of the start, not of a missing pane. The clock is read before the call, so the
// time measured covers at least the whole 0.3 s of shellWait.
TEST(FleetAgents, AShellThatStaysBusyEndsTheStartAtTheDeadlineTakenAtTheFirstAnswer) {
    Rig rig;
    AgentsController::patience(*rig.fleet).shellWait = 0.3;
    rig.script([](const std::string&, const JSON&, int) {
        return refused("agent_pane_busy", "shell busy");
    });
    std::optional<std::string> sentence;
    auto started = std::chrono::steady_clock::now();
    AgentsController(*rig.fleet)
        .startAgentIn("claude", AgentRef{"A", "p9"},
                      [&](const std::string& text) { sentence = text; });
    EXPECT_EQ(rig.wait(sentence), "Claude Code did not start: shell busy");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // With pauses of 0.02 s, at most about 15 asks fit into 0.3 s. The bound is kept far lower so
    // that a slow machine still passes, while a start that gave up after one retry would not.
    EXPECT_GT(rig.sent("agent.start").size(), 2u);
}

TEST(FleetAgents, TheSelectionDecidesWhereAnAgentStarts) {
    // A selected agent: a split beside it. Only a space: a new tab there, unfocused, and the new
    // pane is shown once a snapshot holds it. Neither: a sentence and no request.
    {
        Rig rig;
        rig.script([](const std::string& method, const JSON&, int) {
            return method == "tab.create" ? newPane("pane") : ok(JSON());
        });
        rig.fleet->openSpace("A", std::string("w1"));
        // Clearing the agent leaves the space as the only selection, which is the case under test.
        // The assertion after it makes sure that the space was not cleared along with the agent.
        rig.fleet->setSelectedAgent(std::nullopt);
        ASSERT_EQ(rig.fleet->selectedSpace(), "w1");
        // Without a callback the closing sentence goes to the fleet's notice, so the wait below
        // watches that.
        AgentsController(*rig.fleet).startAgent("codex");
        ASSERT_TRUE(rig.main->runUntil([&] { return rig.fleet->notice().has_value(); }, 20));
        EXPECT_EQ(*rig.fleet->notice(), "Started Codex as codex-1");
        JSON tab = rig.sent("tab.create").at(0);
        EXPECT_EQ(*tab.stringMember("workspace_id"), "w1");
        EXPECT_EQ(tab.member("focus")->asBool(), false);
        EXPECT_TRUE(rig.sent("pane.split").empty());
        // The daemon pushes its snapshot only on a subscription, so the one that holds p7 is
        // applied by hand. Selecting the new pane has to wait for it: until then the fleet knows
        // of no such pane.
        MachineSnapshot seen = snapshot();
        seen.agents.push_back(pane("p7", "codex-1"));
        rig.fleet->applySnapshot(seen, "A");
        EXPECT_EQ(rig.fleet->selectedAgent(), (AgentRef{"A", "p7"}));
    }
    // A selected pane: the split opens in the folder its agent works in now (its foreground
    // folder when known), a plain shell's folder too.
    for (auto [selected, folder] : std::vector<std::pair<std::string, std::string>>{
             {"p2", "/work"}, {"p1", "/work/sub"}, {"p9", "/work"}}) {
        SCOPED_TRACE(selected);
        Rig rig;
        rig.script([](const std::string& method, const JSON&, int) {
            return method == "pane.split" ? newPane("pane") : ok(JSON());
        });
        rig.fleet->setSelectedAgent(AgentRef{"A", selected});
        AgentsController(*rig.fleet).startAgent("claude");
        ASSERT_TRUE(rig.main->runUntil([&] { return rig.fleet->notice().has_value(); }, 20));
        EXPECT_EQ(*rig.fleet->notice(), "Started Claude Code as claude-2");
        JSON split = rig.sent("pane.split").at(0);
        EXPECT_EQ(*split.stringMember("target_pane_id"), selected);
        ASSERT_NE(split.stringMember("cwd"), nullptr);
        EXPECT_EQ(*split.stringMember("cwd"), folder);

        // The same start again, now with the pane given explicitly and a callback for the
        // sentence. Both forms must choose the same folder, and since the Rig is shared, this
        // split is the second one recorded, hence at(1) below.
        std::optional<std::string> sentence;
        AgentsController(*rig.fleet)
            .startAgent("codex", AgentRef{"A", selected},
                        [&](const std::string& text) { sentence = text; });
        EXPECT_EQ(rig.wait(sentence), "Started Codex as codex-1");
        split = rig.sent("pane.split").at(1);
        ASSERT_NE(split.stringMember("cwd"), nullptr);
        EXPECT_EQ(*split.stringMember("cwd"), folder);
    }
    {
        // No pane and no space are passed, so there is nowhere to open one. The Rig's default
        // answers would accept any request, so the refusal can only come from the controller.
        Rig rig;
        std::optional<std::string> sentence;
        AgentsController(*rig.fleet)
            .startAgentInNewPane("claude", "A", std::nullopt, std::nullopt, std::nullopt,
                                 [&](const std::string& text) { sentence = text; });
        EXPECT_EQ(rig.wait(sentence), "Select a pane or a space first");
        EXPECT_TRUE(rig.sent("pane.split").empty());
        EXPECT_TRUE(rig.sent("tab.create").empty());
    }
}

TEST(FleetAgents, ClaudeOnAMachineWithTheExactPromptEditorStartsWithItsSettings) {
    struct Case {
        std::string label;
        std::function<Answer(const std::string&, const JSON&, int)> editor;
        std::string sentence;
        // Tells whether agent.start is sent, not whether everything worked: a failed activation
        // comes after the agent has started and still counts as started.
        bool started;
    };
    // The args travel on in agent.start, and launchID comes back as "launch_id" in
    // editor.activate. The checks below follow both values through.
    const JSON settings = JSON::object({{"args", JSON::Array{"--settings", "/x/s.json"}},
                                        {"scopes", JSON::Array{"env"}},
                                        {"launchID", "L1"}});
    const std::vector<Case> cases = {
        {"activated after the session appears",
         [&](const std::string& method, const JSON&, int asked) {
             if (method == "editor.configure")
                 return ok(settings);
             // Two refusals with sessionMismatch are followed by a success on the third ask. The
             // count is for editor.activate alone, so the earlier editor.configure does not shift
             // it.
             return asked < 2 ? refused("failed", "sessionMismatch: not yet") : ok(JSON());
         },
         "Started Claude Code as claude-2", true},
        {"activation fails",
         [&](const std::string& method, const JSON&, int) {
             if (method == "editor.configure")
                 return ok(settings);
             // The agent is already running by the time activation is refused, so the reason is
             // added to the success sentence; it does not turn the start into a failure.
             return refused("failed", "no launch L1");
         },
         "Started Claude Code as claude-2, but Tolvan could not enable exact prompt editing: "
         "no launch L1",
         true},
        {"settings that do not read",
         [](const std::string& method, const JSON&, int) {
             // The request succeeds but its result is a string, not the expected object. Claude
             // must then not be started at all, as it would run without the settings it needs.
             return method == "editor.configure" ? ok(JSON("nonsense")) : ok(JSON());
         },
         "Claude Code did not start: Tolvan could not read prompt editor startup settings", false},
        {"settings refused",
         [](const std::string& method, const JSON&, int) {
             return method == "editor.configure" ? refused("failed", "no agent in pane p9")
                                                 : ok(JSON());
         },
         "Claude Code did not start: no agent in pane p9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The second grant switches on the editor steps. The default grant gives only "commands",
        // and with that an earlier test checks that no settings are asked for.
        Rig rig(JSON::object({{"commands", true}, {"exact_prompt_editor", true}}));
        rig.script([&](const std::string& method, const JSON& params, int asked) {
            if (method == "editor.configure" || method == "editor.activate")
                return c.editor(method, params, asked);
            return ok(JSON());
        });
        std::optional<std::string> sentence;
        AgentsController(*rig.fleet)
            .startAgentIn("claude", AgentRef{"A", "p9"},
                          [&](const std::string& text) { sentence = text; });
        EXPECT_EQ(rig.wait(sentence), c.sentence);
        JSON configure = rig.sent("editor.configure").at(0);
        EXPECT_EQ(configure, JSON::object({{"pane", "p9"}, {"kind", "claude"}}));
        std::vector<JSON> starts = rig.sent("agent.start");
        // An ASSERT, because the element is read right below: with no start recorded, starts[0]
        // would read past the end.
        ASSERT_EQ(starts.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(*starts[0].member("args"), (JSON::Array{"--settings", "/x/s.json"}));
            // Only the last activation is compared, since the first row asks several times. It
            // must name the pane and the launch id that editor.configure handed out.
            EXPECT_EQ(rig.sent("editor.activate").back(),
                      JSON::object({{"pane", "p9"}, {"launch_id", "L1"}}));
        }
    }
    // Other kinds never ask for the settings, even where the editor is granted.
    Rig rig(JSON::object({{"commands", true}, {"exact_prompt_editor", true}}));
    std::optional<std::string> sentence;
    AgentsController(*rig.fleet)
        .startAgentIn("codex", AgentRef{"A", "p9"},
                      [&](const std::string& text) { sentence = text; });
    EXPECT_EQ(rig.wait(sentence), "Started Codex as codex-1");
    EXPECT_TRUE(rig.sent("editor.configure").empty());
}

// An agent whose session never turns into the launched one: the activation is asked again every
// 0.2 s for 5 s from the first ask, never once the deadline has passed, and the start ends with
// the last refusal.
TEST(FleetAgents, AnActivationRefusedPastItsDeadlineEndsWithTheLastRefusal) {
    const JSON settings = JSON::object({{"args", JSON::Array{"--settings", "/x/s.json"}},
                                        {"scopes", JSON::Array{}},
                                        {"launchID", "L2"}});
    Rig rig(JSON::object({{"commands", true}, {"exact_prompt_editor", true}}));
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> asked; // lock
    rig.script([&](const std::string& method, const JSON&, int) {
        if (method == "editor.configure")
            return ok(settings);
        if (method == "editor.activate") {
            std::lock_guard guard(lock);
            // Noted when the request reaches the daemon, so the bounds below measure what was
            // really sent and not when the controller meant to send it.
            asked.push_back(std::chrono::steady_clock::now());
            return refused("failed", "sessionMismatch: still s-0");
        }
        return ok(JSON());
    });
    std::optional<std::string> sentence;
    const auto started = std::chrono::steady_clock::now();
    AgentsController(*rig.fleet)
        .startAgentIn("claude", AgentRef{"A", "p9"},
                      [&](const std::string& text) { sentence = text; });
    // The whole refusal is kept in the sentence, its sessionMismatch prefix included. The helper
    // waits up to 20 s, well past the 5 s that the activation may take.
    EXPECT_EQ(rig.wait(sentence),
              "Started Claude Code as claude-2, but Tolvan could not enable exact prompt editing: "
              "sessionMismatch: still s-0");
    std::lock_guard guard(lock);
    // Two asks show that there was a retry at all, and they make front() and back() valid. The
    // upper bound that follows is 5 s / 0.2 s = 25 pauses plus the first ask, 26 in all.
    ASSERT_GE(asked.size(), 2u);
    // At most one ask every 0.2 s within the 5 s, and none begun past them.
    EXPECT_LE(asked.size(), 26u);
    // The start time is taken before the call and so before the deadline begins to run, which
    // makes this slightly stricter than the deadline itself.
    EXPECT_LT(asked.back() - started, std::chrono::seconds(5));
    // (The deadline is taken just before the first ask reaches the daemon.)
    EXPECT_GE(std::chrono::steady_clock::now() - asked.front(), std::chrono::milliseconds(4800));
}

TEST(FleetAgents, AgentKindsAreTheManifestsSortedWithoutDuplicatesAndNoneOnFailure) {
    Rig rig;
    rig.script([](const std::string& method, const JSON&, int asked) {
        if (method != "server.agent_manifests")
            return ok(JSON());
        // The first answer holds "pi" twice, out of order, and a string where an object belongs.
        // What must come out is claude, pi: the duplicate is merged, the stray entry is skipped
        // and the rest is still used.
        if (asked == 0)
            return ok(JSON::object(
                {{"manifests",
                  JSON::Array{JSON::object({{"agent", "pi"}}), JSON::object({{"agent", "claude"}}),
                              JSON::object({{"agent", "pi"}}), JSON("stray")}}}));
        return refused("failed", "no server");
    });
    std::optional<std::vector<std::string>> kinds;
    AgentsController(*rig.fleet).loadAgentKinds([&](std::vector<std::string> list) {
        kinds = std::move(list);
    });
    ASSERT_TRUE(rig.main->runUntil([&] { return kinds.has_value(); }, 20));
    EXPECT_EQ(*kinds, (std::vector<std::string>{"claude", "pi"}));
    // Emptied before each call so that has_value() proves the new callback ran. The optional also
    // tells an empty list, which is a valid answer, from no answer yet.
    kinds.reset();
    AgentsController(*rig.fleet).loadAgentKinds("A", [&](std::vector<std::string> list) {
        kinds = list;
    });
    ASSERT_TRUE(rig.main->runUntil([&] { return kinds.has_value(); }, 20));
    EXPECT_TRUE(kinds->empty());
    kinds.reset();
    // A machine the fleet does not know must still call back, with an empty list; a caller that
    // waits for the kinds would otherwise wait for ever.
    AgentsController(*rig.fleet).loadAgentKinds("nowhere", [&](std::vector<std::string> list) {
        kinds = list;
    });
    ASSERT_TRUE(rig.main->runUntil([&] { return kinds.has_value(); }, 20));
    EXPECT_TRUE(kinds->empty());
}

TEST(FleetAgents, TheAgentPanelFlashesItsOutcome) {
    Rig rig;
    // Atomic because the script reads it on the daemon's threads while the test sets it.
    std::atomic<bool> refuse = false;
    rig.script([&](const std::string&, const JSON&, int) {
        return refuse ? refused("invalid_params", "bad filter") : ok(JSON());
    });
    // The notice is first set to an empty text, so one left from the previous action cannot pass
    // for the new one. A cleared notice also differs from "" and ends the wait, and then shows up
    // as "(none)".
    auto flashed = [&](const std::function<void()>& act) {
        rig.fleet->flash("");
        act();
        EXPECT_TRUE(rig.main->runUntil([&] { return rig.fleet->notice() != ""; }, 20));
        return rig.fleet->notice().value_or("(none)");
    };
    EXPECT_EQ(
        flashed([&] { AgentsController(*rig.fleet).setAgentView(AgentViews::waitingOnYou()); }),
        "panex panel: Waiting on you");
    // The label is what the sentence normally names; without one the controller falls back to the
    // fixed words "view set".
    panex::AgentViewSetParams unlabelled = AgentViews::sortByStatus();
    unlabelled.label.reset();
    EXPECT_EQ(flashed([&] { AgentsController(*rig.fleet).setAgentView(unlabelled); }),
              "panex panel: view set");
    EXPECT_EQ(flashed([&] { AgentsController(*rig.fleet).clearAgentView(); }),
              "panex panel: showing all agents");
    EXPECT_EQ(rig.sent("agent.view.clear").at(0), JSON::object({{"source", "tolvan"}}));
    EXPECT_EQ(*rig.sent("agent.view.set").at(0).stringMember("source"), "tolvan");
    refuse = true;
    // Only the multiplexer's message is shown; its code, invalid_params, stays out of the
    // sentence.
    EXPECT_EQ(flashed([&] { AgentsController(*rig.fleet).clearAgentView(); }),
              "panex panel: bad filter");
}

TEST(FleetAgents, WithoutAMachineOrAnObjectNothingIsSent) {
    auto main = std::make_shared<ManualMainQueue>();
    TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    // This fleet has no machine. The notices are checked without running the queue, so they must
    // be set before each call returns.
    Fleet lonely(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    AgentsController(lonely).setAgentView(AgentViews::waitingOnYou());
    EXPECT_EQ(lonely.notice(), "No machine to set panex's agent panel on");
    AgentsController(lonely).clearAgentView();
    EXPECT_EQ(lonely.notice(), "No machine to reset panex's agent panel on");
    AgentsController(lonely).startAgent("claude");
    EXPECT_EQ(lonely.notice(), "No machine to start an agent on");

    // Parameters that are not an object never reach the daemon.
    Rig rig;
    std::optional<CallResult> result;
    FleetCalls(*rig.fleet)
        .panexEncodedCall("A", "agent.start", JSON(JSON::Array{}),
                          [&](const CallResult& r) { result = r; });
    // Absent parameters are treated like an array: neither may go out as an agent.start. This
    // call's own outcome is ignored; the empty list of requests at the end covers it.
    FleetCalls(*rig.fleet)
        .panexEncodedCall("A", "agent.start", std::nullopt, [](const CallResult&) {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(std::get<PanexCallFailure>(*result),
              (PanexCallFailure{"panex's request could not be written", std::nullopt}));
    // Gives a request that was sent by mistake time to reach the daemon. Without this pause the
    // check below could pass simply because it looked too early.
    rig.main->runFor(0.2);
    EXPECT_TRUE(rig.sent("agent.start").empty());
}

} // namespace fleetagentstest

namespace fleetagentstest {

TEST(FleetReview, TheTerminalTogglesAndTheMessageBoxTakesThePaneBack) {
    Rig rig;
    const AgentRef p1{"A", "p1"};
    rig.fleet->toggleTerminal(); // nothing selected: nothing happens
    EXPECT_TRUE(rig.fleet->terminalPanes().empty());
    rig.fleet->setSelectedAgent(p1);
    // Read after the selection is made, so whatever selecting does to the counter is left out.
    // From here each toggle asks for the focus once, opening as well as closing: two toggles give
    // +2, and one more with focusMessageBox gives +4.
    long focus = rig.fleet->focusRequest();
    rig.fleet->toggleTerminal();
    EXPECT_TRUE(rig.fleet->terminalPanes().contains(p1));
    rig.fleet->toggleTerminal();
    EXPECT_FALSE(rig.fleet->terminalPanes().contains(p1));
    EXPECT_EQ(rig.fleet->focusRequest(), focus + 2);
    rig.fleet->toggleTerminal();
    rig.fleet->focusMessageBox();
    EXPECT_FALSE(rig.fleet->terminalPanes().contains(p1));
    EXPECT_EQ(rig.fleet->focusRequest(), focus + 4);
}

// New tasks ---------------------------------------------------------------------------------

/// A "worktree.create" result whose root pane is p7.
Answer worktreeCreated() {
    // The quotes are part of the search, so only the exact id "p1" matches, and both texts are
    // four characters long. If the fixture no longer held that id, find() would return npos and
    // replace() would throw, failing the test instead of passing on a wrong pane.
    std::string pane(panex::testing::kPane);
    pane.replace(pane.find("\"p1\""), 4, "\"p7\"");
    return ok(JSON::parse("{\"root_pane\":" + pane +
                          ",\"tab\":" + std::string(panex::testing::kTab) +
                          ",\"workspace\":" + std::string(panex::testing::kWorkspace) +
                          ",\"worktree\":" + std::string(panex::testing::kWorktree) + "}"));
}

// The multiplexer's code is taken out of the text only when the text reads "panex <code>:
// <reason>" with a plain code: "panex not_found: no pane p9" gives "no pane p9" and not_found.
// With "pane.2", "bad-code" or no code at all, the text stays whole. The daemon's own code is then
// kept, except for the general "failed", which counts as none, and an empty message is replaced by
// the code.
TEST(FleetAgents, ADaemonErrorGivesTheMultiplexersReasonAndCode) {
    struct Case {
        std::string code, message;
        PanexCallFailure failure;
    };
    for (const Case& c : std::vector<Case>{
             {"failed", "panex not_found: no pane p9", {"no pane p9", "not_found"}},
             {"failed", "panex pane.2: gone", {"panex pane.2: gone", std::nullopt}},
             {"failed", "panex bad-code: gone", {"panex bad-code: gone", std::nullopt}},
             {"busy", "panex : nothing", {"panex : nothing", "busy"}},
             {"failed", "", {"failed", std::nullopt}},
             {"busy", "", {"busy", "busy"}},
             {"agent_pane_busy", "shell busy", {"shell busy", "agent_pane_busy"}},
         }) {
        EXPECT_EQ(daemonFailure(c.code, c.message), c.failure) << c.code << " " << c.message;
    }
}

TEST(NewTasks, ASubmissionNeedsABranchAKindAndAPrompt) {
    struct Case {
        std::string branch, kind, prompt, refusal;
    };
    // The first row leaves all three fields blank and must still complain about the branch, and
    // the second has a prompt but no kind, so the order of the checks is fixed as well. Text made
    // only of spaces, tabs or line breaks counts as blank.
    const std::vector<Case> cases{
        {"  \t", "", "", "Name the branch first."},
        {"feat", " ", "fix it", "Pick an agent kind first."},
        {"feat", "claude", "\n \n\t", "Write the first prompt first."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::ofstream(dir.path() + "/config.toml") << "";
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), std::make_shared<ManualMainQueue>(),
                    "here");
        auto session =
            std::make_shared<NewTaskSession>("A", "w1", std::chrono::system_clock::now());
        session->setBranch(c.branch);
        session->setKind(c.kind);
        session->setPrompt(c.prompt);
        // The fleet has no machine and its queue is never run, so the answer must already be there
        // when submit() returns.
        session->submit(fleet);
        ASSERT_TRUE(session->answer()) << c.refusal;
        EXPECT_EQ(*session->answer(),
                  (NewTaskSession::Answer{NewTaskSession::Answer::Kind::refused, c.refusal}));
        EXPECT_FALSE(session->running());
    }
}

TEST(NewTasks, ATaskMakesTheWorktreeStartsTheNextFreeNameWaitsAndPrompts) {
    Rig rig;
    rig.script([](const std::string& method, const JSON&, int) {
        return method == "worktree.create" ? worktreeCreated() : ok(JSON::object({}));
    });
    auto session = std::make_shared<NewTaskSession>("A", "w1", std::chrono::system_clock::now());
    std::vector<std::string> steps;
    // The callback may come more than once during a step, so a step is noted only when it differs
    // from the last one noted.
    session->changed = [&] {
        if (session->step() && (steps.empty() || steps.back() != *session->step()))
            steps.push_back(*session->step());
    };
    // The spaces are there to be trimmed: the request must carry "feat", while the session goes on
    // showing the text as it was typed. The line breaks around the prompt are dropped in the same
    // way.
    session->setBranch("  feat  ");
    session->setKind("claude");
    session->setPrompt("\nfix the tests\n");
    session->submit(*rig.fleet);
    session->submit(*rig.fleet); // ignored while the first runs
    ASSERT_TRUE(rig.main->runUntil([&] { return session->answer().has_value(); }, 20));
    EXPECT_EQ(session->answer()->text, "Started claude-2 on feat and sent your prompt.");
    EXPECT_EQ(session->branch(), "  feat  ");
    EXPECT_EQ(steps,
              (std::vector<std::string>{"Creating the worktree", "Starting the agent",
                                        "Waiting for it to be ready", "Sending your prompt"}));
    // The complete list is compared, which checks the order of the steps, their parameters and
    // that the second submit added nothing. Pings are left out because they belong to the link and
    // not to the task.
    std::vector<std::string> methods;
    for (const auto& [method, params] : rig.sent())
        if (method != "ping") // the link's own check of the multiplexer
            methods.push_back(method + " " + params.serialized());
    EXPECT_EQ(
        methods,
        (std::vector<std::string>{
            R"(worktree.create {"branch":"feat","focus":false,"workspace_id":"w1"})",
            R"(agent.start {"kind":"claude","name":"claude-2","pane_id":"p7","timeout_ms":30000})",
            R"(agent.wait {"target":"p7","timeout_ms":30000})",
            R"(agent.prompt {"target":"p7","text":"fix the tests"})"}));
}

TEST(NewTasks, EachFailedStepNamesItselfAndStopsTheTask) {
    struct Case {
        std::string failing;
        std::string code;
        std::string answer;
        // Counts the requests up to and including the failing one, without pings: a refused
        // agent.wait is the third. A 0 marks the row whose count depends on timing, and that row
        // is checked by a lower bound instead.
        std::size_t requests;
    };
    const std::vector<Case> cases{
        {"worktree.create", "branch_exists", "Creating the worktree: no", 1},
        {"agent.start", "bad_kind", "Starting the agent: no", 2},
        {"agent.start", "agent_pane_busy", "Starting the agent: no", 0},
        {"agent.wait", "timeout", "Waiting for it to be ready: no", 3},
        {"agent.prompt", "closed", "Sending your prompt: no", 4},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Only the agent_pane_busy row uses this wait: it keeps asking for 0.2 s before the step
        // fails. The other refusals end the task at once.
        AgentsController::patience(*rig.fleet).shellWait = 0.2;
        rig.script([c](const std::string& method, const JSON&, int) {
            if (method == c.failing)
                return refused(c.code, "no");
            return method == "worktree.create" ? worktreeCreated() : ok(JSON::object({}));
        });
        std::optional<TaskOutcome> outcome;
        PaletteController(*rig.fleet)
            .createTask("A", "w1", "feat", "codex", "go", nullptr,
                        [&](const TaskOutcome& done) { outcome = done; });
        ASSERT_TRUE(rig.main->runUntil([&] { return outcome.has_value(); }, 20)) << c.code;
        EXPECT_EQ(*outcome, TaskOutcome(TaskStepFailure{c.answer})) << c.code;
        if (c.requests > 0)
            EXPECT_EQ(rig.sent().size() - rig.sent("ping").size(), c.requests) << c.code;
        else // a shell that stays busy is asked again until the deadline
            EXPECT_GT(rig.sent("agent.start").size(), 3u);
    }
}

// The script plays one fixed course: the ready wait succeeds, the prompt is refused as blocked,
// the next wait times out, the third finds the agent free and the second prompt goes through. A
// timeout in the follow-up must lead to another wait and not give the prompt up.
TEST(NewTasks, APromptTheAgentCannotTakeYetFollowsOnceItIsFree) {
    Rig rig;
    rig.script([](const std::string& method, const JSON&, int asked) {
        if (method == "worktree.create")
            return worktreeCreated();
        if (method == "agent.prompt" && asked == 0)
            return refused("agent_blocked", "asking");
        if (method == "agent.wait" && asked == 1)
            return refused("timeout", "still asking");
        return ok(JSON::object({}));
    });
    std::optional<TaskOutcome> outcome;
    PaletteController(*rig.fleet)
        .createTask("A", "w1", "feat", "codex", "go", nullptr,
                    [&](const TaskOutcome& done) { outcome = done; });
    ASSERT_TRUE(rig.main->runUntil([&] { return outcome.has_value(); }, 20));
    // The task reports its outcome while the prompt is still held back. The later delivery is
    // therefore announced through the fleet's notice, which the next wait looks for.
    EXPECT_EQ(*outcome, TaskOutcome(std::string("Started codex-1 on feat. It is asking something "
                                                "first; answer it, and your prompt follows.")));
    ASSERT_TRUE(rig.main->runUntil(
        [&] { return rig.fleet->notice() == "Sent your prompt to codex-1"; }, 20))
        << rig.fleet->notice().value_or("no notice");
    // The ready wait, then a wait that timed out, one that found it free, and the prompt again.
    EXPECT_EQ(rig.sent("agent.wait").size(), 3u);
    // The follow-up waits differ from the first one: they last 60 s instead of 30 and name the
    // states in which the agent can take a prompt.
    EXPECT_EQ(rig.sent("agent.wait").back().serialized(),
              R"({"target":"p7","timeout_ms":60000,"until":["idle","done"]})");
    EXPECT_EQ(rig.sent("agent.prompt").size(), 2u);
}

TEST(NewTasks, OpeningNeedsAGitSpaceAndLoadsTheKindsItCanStart) {
    Rig rig;
    rig.script([](const std::string& method, const JSON&, int) {
        if (method == "server.agent_manifests")
            return ok(JSON::object({{"manifests", JSON::Array{JSON::object({{"agent", "codex"}}),
                                                              JSON::object({{"agent", "claude"}}),
                                                              JSON::object({{"agent", "zed"}})}}}));
        return ok(JSON());
    });
    // The pushed snapshot has no worktree information for w1, which is how a space outside git
    // looks here. The refusal must leave no session behind and keep the palette closed.
    PaletteController(*rig.fleet).openNewTask("A", "w1");
    EXPECT_EQ(rig.fleet->notice(), "This space is not in a git repository");
    EXPECT_FALSE(PaletteController::newTaskCommand(*rig.fleet));
    EXPECT_FALSE(rig.fleet->paletteOpen());

    MachineSnapshot git = snapshot();
    // This information is what makes the space count as a git one; with the new snapshot applied,
    // the same call opens the session.
    git.workspaces[0].worktree = panex::WorkspaceWorktreeInfo{"/c", false, "k", "r", "/r"};
    rig.fleet->applySnapshot(git, "A");
    PaletteController(*rig.fleet).openNewTask("A", "w1");
    ASSERT_TRUE(PaletteController::newTaskCommand(*rig.fleet));
    EXPECT_TRUE(rig.fleet->paletteOpen());
    std::shared_ptr<NewTaskSession> session = PaletteController::newTaskCommand(*rig.fleet);
    EXPECT_EQ(session->space(), "w1");
    EXPECT_TRUE(session->branch().starts_with("task-")) << session->branch();
    // The kinds are fetched from the multiplexer after the session has opened, so the list starts
    // out empty and fills while the queue runs.
    ASSERT_TRUE(rig.main->runUntil([&] { return !session->agentKinds().empty(); }, 20));
    EXPECT_EQ(session->agentKinds(), (std::vector<std::string>{"claude", "codex", "zed"}));
    EXPECT_EQ(session->kind(), "claude");
    // A chosen kind stays when the kinds come again.
    session->setKind("zed");
    // The new list does not even contain "zed", and the choice still stands: kinds that arrive
    // late must not overwrite what the user has picked.
    session->adoptAgentKinds({"codex"});
    EXPECT_EQ(session->kind(), "zed");
}

} // namespace fleetagentstest
