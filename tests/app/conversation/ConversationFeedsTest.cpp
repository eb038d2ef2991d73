// The conversation feeds over a scripted daemon: combined demand of holders and the background
// set, the watch with what the app holds, pushes merged or refused, the fallback to loads and
// polling (no pushes on the link, no first push in time), a lost and a new link, a pane's new
// life, and the demand holder of a view.

#include "app/conversation/ConversationFeeds.hpp"
#include "app/CountedChannels.hpp"
#include "app/ScriptedDaemon.hpp"
#include "core/daemon/ConversationWatches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

using namespace tolvan;
using apptest::TempDir;

namespace conversationfeeds {

Transcript talk(const std::string& generation, std::int64_t start, std::vector<std::string> texts) {
    Transcript transcript;
    std::vector<TranscriptEntry> entries;
    for (std::size_t i = 0; i < texts.size(); ++i)
        entries.emplace_back(i % 2 == 0 ? EntryRole::user : EntryRole::assistant, texts[i]);
    transcript.entries = EntryList(std::move(entries));
    transcript.generation = generation;
    transcript.entryStart = start;
    return transcript;
}

PanexAgent agentPane(const std::string& pane, std::optional<bool> shell = std::nullopt,
                     const std::string& session = "s1") {
    PanexAgent agent;
    agent.paneID = pane;
    agent.agent = shell ? "unknown" : "claude";
    agent.shell = shell;
    agent.sessionID = session;
    return agent;
}

MachineSnapshot machineShowing(std::vector<PanexAgent> agents) {
    MachineSnapshot snapshot;
    snapshot.machine = "A";
    snapshot.takenAt = std::chrono::system_clock::now();
    snapshot.agents = std::move(agents);
    return snapshot;
}

/// A fleet with the feeds installed, linked to a scripted daemon whose machine "A" shows two
/// agent panes (%1, %2) and a plain shell (%3). The daemon answers a watch with the push the
/// test put up for the pane (none: silence) and a "conversation" call with `loaded`.
struct FeedRig {
    TempDir dir;
    // Declared before the daemon, so they outlive the threads it serves the handlers on.
    std::mutex lock;
    std::map<std::string, ConversationPush> onWatch; // lock
    std::optional<Transcript> loaded;                // lock
    int loads = 0;                                   // lock
    apptest::ScriptedDaemon daemon{dir.path() + "/d.sock"};
    /// Counts the timers set, by their delay: what wakes the app.
    struct TimerQueue : ManualMainQueue {
        std::mutex counting;
        std::vector<double> delays; // counting
        void postAfter(double seconds, std::function<void()> work) override {
            {
                std::lock_guard<std::mutex> guard(counting);
                delays.push_back(seconds);
            }
            ManualMainQueue::postAfter(seconds, std::move(work));
        }
        /// How many timers were set for a delay in (from, to].
        int timersBetween(double from, double to) {
            std::lock_guard<std::mutex> guard(counting);
            return static_cast<int>(std::count_if(delays.begin(), delays.end(),
                                                  [&](double d) { return d > from && d <= to; }));
        }
    };
    std::shared_ptr<TimerQueue> main = std::make_shared<TimerQueue>();
    std::unique_ptr<Fleet> fleet;
    std::shared_ptr<ConversationFeeds> feeds;
    AgentRef one{"A", "%1"}, two{"A", "%2"}, shell{"A", "%3"};

