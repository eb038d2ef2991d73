// Desktop notifications of the attention queue without a desktop: a recording notification
// centre, a fleet fed snapshots by hand. What is posted and withdrawn on queue changes, quiet
// hours, the actions of each choice list, the content, and answering from a notification only
// while the pane still waits on the same item.

#ifdef TOLVAN_WITH_APP

#include "app/shell/AttentionNotifier.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/notifications/NotificationsController.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace tolvan;
using apptest::TempDir;

namespace {

struct Recorder : NotificationCenter {
    std::vector<Request> added;
    std::vector<std::string> removed;
    int registrations = 0;
    std::vector<Category> categories;
    void setCategories(const std::vector<Category>& all) override {
        ++registrations;
        categories = all;
    }
    void add(const Request& request) override { added.push_back(request); }
    void removeDelivered(const std::vector<std::string>& ids) override {
        removed.insert(removed.end(), ids.begin(), ids.end());
    }
};

AttentionItem item(const std::string& pane, AttentionKind kind, std::vector<std::string> choices,
                   const std::string& hash = "h") {
    AttentionItem made;
    made.kind = kind;
    made.fingerprint = {"box", pane, 1, kind, hash};
    made.card.machine = "box";
    made.card.paneID = pane;
    made.card.space = "main";
    made.card.title = "task " + pane;
    made.card.agentDisplayName = "Claude Code";
    made.choices = std::move(choices);
    return made;
}

struct Rig {
    TempDir dir;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Fleet> fleet;
    std::shared_ptr<Recorder> center = std::make_shared<Recorder>();
    std::unique_ptr<AttentionNotifier> notifier;
    explicit Rig(const std::string& config = "") {
        std::ofstream(dir.path() + "/config.toml") << config;
        fleet = std::make_unique<Fleet>(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet->openerFactory = [this](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        notifier = std::make_unique<AttentionNotifier>(*fleet, center);
        notifier->hourNow = [] { return 12; };
    }
    /// The machine "box" shows these items.
    std::vector<AttentionEntry> show(std::vector<AttentionItem> items) {
        MachineSnapshot snapshot;
        snapshot.machine = "box";
        snapshot.takenAt = std::chrono::system_clock::now();
        for (const AttentionItem& i : items) {
            PanexAgent agent;
            agent.paneID = i.card.paneID;
            agent.workspaceID = "w1";
            agent.agent = "claude";
            snapshot.agents.push_back(agent);
        }
        snapshot.queue = std::move(items);
        fleet->add("box", Endpoint::local("unused"));
        fleet->applySnapshot(snapshot, "box");
        return fleet->queue();
    }
};

} // namespace

TEST(AttentionNotifier, PostsOnlyWhatEntersTheQueueAndWithdrawsWhatLeaves) {
    Rig rig;
    AttentionEntry a{"box", item("p1", AttentionKind::question, {"Yes", "No"})};
    AttentionEntry b{"box", item("p2", AttentionKind::plan, {"Go"})};
    rig.notifier->queueChanged({}, {});
    rig.notifier->queueChanged({}, {a, a, b}); // a twice: one notification
    ASSERT_EQ(rig.center->added.size(), 2u);
    EXPECT_EQ(rig.center->added[0].identifier, "tolvan:" + a.id());
    rig.notifier->queueChanged({a, b}, {b, a}); // reordered: nothing
    EXPECT_EQ(rig.center->added.size(), 2u);
    rig.notifier->queueChanged({b, a}, {b});
    EXPECT_EQ(rig.center->removed, std::vector<std::string>{"tolvan:" + a.id()});
    EXPECT_FALSE(rig.notifier->posted().contains(a.id()));

    // A kind that is switched off, quiet hours, or a muted pane: never notified later.
    AttentionEntry done{"box", item("p3", AttentionKind::finished, {})};
    rig.notifier->queueChanged({b}, {b, done});
    rig.notifier->hourNow = [] { return 23; };
    AttentionEntry late{"box", item("p4", AttentionKind::question, {"Yes"})};
    rig.notifier->queueChanged({b, done}, {b, done, late});
    rig.notifier->hourNow = [] { return 12; };
    NotificationsController(*rig.fleet).setNotificationsMuted("box", std::string("p5"), true);
    AttentionEntry muted{"box", item("p5", AttentionKind::question, {"Yes"})};
    rig.notifier->queueChanged({b, done, late}, {b, done, late, muted});
    rig.notifier->queueChanged({b, done, late, muted}, {b, done, late, muted});
    EXPECT_EQ(rig.center->added.size(), 2u);
    // Leaving and coming back with the same identity is new again.
    rig.notifier->queueChanged({b, done, late, muted}, {b, done, muted});
    rig.notifier->queueChanged({b, done, muted}, {b, done, muted, late});
    EXPECT_EQ(rig.center->added.size(), 3u);

    // An item that left without a change reaching the notifier (an answer's prediction took it
    // out and the daemon's snapshot agreed) and comes back with the same identity, after the
    // multiplexer restarted: its old notification is withdrawn and it is notified again.
    rig.center->removed.clear();
    rig.notifier->queueChanged({b, done, muted}, {b, done, muted, late});
    EXPECT_EQ(rig.center->added.size(), 4u);
    EXPECT_EQ(rig.center->added.back().identifier, "tolvan:" + late.id());
    EXPECT_EQ(rig.center->removed, std::vector<std::string>{"tolvan:" + late.id()});
}

TEST(AttentionNotifier, OneWaitIsOneNotificationWhateverKindItIsReadAs) {
    Rig rig("[notifications]\nsound = true\n");
    // The plan read from the record, then the menu that asks about it, in the same state.
    AttentionEntry plan{"box", item("p1", AttentionKind::plan, {"Go"}, "plan")};
    AttentionEntry menu{"box", item("p1", AttentionKind::asking, {"Yes", "No"}, "menu")};
    AttentionEntry other{"box", item("p2", AttentionKind::question, {"A"})};
    rig.notifier->queueChanged({}, {plan, other});
    ASSERT_EQ(rig.center->added.size(), 2u);
    EXPECT_TRUE(rig.center->added[0].sound);
    const std::string first = rig.center->added[0].identifier;

    rig.notifier->queueChanged({plan, other}, {menu, other});
    ASSERT_EQ(rig.center->added.size(), 3u);
    EXPECT_EQ(rig.center->added[2].identifier, first); // updated in place
    EXPECT_FALSE(rig.center->added[2].sound);
    EXPECT_EQ(rig.center->added[2].title, "Claude Code \u00b7 Asking");
    EXPECT_TRUE(rig.center->removed.empty());
    EXPECT_TRUE(rig.notifier->posted().contains(menu.id()));
    EXPECT_FALSE(rig.notifier->posted().contains(plan.id()));
    // The notification answers for the item it now shows.
    EXPECT_EQ(*rig.center->added[2].userInfo.member("tolvan")->stringMember("itemID"), menu.id());

    // A new state of the pane is a new wait.
    AttentionEntry later{"box", item("p1", AttentionKind::question, {"Yes"}, "later")};
    later.item.fingerprint.stateChangeSeq = 2;
    rig.notifier->queueChanged({menu, other}, {later, other});
    ASSERT_EQ(rig.center->added.size(), 4u);
    EXPECT_NE(rig.center->added[3].identifier, first);
    EXPECT_TRUE(rig.center->added[3].sound);
    EXPECT_EQ(rig.center->removed, std::vector<std::string>{first});

    // Unless it shows the very wait it showed: the same question read again in the next state
    // keeps its notification, brought up to date without a sound.
    rig.center->removed.clear();
    AttentionEntry again = later;
    again.item.fingerprint.stateChangeSeq = 3;
    rig.notifier->queueChanged({later, other}, {again, other});
    ASSERT_EQ(rig.center->added.size(), 5u);
    EXPECT_EQ(rig.center->added[4].identifier, rig.center->added[3].identifier);
    EXPECT_FALSE(rig.center->added[4].sound);
    EXPECT_TRUE(rig.center->removed.empty());
    later = again;

    // A wait whose new kind is switched off is withdrawn, not updated.
    rig.center->removed.clear();
    std::ofstream(rig.dir.path() + "/config.toml") << "[notifications]\nfinished = false\n";
    rig.fleet->reloadConfig();
    AttentionEntry done{"box", item("p1", AttentionKind::finished, {}, "done")};
    done.item.fingerprint.stateChangeSeq = 3;
    rig.notifier->queueChanged({later, other}, {done, other});
    EXPECT_EQ(rig.center->added.size(), 5u);
    EXPECT_EQ(rig.center->removed, std::vector<std::string>{rig.center->added[3].identifier});
}

TEST(AttentionNotifier, APaneMovedToAnotherSpaceKeepsItsWaitsNotificationUnderItsNewName) {
    // p1's agent waits at its question; the multiplexer then shows the same wait (the same
    // state) under the name p1 has in the space it went to, or another pane's wait arrives.
    struct Case {
        const char* what;
        std::function<void(PaneMoveTrail&)> moves;
        std::int64_t seq; // of the item under the new name
        bool sameWait;
    };
    const Case cases[] = {
        {"moved, the reply named the new pane",
         [](PaneMoveTrail& t) {
             t.sent("c1", "box", "p1");
             t.answered({"c1",
                         CommandReply::Status::done,
                         JSON::parse(R"({"move_result":{"pane":{"pane_id":"w2:p1"}}})"),
                         {}});
         },
         1, true},
        {"on its way: the snapshot came before the reply",
         [](PaneMoveTrail& t) { t.sent("c1", "box", "p1"); }, 1, true},
        {"moved, but to another pane",
         [](PaneMoveTrail& t) {
             t.sent("c1", "box", "p1");
             t.answered({"c1",
                         CommandReply::Status::done,
                         JSON::parse(R"({"move_result":{"pane":{"pane_id":"w2:p9"}}})"),
                         {}});
         },
         1, false},
        {"the move failed",
         [](PaneMoveTrail& t) {
             t.sent("c1", "box", "p1");
             t.answered(CommandReply::failed("c1", "no such tab"));
         },
         1, false},
        {"another machine's pane moved", [](PaneMoveTrail& t) { t.sent("c1", "far", "p1"); }, 1,
         false},
        {"no move: another pane that waits", [](PaneMoveTrail&) {}, 1, false},
        {"moved, and in a new state since", [](PaneMoveTrail& t) { t.sent("c1", "box", "p1"); }, 2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig("[notifications]\nsound = true\n");
        AttentionEntry there{"box", item("p1", AttentionKind::question, {"Yes", "No"})};
        AttentionEntry here{"box", item("w2:p1", AttentionKind::question, {"Yes", "No"})};
        here.item.fingerprint.stateChangeSeq = c.seq;
        rig.notifier->queueChanged({}, {there});
        ASSERT_EQ(rig.center->added.size(), 1u);
        const std::string first = rig.center->added[0].identifier;
        c.moves(rig.fleet->commands.paneMoves);
        rig.notifier->queueChanged({there}, {here});
        ASSERT_EQ(rig.center->added.size(), 2u);
        const NotificationCenter::Request& now = rig.center->added[1];
        EXPECT_EQ(now.identifier == first, c.sameWait);
        EXPECT_EQ(now.sound, !c.sameWait);
        EXPECT_EQ(rig.center->removed.empty(), c.sameWait);
        // Whichever it is, the notification opens and answers the pane by its new name.
        EXPECT_EQ(*now.userInfo.member("tolvan")->stringMember("pane"), "w2:p1");
    }
}

TEST(AttentionNotifier, QuietHours) {
    struct Case {
        const char* text;
        int hour;
        bool quiet;
    };
    for (const Case& c :
         {Case{"23-6", 23, true}, Case{"23-6", 5, true}, Case{"23-6", 6, false},
          Case{"23-6", 22, false}, Case{"9-17", 9, true}, Case{"9-17", 17, false},
          Case{"8-8", 8, false}, Case{"22", 23, false}, Case{"22:00-06:00", 23, false},
          Case{"1-2-3", 1, false}, Case{"", 0, false}, Case{" 22 - 06 ", 3, true},
          Case{"25-3", 2, true}, Case{"25-3", 23, false}})
        EXPECT_EQ(AttentionNotifier::isQuietNow(c.text, c.hour), c.quiet)
            << c.text << " at " << c.hour;
}

TEST(AttentionNotifier, ChoicesBecomeActionsAndCategoriesAreSharedAndCapped) {
    Rig rig("[notifications]\nfinished = true\nsound = true\n");
    AttentionItem six =
        item("p1", AttentionKind::question, {"No", "Nope", "Deny all", "Yes", "Allow", "x"});
    six.card.lastMessage = std::string(300, 'm');
    rig.notifier->queueChanged({}, {{"box", six}});
    ASSERT_EQ(rig.center->added.size(), 1u);
    const NotificationCenter::Request& posted = rig.center->added[0];
    EXPECT_EQ(posted.title, "Claude Code · Question");
    EXPECT_EQ(posted.subtitle, "box · main · task p1");
    EXPECT_EQ(posted.thread, "box/p1");
    EXPECT_TRUE(posted.sound);
    EXPECT_TRUE(posted.timeSensitive);
    EXPECT_EQ(posted.body, std::string(240, 'm'));
    EXPECT_EQ(posted.userInfo.member("tolvan")->arrayMember("choices")->size(), 4u);
    const auto& actions = rig.notifier->categories().at(posted.category).actions;
    ASSERT_EQ(actions.size(), 6u);
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& action : actions)
        seen.emplace_back(action.identifier, action.destructive);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"TOLVAN_CHOICE_0", true},
                                                               {"TOLVAN_CHOICE_1", true},
                                                               {"TOLVAN_CHOICE_2", true},
                                                               {"TOLVAN_CHOICE_3", false},
                                                               {"TOLVAN_REPLY", false},
                                                               {"TOLVAN_OPEN", false}}));
    EXPECT_TRUE(actions[4].textInput);
    EXPECT_TRUE(actions[5].foreground);

    // A finished turn offers the quick replies, passively; the same list shares its category.
    AttentionEntry finished{"box", item("p2", AttentionKind::finished, {})};
    AttentionEntry again{"box", item("p3", AttentionKind::finished, {})};
    rig.notifier->queueChanged({}, {finished, again});
    EXPECT_FALSE(rig.center->added[1].timeSensitive);
    EXPECT_EQ(rig.center->added[1].category, rig.center->added[2].category);
    EXPECT_EQ(rig.center->registrations, 2);
    const auto& quick = rig.notifier->categories().at(rig.center->added[1].category).actions;
    EXPECT_EQ(quick[0].title, "go");
    EXPECT_EQ(quick[3].title, "finalize plan");

    for (int i = 0; i < 45; ++i)
        rig.notifier->queueChanged({},
                                   {{"box", item("q" + std::to_string(i), AttentionKind::question,
                                                 {"choice " + std::to_string(i)})}});
    EXPECT_EQ(rig.notifier->categories().size(), AttentionNotifier::categoryLimit);
}

