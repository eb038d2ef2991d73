// The reads a client polls (a pane's prompt, its editor status) against a multiplexer stub that
// counts its connections: an unchanged pane is answered from memory once a full look confirmed
// it, and anything that may have changed it (a new revision, typing, its pane gone, the
// multiplexer failing) sends the next read to the multiplexer with the same reply or error.

#include "core/attention/StubPanex.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/records/RecordLocator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

using namespace tolvan;
using tolvan::testing::StubPane;
using tolvan::testing::StubPanex;

namespace {

const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 24; ++i)
        r += "\u2500";
    return r;
}();

std::string promptBox(const std::string& text) {
    return rule + "\n\u276F " + text + "\n" + rule;
}

/// The reply of a call, or its error's words.
std::string outcome(const std::function<JSON()>& call) {
    try {
        return call().serialized();
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

class PolledReads : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tvpr.XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("TOLVAN_DATA_DIR", (dir + "/data").c_str(), 1);
        stub.setPanes({pane(1, "first")});
        engine = std::make_shared<AttentionEngine>(std::make_shared<const PanexClient>(stub.path()),
                                                   "testbox", QueueOptions{},
                                                   std::make_shared<RecordLocator>(dir + "/r"));
        daemon = TolvanDaemon::make(engine, dir + "/d.sock");
    }
    void TearDown() override {
        daemon.reset();
        engine.reset();
        ::unsetenv("TOLVAN_DATA_DIR");
        (void)!std::system(("rm -rf '" + dir + "'").c_str());
    }

    static StubPane pane(std::int64_t revision, const std::string& prompt) {
        return {.id = "p1",
                .revision = revision,
                .visible = promptBox(prompt),
                .ansi = promptBox(prompt)};
    }

    std::string dir;
    StubPanex stub;
    std::shared_ptr<AttentionEngine> engine;
    std::shared_ptr<TolvanDaemon> daemon;
};

struct Read {
    const char* name;
    const char* method; // what the multiplexer is asked
    std::function<JSON(TolvanDaemon&)> call;
    /// The same read made of the multiplexer directly, as it was answered before any memory.
    std::function<JSON(AttentionEngine&)> direct;
    /// The reply once the pane shows the prompt "second".
    const char* second;
};

const std::vector<Read> reads = {
    {"agent_prompt", "pane.read",
     [](TolvanDaemon& d) {
         return d.handle("agent_prompt", JSON::Object{{"pane", "p1"}, {"kind", "claude"}});
     },
     [](AttentionEngine& engine) {
         std::string screen = engine.panex().read("p1", "recent_unwrapped", 40, "ansi");
         auto prompt = engine.extensions().inputPlugins.plugin("claude")->readPrompt(screen);
         return prompt ? JSON(*prompt) : JSON();
     },
     R"("second")"},
    {"editor.status", "pane.get",
     [](TolvanDaemon& d) {
         return d.handle("editor.status", JSON::Object{{"pane", "p1"}});
     },
     [](AttentionEngine& engine) {
         engine.panex().request("pane.get", JSON::object({{"pane_id", "p1"}}), 10);
         return JSON(JSON::Object{{"configured", false}, {"ready", false}, {"active", nullptr}});
     },
     R"({"active":null,"configured":false,"ready":false})"},
};

} // namespace

TEST_F(PolledReads, AnUnchangedPaneIsAnsweredFromMemoryAndAChangedOneIsReadAgain) {
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        stub.setPanes({pane(1, "first")});
        daemon->refresh(); // a look from before any read confirms nothing
        auto asks = [&] { return stub.count(read.method); };
        auto readOnce = [&] { return outcome([&] { return read.call(*daemon); }); };
        auto expected = [&] { return outcome([&] { return read.direct(*engine); }); };

        struct Step {
            const char* what;
            std::function<void()> before;
            bool fromMemory;
        };
        const std::vector<Step> steps = {
            {"first read", [] {}, false},
            {"no look since the read", [] {}, false},
            {"a look saw it unchanged", [&] { daemon->refresh(); }, true},
            {"still unchanged", [] {}, true},
            {"a new revision, seen by a look",
             [&] {
                 stub.setPanes({pane(2, "second")});
                 daemon->refresh();
             },
             false},
            {"confirmed again", [&] { daemon->refresh(); }, true},
            {"typed into",
             [&] {
                 daemon->handle("keys", JSON::Object{{"pane", "p1"}, {"keys", JSON::Array{}}});
             },
             false},
            {"confirmed after typing", [&] { daemon->refresh(); }, true},
            {"a status change of its agent",
             [&] {
                 panex::PaneAgentStatusChangedEventPayload change;
                 change.paneId = "p1";
                 change.agentStatus = panex::AgentStatus::fromText("done");
                 change.workspaceId = "w1";
                 daemon->applyStatusChange(change);
             },
             false},
            {"working: never kept",
             [&] {
                 stub.update("p1", [](StubPane& p) { p.status = "working"; });
                 daemon->refresh();
                 daemon->refresh();
             },
             false},
        };
        for (const Step& step : steps) {
            step.before();
            const std::string want = expected();
            const int before = asks();
            EXPECT_EQ(readOnce(), want) << step.what;
            EXPECT_EQ(asks() - before, step.fromMemory ? 0 : 1) << step.what;
        }
        EXPECT_EQ(readOnce(), read.second) << "the reply is the pane's, not a stand-in";
    }
}

