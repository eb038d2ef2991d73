// The attention queue's list model tells the views only of the rows a change touched.

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/AppModels.hpp"

#include <QAbstractItemModelTester>
#include <QObject>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace tolvan;
using apptest::TempDir;

namespace {

// The fingerprint takes in the machine, pane and kind, but not the title or the minute. A new
// title therefore leaves an item the same item with a changed card, while a new kind makes it
// another item. The tests below count on both.
AttentionItem waiting(const std::string& machine, const std::string& pane, AttentionKind kind,
                      int minute, const std::string& title = "") {
    AttentionItem item;
    item.kind = kind;
    item.fingerprint = {machine, pane, 7, kind, "abc"};
    item.card.machine = machine;
    item.card.paneID = pane;
    item.card.title = title.empty() ? "task " + pane : title;
    item.card.status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
    // Counted from a fixed day instead of the clock, so that calling with the same arguments gives
    // the same time and an unchanged item compares equal.
    item.waitingSince = Date(std::chrono::hours(24 * 20000) + std::chrono::minutes(minute));
    item.choices = {"Yes", "No"};
    return item;
}

MachineSnapshot queueSnapshotOf(const std::string& machine, std::vector<AttentionItem> queue) {
    MachineSnapshot snapshot;
    snapshot.machine = machine;
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = "main";
    workspace.number = 1;
    snapshot.workspaces.push_back(workspace);
    // Each queued item gets an agent of its pane, so a pane taken from the queue leaves the agents
    // too. The loop reads the queue and has to come before the move below.
    for (const AttentionItem& item : queue) {
        PanexAgent agent;
        agent.paneID = item.card.paneID;
        agent.workspaceID = "w1";
        agent.tabID = "w1-t1";
        agent.agent = "claude";
        agent.status = panex::AgentStatus(panex::AgentStatus::Case::blocked);
        snapshot.agents.push_back(agent);
    }
    snapshot.queue = std::move(queue);
    return snapshot;
}

/// The panes of the model's rows, in order.
std::vector<std::string> panesOf(const QueueModel& model) {
    // Reads through data() as a view would, not through the model's own entries, so the role is
    // tested along with the order.
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.data(model.index(row), QueueModel::PaneRole).toString().toStdString());
    return out;
}

} // namespace