    explicit FeedRig(bool pushes = true) {
        daemon.grant = pushes ? JSON::object({{"commands", true}, {"conversations", true}})
                              : JSON::object({{"commands", true}});
        daemon.onSubscribe = [](apptest::ScriptedDaemon&, LineSocket& client) {
            client.writeJSON(apptest::snapshotEvent(
                machineShowing({agentPane("%1"), agentPane("%2"), agentPane("%3", true)})
                    .encode()));
        };
        daemon.onLine = [this](apptest::ScriptedDaemon&, LineSocket& client, const JSON& line) {
            const SharedString* method = line.stringMember("method");
            if (!method || std::string_view(*method) != "conversation.watch")
                return;
            std::string pane(*line.member("params")->stringMember("pane"));
            std::lock_guard<std::mutex> guard(lock);
            if (auto found = onWatch.find(pane); found != onWatch.end())
                client.writeJSON(found->second.event());
        };
        daemon.onCall = [this](const JSON&) {
            std::lock_guard<std::mutex> guard(lock);
            ++loads;
            return loaded ? loaded->encode() : JSON();
        };
        daemon.start();
        std::ofstream(dir.path() + "/config.toml") << "";
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->presence.linksOutput = [](const std::string&) {};
        feeds = ConversationFeeds::install(*fleet);
    }

    void link() {
        fleet->add("A", Endpoint::local(daemon.socket()));
        ASSERT_TRUE(main->runUntil([&] { return fleet->machine("A")->connected(); }, 30));
    }
    void pushOnWatch(const std::string& pane, ConversationPush::Kind kind, Transcript transcript) {
        std::lock_guard<std::mutex> guard(lock);
        onWatch[pane] = ConversationPush{pane, kind, std::move(transcript)};
    }
    int loadCount() {
        std::lock_guard<std::mutex> guard(lock);
        return loads;
    }
    /// The "conversation.watch" and "conversation.unwatch" lines the daemon got for the pane,
    /// as "watch", "watch gen@end" or "unwatch".
    std::vector<std::string> watchLines(const std::string& pane) {
        std::vector<std::string> lines;
        for (const JSON& line : daemon.received()) {
            const SharedString* method = line.stringMember("method");
            if (!method)
                continue;
            std::string_view name(*method);
            if (name != "conversation.watch" && name != "conversation.unwatch")
                continue;
            const JSON* params = line.member("params");
            if (std::string(*params->stringMember("pane")) != pane)
                continue;
            if (name == "conversation.unwatch") {
                lines.push_back("unwatch");
                continue;
            }
            std::optional<ConversationHave> have = ConversationHave::decode(params->member("have"));
            lines.push_back(have ? "watch " + have->generation + "@" + std::to_string(have->end)
                                 : "watch");
        }
        return lines;
    }
    const std::optional<ConversationLog>& log(const AgentRef& ref) {
        return fleet->conversations.box(ref).log;
    }
};

TEST(ConversationDemand, CombinedDemandIsTheLargestHoldersAndNeverEmptiesAMap) {
    TempDir dir;
    auto main = std::make_shared<ManualMainQueue>();
    std::ofstream(dir.path() + "/config.toml") << "";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    auto feeds = ConversationFeeds::install(fleet);
    AgentRef ref{"B", "%1"};
    using D = ConversationDemand;
    struct Step {
        std::optional<D> demand;
        const char* holder;
        std::optional<D> before, after;
    };
    // One pane's holders in turn: a visible and a hidden view, the visible one re-registering
    // under a new id before its old id goes, then everything released.
    const Step steps[] = {
        {D::visible, "v1", std::nullopt, D::visible},
        {D::hidden, "h", D::visible, D::visible},
        {D::visible, "v2", D::visible, D::visible},
        {std::nullopt, "v1", D::visible, D::visible},
        {std::nullopt, "v2", D::visible, D::hidden},
        {D::synced, "bg", D::hidden, D::synced},
        {std::nullopt, "h", D::synced, D::synced},
        {std::nullopt, "bg", D::synced, std::nullopt},
        {std::nullopt, "gone", std::nullopt, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.holder);
        auto [before, after] = feeds->setDemand(step.demand, ref, step.holder);
        EXPECT_EQ(before, step.before);
        EXPECT_EQ(after, step.after);
        EXPECT_EQ(feeds->demand(ref), step.after);
    }
    EXPECT_TRUE(feeds->visiblePanes().empty());
}

TEST(ConversationFeeds, AgentPanesAreWatchedAndTheirPushesMergedOrRenewed) {
    FeedRig rig;
    rig.pushOnWatch("%1", ConversationPush::Kind::full, talk("g", 100, {"ask", "answer"}));
    rig.link();
    // Every agent pane holds background demand; the plain shell none.
    EXPECT_EQ(rig.feeds->synced(), (std::set<AgentRef>{rig.one, rig.two}));
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one).has_value(); }, 30));
    EXPECT_EQ(rig.log(rig.one)->entries, talk("g", 100, {"ask", "answer"}).entries);
    EXPECT_EQ(rig.log(rig.one)->base, 100);
    EXPECT_TRUE(rig.feeds->watching(rig.one));
    EXPECT_FALSE(rig.feeds->awaitingFirstPush(rig.one));
    EXPECT_TRUE(rig.feeds->awaitingFirstPush(rig.two)); // silent so far
    EXPECT_TRUE(rig.watchLines("%3").empty());

    // A tail that continues the log is merged; one that does not leaves the log and asks for the
    // whole conversation.
    rig.feeds->pushed({"%1", ConversationPush::Kind::append, talk("g", 102, {"more"})}, "A");
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one)->entries.size() == 3; }, 30));
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        rig.onWatch.clear();
    }
    rig.feeds->pushed({"%1", ConversationPush::Kind::append, talk("g", 110, {"gap"})}, "A");
    rig.main->runFor(0.05);
    EXPECT_EQ(rig.log(rig.one)->entries.size(), 3u);
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.watchLines("%1").size() == 2; }, 30));
    EXPECT_EQ(rig.watchLines("%1"), (std::vector<std::string>{"watch", "watch"}));
    EXPECT_TRUE(rig.feeds->awaitingFirstPush(rig.one));

    // A push for a pane nobody watches is ignored.
    rig.feeds->pushed({"%3", ConversationPush::Kind::full, talk("x", 0, {"no"})}, "A");
    EXPECT_FALSE(rig.log(rig.shell).has_value());

    // The link closes and comes back: the pane fails, then is watched again from what it holds.
    std::shared_ptr<DaemonLink> link = rig.fleet->machine("A")->link;
    rig.fleet->linkClosed("gone", "A");
    EXPECT_TRUE(rig.fleet->conversations.box(rig.one).loadFailed);
    EXPECT_TRUE(rig.fleet->conversations.box(rig.two).loadFailed);
    EXPECT_FALSE(rig.feeds->watching(rig.one));
    EXPECT_FALSE(rig.fleet->conversations.box(rig.shell).loadFailed);
    rig.fleet->commands.attachLink(link, "A");
    EXPECT_TRUE(rig.feeds->watching(rig.one));
    EXPECT_TRUE(rig.feeds->watching(rig.two));
    // The third watch of the pane says what it holds.
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.watchLines("%1").size() == 3; }, 30));
    EXPECT_EQ(rig.watchLines("%1").back().rfind("watch g@", 0), 0u);
}