TEST(AttentionNotifier, ResponsesOpenOrAnswerOnlyTheItemStillWaiting) {
    Rig rig;
    std::vector<AttentionEntry> queue =
        rig.show({item("p1", AttentionKind::question, {"Postgres", "SQLite"})});
    ASSERT_EQ(queue.size(), 1u);
    rig.notifier->queueChanged({}, queue);
    ASSERT_EQ(rig.center->added.size(), 1u);
    const NotificationCenter::Request posted = rig.center->added[0];
    std::vector<AgentRef> opened;
    rig.notifier->onOpen = [&](const AgentRef& ref) { opened.push_back(ref); };

    rig.notifier->respond(posted.userInfo, "default", std::nullopt, posted.identifier);
    const AgentRef p1{"box", "p1"};
    EXPECT_EQ(opened, std::vector<AgentRef>{p1});
    EXPECT_EQ(rig.fleet->selectedAgent(), std::optional<AgentRef>(p1));
    EXPECT_TRUE(rig.fleet->outbox().entries.empty());

    // An item that moved on, or user info without a pane: nothing is sent.
    JSON stale = JSON::Object{
        {"tolvan", JSON::Object{{"machine", "box"}, {"pane", "p1"}, {"itemID", "old"}}}};
    rig.notifier->respond(stale, "TOLVAN_CHOICE_0", std::nullopt, "tolvan:old");
    rig.notifier->respond(JSON::Object{}, "TOLVAN_CHOICE_0", std::nullopt, posted.identifier);
    EXPECT_TRUE(rig.fleet->outbox().entries.empty());

    // A choice by its number: the answer goes through the fleet's command road.
    rig.notifier->respond(posted.userInfo, "TOLVAN_CHOICE_1", std::nullopt, posted.identifier);
    ASSERT_EQ(rig.fleet->outbox().entries.size(), 1u);
    EXPECT_NE(rig.fleet->outbox().entries[0].command.encode().serialized().find("SQLite"),
              std::string::npos)
        << rig.fleet->outbox().entries[0].command.encode().serialized();
}

#endif