TEST(QueueModel, AChangeTellsOnlyTheRowsItTouchesAndNeverResets) {
    using K = AttentionKind;
    const std::vector<AttentionItem> a{waiting("A", "p1", K::question, 1),
                                       waiting("A", "p2", K::permission, 2),
                                       waiting("A", "p3", K::question, 3)};
    // Machine B's single item is the same in every case. Any signal about "q1" would be an extra
    // entry in the list of what was told and fail the case.
    const std::vector<AttentionItem> b{waiting("B", "q1", K::question, 4)};
    struct Case {
        const char* what;
        std::vector<AttentionItem> a; // machine A's queue after the change
        // The expected signals in order, each a mark and a pane: "-" removed, "+" inserted, "~"
        // changed in place, ">" moved.
        std::vector<std::string> told;
    };
    std::vector<AttentionItem> retitled = a;
    retitled[1].card.title = "renamed";
    std::vector<AttentionItem> answered = a;
    answered.erase(answered.begin());
    std::vector<AttentionItem> another = a;
    // Its minute, 0, is earlier than the others', though it stands last in A's queue. One
    // insertion is expected and no moves.
    another.push_back(waiting("A", "p4", K::question, 0));
    // Turning three panes round needs only two moves. From p1 p2 p3, moving p2 behind p3 gives p1
    // p3 p2, and moving p1 to the end gives p3 p2 p1; p3 itself is never told of.
    const std::vector<AttentionItem> swapped{a[2], a[1], a[0]};
    // Only p1 passes the others, so this is one move of p1 and not two moves of p2 and p3.
    const std::vector<AttentionItem> firstLast{a[1], a[2], a[0]};
    std::vector<AttentionItem> rekinded = a;
    // Same pane and same minute but another kind, hence another fingerprint. The row is told as
    // removed and inserted, not as changed in place.
    rekinded[2] = waiting("A", "p3", K::plan, 3);
    const std::vector<Case> cases{
        {"nothing changed", a, {}},
        {"one pane's card changed", retitled, {"~p2"}},
        {"one pane answered", answered, {"-p1"}},
        {"a new pane waits", another, {"+p4"}},
        {"one pane waits for something else", rekinded, {"-p3", "+p3"}},
        {"the order turned round", swapped, {">p2", ">p1"}},
        {"the first pane went last", firstLast, {">p1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::ofstream(dir.path() + "/config.toml") << "";
        auto main = std::make_shared<ManualMainQueue>();
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet.openerFactory = [&](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet.add("A", Endpoint::local("unused"));
        fleet.add("B", Endpoint::local("unused"));
        fleet.applySnapshot(queueSnapshotOf("A", a), "A");
        fleet.applySnapshot(queueSnapshotOf("B", b), "B");
        // Built after both snapshots and before the signals are connected, so the four starting
        // rows are not among what is told.
        QueueModel model(fleet);
        // Watches the model's signals and indexes throughout. In this mode a broken rule of Qt's
        // model contract is logged as a warning and the test runs on.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        ASSERT_EQ(model.rowCount(), 4);
        std::vector<std::string> told;
        // Each signal with the pane of its row.
        auto paneAt = [&](int row) {
            return model.data(model.index(row), QueueModel::PaneRole).toString().toStdString();
        };
        // Taken before the removal, because afterwards these rows hold other panes or none and
        // their names could not be read.
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 told.push_back("-" + paneAt(row));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 told.push_back("+" + paneAt(row));
                         });
        // Qt gives the destination as a row in the order before the move. Moving down, the row
        // itself leaves a gap above, so it ends one higher: row 0 moved to 3 is found at row 2.
        // Moving up, the destination is already the final row.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [&](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                             told.push_back(">" + paneAt(to > from ? to - 1 : to));
                         });
        // A change that spans several rows fails here, since it would make views redraw rows that
        // did not change.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& first, const QModelIndex& last) {
                             EXPECT_EQ(first.row(), last.row());
                             told.push_back("~" + paneAt(first.row()));
                         });
        // No case expects this word, so a reset fails each of them, even one that ends with the
        // right rows.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { told.push_back("reset"); });
        // Only A gets a new snapshot; B's part of the queue stays as it was. The refresh brings
        // the model in line before the comparisons that follow at once.
        fleet.applySnapshot(queueSnapshotOf("A", c.a), "A");
        model.refresh();
        EXPECT_EQ(told, c.told);
        // Whatever was told, the rows are the queue's, in its order.
        std::vector<std::string> queued;
        for (const AttentionEntry& entry : fleet.queue())
            queued.push_back(entry.item.card.paneID);
        EXPECT_EQ(panesOf(model), queued);
        // Asserted first so that the loop below stays within both lists. It compares whole
        // entries, so a stale card under the right pane is caught too.
        ASSERT_EQ(model.entries().size(), fleet.queue().size());
        for (std::size_t i = 0; i < model.entries().size(); ++i)
            EXPECT_EQ(model.entries()[i], fleet.queue()[i]);
    }
}

namespace {

/// The panes a view holds when it follows the model's signals alone, row by row.
struct ViewOfRows {
    std::vector<std::string> panes;
    int layouts = 0;
    int moves = 0;

    // Starts from the model's current rows and from then on changes only through signals. The
    // connections are tied to the model and hold a pointer to this object, so it must stay in
    // place and outlive the last signal the model sends.
    explicit ViewOfRows(QueueModel& model) : panes(panesOf(model)) {
        auto paneAt = [&model](int row) {
            return model.data(model.index(row), QueueModel::PaneRole).toString().toStdString();
        };
        // Qt's last row is included in the range, while erase stops before its end, hence the
        // added one.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             panes.erase(panes.begin() + first, panes.begin() + last + 1);
                         });
        // Rows are inserted in rising order, so each index is right when it is used: for rows 2 to
        // 3, the one at 2 goes in before the one at 3.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this, paneAt](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 panes.insert(panes.begin() + row, paneAt(row));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                             ++moves;
                             // Copied before the erase, which would otherwise take the name away.
                             // The erase also shifts later rows up by one, so a move from 1 to 4
                             // puts the pane back at index 3.
                             std::string pane = panes[static_cast<std::size_t>(from)];
                             panes.erase(panes.begin() + from);
                             panes.insert(panes.begin() + (to > from ? to - 1 : to), pane);
                         });
        // A layout change does not say where each row went, so the view reads all of them again.
        // The count lets the test tell this road from single moves.
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [this, &model] {
            ++layouts;
            panes = panesOf(model);
        });
    }
};

} // namespace