TEST(ConversationFeeds, ANewLinkWatchesWithTheGenerationAndEndHeld) {
    FeedRig rig;
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->watching(rig.one); }, 30));
    // A log of generation g with base 100 and 50 entries held.
    std::vector<std::string> texts(50, "t");
    rig.feeds->pushed({"%1", ConversationPush::Kind::full, talk("g", 100, texts)}, "A");
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one).has_value(); }, 30));
    ASSERT_EQ(rig.log(rig.one)->base, 100);

    auto link = rig.fleet->machine("A")->link;
    rig.fleet->commands.attachLink(link, "A");
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.watchLines("%1").size() == 2; }, 30));
    EXPECT_EQ(rig.watchLines("%1"), (std::vector<std::string>{"watch", "watch g@150"}));
}

TEST(ConversationFeeds, NoFirstPushInTimeFallsBackToALoadAndPolling) {
    FeedRig rig;
    rig.feeds->firstPushTimeout = 0.05;
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        rig.loaded = talk("g", 0, {"loaded ask", "loaded answer"});
    }
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->polling(rig.one); }, 30));
    EXPECT_FALSE(rig.feeds->watching(rig.one));
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one).has_value(); }, 30));
    EXPECT_EQ(rig.log(rig.one)->entries.size(), 2u);
    ASSERT_TRUE(rig.main->runUntil(
        [&] {
            return rig.watchLines("%1") == std::vector<std::string>{"watch", "unwatch"};
        },
        30));

    // A push arriving afterwards is ignored.
    rig.feeds->pushed({"%1", ConversationPush::Kind::full, talk("late", 0, {"late"})}, "A");
    EXPECT_EQ(rig.log(rig.one)->generation, "g");

    // Demand that falls stops the poller; the log stays.
    rig.feeds->setSyncedConversations({rig.two});
    EXPECT_FALSE(rig.feeds->polling(rig.one));
    EXPECT_TRUE(rig.log(rig.one).has_value());
}

