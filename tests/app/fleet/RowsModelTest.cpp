// The views' shared list model: an update in place names the roles whose values changed, so a
// view re-evaluates only what depends on them; a row that changed only outside its roles is
// told whole, and rows that change shape reset the model.

#ifdef TOLVAN_WITH_APP

#include "app/fleet/ui/RowsModel.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

using namespace tolvan;

// Feeds a RowsModel a known list, changes it, and compares the signals it emits with a table of
// expected ones. Each table case builds a new model and fills it before a spy or slot is attached,
// so what the first fill emits is not counted. Without keys, rows are matched by position; once
// setKeys names identifying keys, rows are followed by those values and can be told as removed,
// inserted or moved. Besides the signals, the tests read back rows(), and some also data(), so a
// change told correctly but stored wrongly still fails.
TEST(RowsModel, AnUpdateInPlaceNamesTheRolesThatChanged) {
    // Roles are numbered from Qt::UserRole + 1 in the order the names are given to the
    // constructor, so these numbers hold only for a model built with pane, x, title in that order.
    const int pane = Qt::UserRole + 1, x = Qt::UserRole + 2, title = Qt::UserRole + 3;
    const std::vector<QVariantMap> start = {{{"pane", "a"}, {"x", 1}, {"title", "A"}},
                                            {{"pane", "b"}, {"x", 2}, {"title", "B"}}};
    // One dataChanged signal cut down to its first row and its roles. The role lists are compared
    // in order, so a row where x and title change must name x first.
    struct Told {
        int row;
        QList<int> roles;
        bool operator==(const Told&) const = default;
    };
    struct Case {
        const char* what;
        std::vector<QVariantMap> rows;
        std::vector<Told> told;
        bool reset;
    };
    // In the second case row 0 goes from x 1 to 3 and from title A to A2, which gives {x, title},
    // while row 1 changes only pane from b to c, which gives {pane}: one signal for each row,
    // lower row first.
    const std::vector<Case> cases = {
        {"one place changes",
         {start[0], {{"pane", "b"}, {"x", 5}, {"title", "B"}}},
         {{1, {x}}},
         false},
        {"two roles of both rows",
         {{{"pane", "a"}, {"x", 3}, {"title", "A2"}}, {{"pane", "c"}, {"x", 2}, {"title", "B"}}},
         {{0, {x, title}}, {1, {pane}}},
         false},
        {"nothing changes", start, {}, false},
        {"a new key changes the rows' shape, which resets",
         {{{"pane", "a"}, {"x", 1}, {"title", "A"}, {"extra", true}},
          {{"pane", "b"}, {"x", 2}, {"title", "B"}, {"extra", true}}},
         {},
         true},
        {"another row count resets", {start[0]}, {}, true},
    };
    for (const Case& c : cases) {
        RowsModel model({"pane", "x", "title"}, nullptr);
        model.setRows(start);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows(c.rows);
        std::vector<Told> told;
        // The arguments of dataChanged are the top left index, the bottom right index and the
        // roles, hence positions 0 and 2.
        for (const QList<QVariant>& signal : changed)
            told.push_back({signal.at(0).toModelIndex().row(), signal.at(2).value<QList<int>>()});
        EXPECT_TRUE(told == c.told) << c.what;
        // A case that expects a reset passes only with exactly one; two would fail it.
        EXPECT_EQ(reset.count() == 1, c.reset) << c.what;
        EXPECT_EQ(model.rows(), c.rows) << c.what;
    }

    // Rows keeping their keys but changing only a key outside the roles: told with no roles,
    // which a view reads as every role.
    RowsModel model({"pane"}, nullptr);
    model.setRows({{{"pane", "a"}, {"extra", 1}}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows({{{"pane", "a"}, {"extra", 2}}});
    // An assertion that stops the test, because front() on an empty spy has nothing to return.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.front().at(2).value<QList<int>>().isEmpty());
}

// setValues takes a row number and name and value pairs, and changes part of one row where setRows
// replaces the list. It must tell at most one dataChanged, naming only roles whose value differs,
// and never reset.
TEST(RowsModel, ChangingSomeRolesOfARowTellsOnlyThoseThatChanged) {
    const int x = Qt::UserRole + 2, title = Qt::UserRole + 3;
    const QVariantMap first = {{"pane", "a"}, {"x", 1}, {"title", "A"}};
    const QVariantMap second = {{"pane", "b"}, {"x", 2}, {"title", "B"}};
    struct Case {
        const char* what;
        std::size_t row;
        std::vector<std::pair<QString, QVariant>> values;
        QList<int> told; // empty: nothing is told
        QVariantMap after;
    };
    // In the second case x is given as 2, which it already is, and title goes from B to C, so
    // title alone is told.
    const std::vector<Case> cases = {
        {"one role moves", 1, {{"x", 7}}, {x}, {{"pane", "b"}, {"x", 7}, {"title", "B"}}},
        {"a value kept is not told",
         1,
         {{"x", 2}, {"title", "C"}},
         {title},
         {{"pane", "b"}, {"x", 2}, {"title", "C"}}},
        {"nothing changes", 0, {{"x", 1}, {"title", "A"}}, {}, first},
        {"a name that is no role is left out", 0, {{"width", 5}}, {}, first},
        {"a row past the end changes nothing", 2, {{"x", 9}}, {}, first},
    };
    for (const Case& c : cases) {
        RowsModel model({"pane", "x", "title"}, nullptr);
        model.setRows({first, second});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setValues(c.row, c.values);
        // Nothing told means no signal at all. A signal with an empty role list would mean the
        // opposite, that every role may have changed.
        if (c.told.isEmpty()) {
            EXPECT_EQ(changed.count(), 0) << c.what;
        } else {
            ASSERT_EQ(changed.count(), 1) << c.what;
            EXPECT_EQ(changed.front().at(0).toModelIndex().row(), static_cast<int>(c.row))
                << c.what;
            EXPECT_EQ(changed.front().at(2).value<QList<int>>(), c.told) << c.what;
        }
        EXPECT_EQ(reset.count(), 0) << c.what;
        // The case past the end uses row 2 of a two-row model, which cannot be read back, so row 0
        // is checked for being untouched instead.
        EXPECT_EQ(model.rows()[c.row < 2 ? c.row : 0], c.after) << c.what;
        EXPECT_EQ(model.data(model.index(static_cast<int>(c.row < 2 ? c.row : 0)), x),
                  c.after.value("x"))
            << c.what;
    }
}

// With machine and pane as keys, the model must turn the old list into the new one by removals,
// moves, changes and insertions, and fall back to a reset when a key is repeated or a kept row has
// other roles.
TEST(RowsModel, KeyedRowsThatComeGoOrMoveAreToldAsSuchAndTheOthersKeepTheirRows) {
    const int status = Qt::UserRole + 3;
    // Rows with the same machine and pane can differ only in status, which is why the dataChanged
    // slot below can expect that single role.
    auto row = [](const char* machine, const char* pane, const char* state) {
        return QVariantMap{{"machine", machine}, {"pane", pane}, {"status", state}};
    };
    // Both machines have a p1 and a p2, so neither key identifies a row by itself; only the pair
    // does.
    const std::vector<QVariantMap> start = {row("A", "p1", "idle"), row("A", "p2", "idle"),
                                            row("B", "p1", "idle"), row("B", "p2", "idle")};
    // What the model tells, in order: "-2" rows removed from 2, "+1" inserted at 1, "3>0" a row
    // moved from 3 to 0, "~1" row 1 changed, "reset".
    struct Case {
        const char* what;
        std::vector<QVariantMap> rows;
        std::vector<std::string> told;
    };
    // Row numbers count in the list as the earlier steps left it. With one removed, one added and
    // one changed, taking out row 1 brings B p1 up to row 1, so its change is "~1", and the new
    // row then goes in at 2. A move down names the row it lands in front of, counted before the
    // move: "0>4" puts row 0 behind the last of four rows, where it is row 3, hence the "~3" after
    // it.
    const std::vector<Case> cases = {
        {"an agent added in the middle",
         {start[0], start[1], row("A", "p3", "blocked"), start[2], start[3]},
         {"+2"}},
        {"an agent added at the end",
         {start[0], start[1], start[2], start[3], row("C", "p1", "idle")},
         {"+4"}},
        {"an agent removed", {start[0], start[2], start[3]}, {"-1"}},
        {"two agents removed together", {start[0], start[3]}, {"-1..2"}},
        {"an agent changed, nothing else",
         {start[0], row("A", "p2", "blocked"), start[2], start[3]},
         {"~1"}},
        {"an agent moved to the top", {start[3], start[0], start[1], start[2]}, {"3>0"}},
        {"an agent moved and changed",
         {row("B", "p1", "blocked"), start[0], start[1], start[3]},
         {"2>0", "~0"}},
        {"one removed, one added, one changed",
         {start[0], row("B", "p1", "working"), row("C", "p9", "idle"), start[3]},
         {"-1", "~1", "+2"}},
        {"the same pane on another machine is another agent",
         {start[0], start[1], start[2], row("C", "p2", "idle")},
         {"-3", "+3"}},
        {"every agent gone", {}, {"-0..3"}},
        {"a key twice resets", {start[0], start[0], start[1]}, {"reset"}},
        // The rows that keep their places at either end are left out of the merge; what moves
        // between them is told as it was, and a row at an end is still compared and told.
        {"an end row changed while the rows between move",
         {row("A", "p1", "blocked"), start[3], start[1], start[2]},
         {"~0", "3>1"}},
        {"the last row changed while the two before it swap",
         {start[0], start[2], start[1], row("B", "p2", "blocked")},
         {"2>1", "~3"}},
        {"an agent moved down is one move", {start[1], start[2], start[0], start[3]}, {"0>3"}},
        {"an agent moved down and changed",
         {start[1], start[2], start[3], row("A", "p1", "blocked")},
         {"0>4", "~3"}},
        {"a key twice at the end resets", {start[0], start[3], start[3]}, {"reset"}},
        {"a key of the first row also after it resets", {start[0], start[0], start[3]}, {"reset"}},
        {"a kept row with other roles resets",
         {start[0], {{"machine", "A"}, {"pane", "p2"}, {"status", "idle"}, {"extra", 1}}},
         {"reset"}},
    };
    for (const Case& c : cases) {
        RowsModel model({"machine", "pane", "status"}, nullptr);
        // The keys are set before the first rows, so the start list is already keyed when the
        // update under test arrives.
        model.setKeys({"machine", "pane"});
        model.setRows(start);
        std::vector<std::string> told;
        // All the slots append to one vector, which keeps the order between different signals; a
        // spy for each signal would lose it.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) {
                             told.push_back("-" + std::to_string(first) +
                                            (first == last ? "" : ".." + std::to_string(last)));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int) {
                             told.push_back("+" + std::to_string(first));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [&](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                             // Qt gives the destination in the numbering from before the move, so
                             // for a move down it is one more than the row's final place.
                             told.push_back(std::to_string(from) + ">" + std::to_string(to));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& at, const QModelIndex&, const QList<int>& roles) {
                             told.push_back("~" + std::to_string(at.row()));
                             EXPECT_EQ(roles, QList<int>{status}) << c.what;
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { told.push_back("reset"); });
        QSignalSpy counted(&model, &RowsModel::countChanged);
        model.setRows(c.rows);
        EXPECT_EQ(told, c.told) << c.what;
        // Whatever was told, the model holds the new rows in their order, and a view reading
        // it through its roles sees them.
        EXPECT_EQ(model.rows(), c.rows) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(model.data(model.index(static_cast<int>(i)), status),
                      c.rows[i].value("status"))
                << c.what << " row " << i;
        // countChanged follows the net size: one row removed and another inserted leaves four rows
        // and emits nothing, while a reset from four rows to three emits it once.
        EXPECT_EQ(counted.count(), c.rows.size() != start.size() ? 1 : 0) << c.what;
    }
}

#endif
