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

TEST(RowsModel, AnUpdateInPlaceNamesTheRolesThatChanged) {
    const int pane = Qt::UserRole + 1, x = Qt::UserRole + 2, title = Qt::UserRole + 3;
    const std::vector<QVariantMap> start = {{{"pane", "a"}, {"x", 1}, {"title", "A"}},
                                            {{"pane", "b"}, {"x", 2}, {"title", "B"}}};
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
        for (const QList<QVariant>& signal : changed)
            told.push_back({signal.at(0).toModelIndex().row(), signal.at(2).value<QList<int>>()});
        EXPECT_TRUE(told == c.told) << c.what;
        EXPECT_EQ(reset.count() == 1, c.reset) << c.what;
        EXPECT_EQ(model.rows(), c.rows) << c.what;
    }

    // Rows keeping their keys but changing only a key outside the roles: told with no roles,
    // which a view reads as every role.
    RowsModel model({"pane"}, nullptr);
    model.setRows({{{"pane", "a"}, {"extra", 1}}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows({{{"pane", "a"}, {"extra", 2}}});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.front().at(2).value<QList<int>>().isEmpty());
}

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
        if (c.told.isEmpty()) {
            EXPECT_EQ(changed.count(), 0) << c.what;
        } else {
            ASSERT_EQ(changed.count(), 1) << c.what;
            EXPECT_EQ(changed.front().at(0).toModelIndex().row(), static_cast<int>(c.row))
                << c.what;
            EXPECT_EQ(changed.front().at(2).value<QList<int>>(), c.told) << c.what;
        }
        EXPECT_EQ(reset.count(), 0) << c.what;
        EXPECT_EQ(model.rows()[c.row < 2 ? c.row : 0], c.after) << c.what;
        EXPECT_EQ(model.data(model.index(static_cast<int>(c.row < 2 ? c.row : 0)), x),
                  c.after.value("x"))
            << c.what;
    }
}

#endif