TEST(ConversationFeeds, WatchesSentTogetherWaitForTheirFirstPushesOnOneTimer) {
    FeedRig rig;
    // A deadline no other timer of the fleet shares.
    rig.feeds->firstPushTimeout = 7.25;
    rig.pushOnWatch("%1", ConversationPush::Kind::full, talk("g1", 0, {"ask one", "one"}));
    rig.pushOnWatch("%2", ConversationPush::Kind::full, talk("g2", 0, {"ask two", "two"}));
    rig.link();
    ASSERT_TRUE(rig.main->runUntil(
        [&] {
            return rig.log(rig.one) && rig.log(rig.two) && !rig.feeds->awaitingFirstPush(rig.one) &&
                   !rig.feeds->awaitingFirstPush(rig.two);
        },
        30));
    EXPECT_TRUE(rig.feeds->watching(rig.one));
    EXPECT_TRUE(rig.feeds->watching(rig.two));
    // Each pane's watch waited for its push, and one timer stood for both: once the pushes came,
    // nothing is left to wake the app for every pane.
    EXPECT_EQ(rig.main->timersBetween(6.5, 7.25), 1);

    // A watch armed later, whose push does not come, still ends in a load and a poll.
    rig.feeds->firstPushTimeout = 0.05;
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        rig.onWatch.erase("%2");
        rig.loaded = talk("g3", 0, {"loaded ask", "loaded"});
    }
    rig.feeds->restartConversation(rig.two);
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->polling(rig.two); }, 30));
    EXPECT_TRUE(rig.feeds->watching(rig.one));
}

TEST(ConversationFeeds, APolledPaneGoesBackToWatchingWhenTheDaemonPushesAgain) {
    FeedRig rig;
    rig.feeds->firstPushTimeout = 0.05;
    {
        // A reply streaming: the pane is active, so its poller comes round in seconds.
        std::lock_guard<std::mutex> guard(rig.lock);
        Transcript streaming = talk("g", 0, {"ask"});
        streaming.liveReply = "half";
        rig.loaded = streaming;
    }
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->polling(rig.one); }, 30));
    // The daemon answers watches now (it was busy before): the next round asks for the watch
    // again instead of loading, and the push it gets ends the polling.
    rig.pushOnWatch("%1", ConversationPush::Kind::full, talk("g2", 0, {"pushed ask", "answer"}));
    ASSERT_TRUE(rig.main->runUntil(
        [&] {
            return rig.feeds->watching(rig.one) && !rig.feeds->polling(rig.one) &&
                   !rig.feeds->awaitingFirstPush(rig.one) && rig.log(rig.one) &&
                   rig.log(rig.one)->generation == "g2";
        },
        30));
    std::vector<std::string> lines = rig.watchLines("%1");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "watch");
    EXPECT_EQ(lines[1], "unwatch");
    EXPECT_TRUE(lines[2].starts_with("watch")) << lines[2];
    // It stays watched: no poller comes back for it.
    rig.main->runFor(3.5);
    EXPECT_TRUE(rig.feeds->watching(rig.one));
    EXPECT_FALSE(rig.feeds->polling(rig.one));
}