TEST(QueueModel, AViewFollowingItsSignalsHoldsTheQueueAfterAnyReorder) {
    // Queues of several sizes shuffled, thinned and grown at random: a view that applies only
    // the signals ends with the queue's rows, and a row the view holds on to (the selection,
    // the current item) still shows its own entry.
    std::mt19937 random(17);
    for (int size : {3, 12, 40, 300}) {
        SCOPED_TRACE("queue of " + std::to_string(size));
        TempDir dir;
        std::ofstream(dir.path() + "/config.toml") << "";
        auto main = std::make_shared<ManualMainQueue>();
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet.openerFactory = [&](const Endpoint&) {
            return std::make_shared<SocketOpener>(dir.path() + "/nobody.sock");
        };
        fleet.add("A", Endpoint::local("unused"));
        // Only ever grows, so a pane added in a later round never reuses the name of one that was
        // answered, and a name stands for one pane throughout a size.
        int next = 0;
        std::vector<AttentionItem> queue;
        for (; next < size; ++next)
            queue.push_back(
                waiting("A", "p" + std::to_string(next), AttentionKind::question, next));
        fleet.applySnapshot(queueSnapshotOf("A", queue), "A");
        QueueModel model(fleet);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        ViewOfRows view(model);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // A different row is held in each round, wrapping round when the queue is shorter: in
            // a view of 3 panes, round 4 holds row 1.
            const std::string held =
                view.panes[static_cast<std::size_t>(round) % view.panes.size()];
            // A persistent index is what a view's selection keeps. The model has to carry it along
            // through moves and layout changes, which comparing the rows alone would not show.
            QPersistentModelIndex holding = model.index(static_cast<int>(
                std::find(view.panes.begin(), view.panes.end(), held) - view.panes.begin()));
            // Some panes answered, some new, the rest in a new order (the daemon's): a round
            // moves one pane, the next turns much of the queue round.
            std::vector<AttentionItem> changed;
            bool heldStays = true;
            for (const AttentionItem& item : queue) {
                // About one pane in ten is answered; a queue of one or two loses none. If the held
                // pane is among them, its index has no row left to follow and is not checked this
                // round.
                if (random() % 10 == 0 && queue.size() > 2) {
                    heldStays = heldStays && item.card.paneID != held;
                    continue;
                }
                changed.push_back(item);
            }
            // Even rounds swap one pair and odd rounds half as many pairs as there are panes, so
            // 40 panes get 20 swaps. A swap may pick the same pane twice and change nothing.
            const std::size_t swaps = round % 2 == 0 ? 1 : changed.size() / 2;
            for (std::size_t swap = 0; swap < swaps && changed.size() > 1; ++swap)
                std::swap(changed[random() % changed.size()], changed[random() % changed.size()]);
            // Adds none, one or two panes. The position is drawn from one more than the size, so a
            // new pane can also land at the very end.
            for (int added = static_cast<int>(random() % 3); added > 0; --added, ++next)
                changed.insert(
                    changed.begin() + static_cast<std::ptrdiff_t>(random() % (changed.size() + 1)),
                    waiting("A", "p" + std::to_string(next), AttentionKind::question, next));
            // Rounds build on one another: the next one thins and shuffles this queue, not the
            // first.
            queue = changed;
            fleet.applySnapshot(queueSnapshotOf("A", queue), "A");
            model.refresh();
            const std::vector<std::string> wanted = panesOf(model);
            std::vector<std::string> queued;
            for (const AttentionEntry& entry : fleet.queue())
                queued.push_back(entry.item.card.paneID);
            // The model is checked against the fleet first, then the view against the same list. A
            // failure in the second alone means the rows are right but the signals did not
            // describe the change.
            ASSERT_EQ(wanted, queued);
            // Stops the test on a mismatch, because the view carries its rows into the next round
            // and one wrong row would make all later rounds fail as well.
            ASSERT_EQ(view.panes, queued);
            if (heldStays) {
                // The index must still be valid before it is read, and must show the same pane
                // wherever its row has gone.
                ASSERT_TRUE(holding.isValid());
                EXPECT_EQ(holding.data(QueueModel::PaneRole).toString().toStdString(), held);
            }
        }
        // A few rows moving are told as moves; a large queue turned round as one new order.
        if (size >= 300)
            EXPECT_GT(view.layouts, 0);
        else if (size <= 12)
            EXPECT_EQ(view.layouts, 0);
    }
}