TEST_F(PolledReads, AGonePaneAndAFailingMultiplexerAnswerWithTheMultiplexersOwnErrors) {
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        struct Case {
            const char* what;
            std::function<void()> breakIt;
            std::function<void()> mend;
        };
        const std::vector<Case> cases = {
            {"pane gone", [&] { stub.setPanes({}); }, [] {}},
            {"multiplexer failing",
             [&] {
                 for (const char* method :
                      {"session.snapshot", "agent.list", "pane.list", "pane.read", "pane.get"})
                     stub.fail(method);
             },
             [&] {
                 for (const char* method :
                      {"session.snapshot", "agent.list", "pane.list", "pane.read", "pane.get"})
                     stub.heal(method);
             }},
        };
        for (const Case& c : cases) {
            stub.setPanes({pane(1, "first")});
            daemon->refresh();
            read.call(*daemon);
            daemon->refresh();
            const int before = stub.count(read.method);
            read.call(*daemon);
            ASSERT_EQ(stub.count(read.method), before) << c.what << ": answered from memory";

            c.breakIt();
            daemon->refresh();
            const std::string want = outcome([&] { return read.direct(*engine); });
            EXPECT_NE(want.find("error: "), std::string::npos) << c.what;
            EXPECT_EQ(outcome([&] { return read.call(*daemon); }), want) << c.what;
            c.mend();
        }
    }
}

// A client polling faster than a full look takes reads the pane again while the look runs: the
// look still confirms the screen it saw unchanged since the first read, and nothing else.
TEST(PaneReadMemoLooks, ARepeatedReadDuringALookIsConfirmedByItOnlyWhenItIsTheSameScreen) {
    using Clock = PaneReadMemo::Clock;
    const Clock::time_point start = Clock::now();
    auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
    PanexAgent row;
    row.paneID = "p1";
    row.revision = 3;
    row.status.kind = panex::AgentStatus::Case::idle;
    const SharedList<PanexAgent> rows{row};

    struct Case {
        const char* what;
        std::int64_t againRevision; // the read made while the look runs
        const char* againText;
        std::optional<std::string> answered; // after the look, from memory
    };
    const std::vector<Case> cases = {
        {"the same screen read again", 3, "first", "first"},
        {"the same revision with other text", 3, "other", std::nullopt},
        {"a newer revision", 4, "other", std::nullopt},
    };
    for (const Case& c : cases) {
        PaneReadMemo memo;
        memo.keep("p1", "read", 3, at(0), JSON("first"));
        // The look begins at 10 ms; the client reads again at 20 ms, before it ends.
        memo.keep("p1", "read", c.againRevision, at(20), JSON(c.againText));
        memo.look(at(10), rows);
        std::optional<JSON> kept = memo.find("p1", "read");
        EXPECT_EQ(kept ? std::optional<std::string>(std::string(*kept->asString())) : std::nullopt,
                  c.answered)
            << c.what;
        // A look that began after every read confirms what it sees unchanged.
        memo.look(at(30), rows);
        EXPECT_EQ(memo.find("p1", "read").has_value(), c.againRevision == 3) << c.what;
    }
}

TEST_F(PolledReads, EveryPolledPaneIsAnsweredFromMemoryHoweverManyArePolled) {
    // Clients poll two reads of each pane they show; across devices that can be many panes.
    // Once a look confirmed them, a poll of all of them asks the multiplexer nothing, whether a
    // dozen panes are polled or five times the memo's minimum.
    for (std::size_t panes : {std::size_t{12}, std::size_t{20}, std::size_t{80}}) {
        SCOPED_TRACE(std::to_string(panes) + " panes");
        std::vector<StubPane> rows;
        for (std::size_t i = 0; i < panes; ++i) {
            StubPane row = pane(1, "prompt " + std::to_string(i));
            row.id = "p" + std::to_string(i);
            rows.push_back(row);
        }
        stub.setPanes(rows);
        daemon->refresh();
        auto asks = [&] { return stub.count("pane.read") + stub.count("pane.get"); };
        auto poll = [&] {
            for (std::size_t i = 0; i < panes; ++i) {
                const std::string id = "p" + std::to_string(i);
                daemon->handle("agent_prompt", JSON::Object{{"pane", id}, {"kind", "claude"}});
                daemon->handle("editor.status", JSON::Object{{"pane", id}});
            }
        };
        poll();
        daemon->refresh();
        poll();
        const int before = asks();
        for (int round = 0; round < 3; ++round) {
            daemon->refresh();
            poll();
        }
        EXPECT_EQ(asks() - before, 0);
    }
}

TEST(PaneReadMemoSize, ReadsNoLongerPolledMakeRoomAndTheMemoStaysBounded) {
    using Clock = PaneReadMemo::Clock;
    const Clock::time_point start = Clock::now();
    PaneReadMemo memo;
    const std::size_t many = PaneReadMemo::minimumCapacity * 3;
    for (std::size_t i = 0; i < many; ++i)
        memo.keep("p" + std::to_string(i), "read", 1, start, JSON("x"), start);
    EXPECT_EQ(memo.size(), many); // all polled just now
    // Later only a few panes are polled: the rest, unasked past the window, give way.
    const Clock::time_point later = start + PaneReadMemo::pollWindow + std::chrono::seconds(1);
    for (std::size_t i = 0; i < 4; ++i)
        memo.keep("q" + std::to_string(i), "read", 1, later, JSON("y"), later);
    EXPECT_EQ(memo.size(), PaneReadMemo::minimumCapacity);
    // However many are polled at once, no more than the maximum are held.
    for (std::size_t i = 0; i < PaneReadMemo::maximumCapacity + 50; ++i)
        memo.keep("r" + std::to_string(i), "read", 1, later, JSON("z"), later);
    EXPECT_EQ(memo.size(), PaneReadMemo::maximumCapacity);
}