TEST(ConversationFeeds, PollsAtRestShareOneConnectionAndStartNoThread) {
    FeedRig rig(false);
    auto counts = std::make_shared<apptest::ChannelCounts>();
    rig.fleet->openerFactory = [&](const Endpoint&) {
        return std::make_shared<apptest::CountedOpener>(rig.daemon.socket(), counts);
    };
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        Transcript streaming = talk("g", 0, {"ask"});
        streaming.liveReply = "half";
        rig.loaded = streaming;
    }
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->polling(rig.one); }, 30));
    // Shown, the streaming pane is polled every second.
    rig.feeds->need(rig.one, ConversationDemand::visible, "view");
    ASSERT_EQ(rig.feeds->pollInterval(rig.one), 1);
    const int loads = rig.loadCount();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.loadCount() > loads; }, 30));
    // The machine's link, once up, asks the multiplexer's version once on a connection of its
    // own, which a loaded machine may open late: rest begins after it.
    ASSERT_TRUE(rig.main->runUntil([&] { return counts->count("panex") >= 1; }, 30));
    const int opened = counts->opened.load();
    std::multiset<std::string> methodsBefore;
    {
        std::lock_guard guard(counts->lock);
        methodsBefore = counts->methods;
    }
    const std::set<std::string> before = apptest::threadIDs();
    std::set<std::string> started;
    const int from = rig.loadCount();
    ASSERT_TRUE(rig.main->runUntil(
        [&] {
            for (const std::string& id : apptest::threadIDs())
                if (!before.contains(id))
                    started.insert(id);
            return rig.loadCount() >= from + 3;
        },
        60));
    std::string asked;
    {
        std::lock_guard guard(counts->lock);
        for (auto at = counts->methods.begin(); at != counts->methods.end();
             at = counts->methods.upper_bound(*at))
            if (std::size_t more = counts->methods.count(*at) - methodsBefore.count(*at))
                asked += " " + *at + " ×" + std::to_string(more);
    }
    EXPECT_EQ(counts->opened.load() - opened, 0) << "connections opened by polls; asked:" << asked;
    // The scripted daemon serves each connection on a thread of its own: a new one would be a
    // new connection, which the count above already tells. Ours start none.
    EXPECT_TRUE(started.empty()) << started.size() << " threads started by polls";
    EXPECT_GE(counts->count("conversation"), 4u);
}

TEST(ConversationFeeds, ALinkWithoutPushesLoadsAndPollsByActivityAndVisibility) {
    FeedRig rig(false);
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        rig.loaded = talk("g", 0, {"ask"});
    }
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->polling(rig.one); }, 30));
    EXPECT_TRUE(rig.log(rig.one).has_value());
    EXPECT_TRUE(rig.watchLines("%1").empty());
    EXPECT_FALSE(rig.fleet->conversations.box(rig.one).loadFailed);

    EXPECT_EQ(rig.feeds->pollInterval(rig.one), 10);
    // Coming on screen loads at once, then polls at the visible pace.
    int before = rig.loadCount();
    rig.feeds->need(rig.one, ConversationDemand::visible, "view");
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.loadCount() > before; }, 30));
    EXPECT_EQ(rig.feeds->pollInterval(rig.one), 3);
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        Transcript streaming = talk("g", 0, {"ask"});
        streaming.liveReply = "half";
        rig.loaded = streaming;
    }
    ASSERT_TRUE(rig.main->runUntil(
        [&] { return rig.log(rig.one) && rig.log(rig.one)->summary.liveReply; }, 30));
    EXPECT_EQ(rig.feeds->pollInterval(rig.one), 1);
    rig.feeds->release(rig.one, "view");
    EXPECT_EQ(rig.feeds->pollInterval(rig.one), 3);

    // A failed load marks the pane failed; a retry clears it and loads again.
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        rig.loaded.reset();
    }
    ASSERT_TRUE(
        rig.main->runUntil([&] { return rig.fleet->conversations.box(rig.one).loadFailed; }, 30));
    {
        std::lock_guard<std::mutex> guard(rig.lock);
        rig.loaded = talk("g", 0, {"ask", "done"});
    }
    rig.feeds->retryConversation(rig.one);
    EXPECT_FALSE(rig.fleet->conversations.box(rig.one).loadFailed);
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one)->entries.size() == 2; }, 30));

    // A shell pane cannot be loaded.
    bool result = true;
    rig.feeds->fetchConversation(rig.shell, [&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    EXPECT_TRUE(rig.fleet->conversations.box(rig.shell).loadFailed);
}

TEST(ConversationFeeds, AnAnsweredPaneCatchesUpThroughItsFeedNotPastIt) {
    // A watched pane's daemon pushes the answer's effect itself: no second watch goes out past
    // the feeds. A polled one is loaded now, not at its next poll ten seconds on.
    for (bool pushes : {true, false}) {
        SCOPED_TRACE(pushes ? "watched" : "polled");
        FeedRig rig(pushes);
        rig.pushOnWatch("%1", ConversationPush::Kind::full, talk("g", 0, {"ask", "answer"}));
        {
            std::lock_guard<std::mutex> guard(rig.lock);
            rig.loaded = talk("g", 0, {"ask", "answer"});
        }
        rig.link();
        ASSERT_TRUE(rig.main->runUntil(
            [&] {
                return rig.log(rig.one).has_value() && !rig.feeds->loading(rig.one) &&
                       (pushes ? !rig.feeds->awaitingFirstPush(rig.one)
                               : rig.feeds->polling(rig.one));
            },
            30));
        const std::size_t watches = rig.watchLines("%1").size();
        rig.fleet->pushes.catchUp(rig.one);
        EXPECT_EQ(rig.feeds->loading(rig.one), !pushes);
        rig.main->runFor(0.2);
        EXPECT_EQ(rig.watchLines("%1").size(), watches);
        EXPECT_EQ(rig.feeds->watching(rig.one), pushes);
    }
}

TEST(ConversationFeeds, ANewSessionClearsThePaneAndWatchesItAfresh) {
    FeedRig rig;
    rig.pushOnWatch("%1", ConversationPush::Kind::full, talk("g", 0, {"old ask", "old answer"}));
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one).has_value(); }, 30));
    rig.pushOnWatch("%1", ConversationPush::Kind::full, talk("h", 0, {"new ask"}));
    rig.fleet->applySnapshot(machineShowing({agentPane("%1", std::nullopt, "s2"), agentPane("%2"),
                                             agentPane("%3", true)}),
                             "A");
    EXPECT_FALSE(rig.log(rig.one).has_value() && rig.log(rig.one)->generation == "g");
    ASSERT_TRUE(rig.main->runUntil(
        [&] { return rig.log(rig.one) && rig.log(rig.one)->generation == "h"; }, 30));
    // The second watch asked from scratch: the old conversation is not the new session's.
    std::vector<std::string> lines = rig.watchLines("%1");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "watch");

    // A pane that becomes a plain shell leaves the background set and stops its feed.
    rig.fleet->applySnapshot(machineShowing({agentPane("%1", true), agentPane("%2")}), "A");
    EXPECT_EQ(rig.feeds->synced(), (std::set<AgentRef>{rig.two}));
    EXPECT_FALSE(rig.feeds->watching(rig.one));
}

TEST(ConversationFeeds, AFreshCopyOfAWatchedPaneWaitsForItsPreparationToPublish) {
    FeedRig rig;
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.feeds->watching(rig.one); }, 30));
    rig.feeds->pushed({"%1", ConversationPush::Kind::full, talk("g", 0, {"ask", "answer"})}, "A");
    ASSERT_TRUE(rig.feeds->preparationOf(rig.one)->working());
    std::optional<std::optional<Transcript>> fresh;
    rig.feeds->freshConversation(rig.one, [&](std::optional<Transcript> t) { fresh = t; });
    EXPECT_FALSE(fresh.has_value()); // the messages' highlights are still being prepared
    ASSERT_TRUE(rig.main->runUntil([&] { return fresh.has_value(); }, 30));
    ASSERT_TRUE(*fresh);
    EXPECT_EQ((*fresh)->entries.size(), 2u);
    EXPECT_FALSE(ConversationPreparation::lacksHighlights(*rig.log(rig.one)));
}

TEST(ConversationDemandHolder, AViewRegistersBeforeItReleasesAndReleasesWhenItGoes) {
    FeedRig rig(false);
    std::vector<std::optional<ConversationDemand>> seen;
    {
        ConversationDemandHolder holder(*rig.fleet);
        AgentRef ref{"B", "%9"}; // no background demand: only the holder's counts
        holder.show(ref, true);
        seen.push_back(rig.feeds->demand(ref));
        EXPECT_EQ(rig.feeds->visiblePanes(), std::vector<AgentRef>{ref});
        EXPECT_GT(rig.fleet->keptConversations.shownAt.at(ref), Date::min());
        holder.show(ref, true); // the same key again registers nothing new
        seen.push_back(rig.feeds->demand(ref));
        holder.show(ref, false); // scrolled off screen
        seen.push_back(rig.feeds->demand(ref));
        holder.show(AgentRef{"B", "%8"}, true); // switched to another pane
        seen.push_back(rig.feeds->demand(ref));
        seen.push_back(rig.feeds->demand({"B", "%8"}));
    }
    seen.push_back(rig.feeds->demand({"B", "%8"}));
    using D = ConversationDemand;
    EXPECT_EQ(seen, (std::vector<std::optional<D>>{D::visible, D::visible, D::hidden, std::nullopt,
                                                   D::visible, std::nullopt}));
}

TEST(ConversationFeeds, FilesSentWithAMessageArePushedBackAsItsFilesNotAsPaths) {
    FeedRig rig;
    const std::string staged =
        "/home/ada/.local/share/tolvan/artifacts/" + std::string(64, 'c') + "-notes.txt";
    rig.pushOnWatch("%1", ConversationPush::Kind::full,
                    talk("g", 0, {"Use SQLite\n" + staged, "Done."}));
    rig.link();
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one).has_value(); }, 30));
    const TranscriptEntry& sent = rig.log(rig.one)->entries[0];
    EXPECT_EQ(sent.text, "Use SQLite");
    ASSERT_TRUE(sent.attachments);
    ASSERT_EQ(sent.attachments->size(), 1u);
    EXPECT_EQ(sent.attachments->front().label, "notes.txt");
    EXPECT_EQ(sent.attachments->front().path, staged);
    // The same conversation again is already held; its tail continues it.
    const auto changes = rig.fleet->conversations.changes();
    rig.feeds->pushed(
        {"%1", ConversationPush::Kind::full, talk("g", 0, {"Use SQLite\n" + staged, "Done."})},
        "A");
    rig.main->runFor(0.05);
    EXPECT_EQ(rig.fleet->conversations.changes(), changes);
    rig.feeds->pushed({"%1", ConversationPush::Kind::append, talk("g", 2, {staged})}, "A");
    ASSERT_TRUE(rig.main->runUntil([&] { return rig.log(rig.one)->entries.size() == 3; }, 30));
    EXPECT_EQ(rig.log(rig.one)->entries[2].text, "");
    EXPECT_EQ(rig.log(rig.one)->entries[2].attachments->size(), 1u);
}

} // namespace conversationfeeds
