// The log's shared list: every edit leaves it holding what a plain vector would, across chunk
// boundaries and with a shifted front, while the copies taken before the edit keep what they held;
// and elements erased from the front are let go of at once.

#include "app/fleet/conversations/SharedChunks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tolvan;

namespace {

struct Edit {
    enum Kind { push, eraseFront, truncate, set, clear } kind;
    std::size_t count = 0; // elements pushed, erased or kept; the index set
};

struct EditCase {
    std::string name;
    std::vector<Edit> edits;
};

std::vector<int> contents(const SharedChunks<int>& list) {
    return std::vector<int>(list.begin(), list.end());
}

class SharedChunksEdits : public testing::TestWithParam<EditCase> {};

TEST_P(SharedChunksEdits, HoldWhatAVectorHoldsAndLeaveCopiesAlone) {
    SharedChunks<int> list;
    std::vector<int> model;
    int next = 0;
    // Every copy taken so far, beside what it held when taken.
    std::vector<std::pair<SharedChunks<int>, std::vector<int>>> copies;
    for (const Edit& edit : GetParam().edits) {
        copies.emplace_back(list, model);
        switch (edit.kind) {
        case Edit::push:
            for (std::size_t i = 0; i < edit.count; ++i) {
                list.push_back(next);
                model.push_back(next++);
            }
            break;
        case Edit::eraseFront:
            list.eraseFront(edit.count);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(edit.count, model.size())));
            break;
        case Edit::truncate:
            list.truncate(edit.count);
            if (edit.count < model.size())
                model.resize(edit.count);
            break;
        case Edit::set:
            list.mutableAt(edit.count) = -1 - next;
            model[edit.count] = -1 - next++;
            break;
        case Edit::clear:
            list.clear();
            model.clear();
            break;
        }
        ASSERT_EQ(contents(list), model);
        ASSERT_EQ(list.size(), model.size());
        if (!model.empty()) {
            EXPECT_EQ(list.front(), model.front());
            EXPECT_EQ(list.back(), model.back());
            EXPECT_EQ(list[model.size() / 2], model[model.size() / 2]);
        }
        for (const auto& [copy, held] : copies)
            ASSERT_EQ(contents(copy), held);
    }
    // Reading backwards walks the same elements.
    EXPECT_EQ(std::vector<int>(list.rbegin(), list.rend()),
              std::vector<int>(model.rbegin(), model.rend()));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SharedChunksEdits,
    testing::Values(
        EditCase{"WithinOneChunk",
                 {{Edit::push, 10}, {Edit::set, 3}, {Edit::truncate, 5}, {Edit::push, 2}}},
        EditCase{"AcrossChunks",
                 {{Edit::push, 64},
                  {Edit::push, 1},
                  {Edit::push, 200},
                  {Edit::set, 64},
                  {Edit::set, 263}}},
        EditCase{"FrontShiftedByLessThanAChunk",
                 {{Edit::push, 100},
                  {Edit::eraseFront, 3},
                  {Edit::push, 30},
                  {Edit::set, 0},
                  {Edit::set, 60},
                  {Edit::set, 126}}},
        EditCase{"FrontShiftedByWholeChunks",
                 {{Edit::push, 300},
                  {Edit::eraseFront, 128},
                  {Edit::eraseFront, 65},
                  {Edit::push, 70},
                  {Edit::set, 0}}},
        EditCase{"TruncatedThenRefilled",
                 {{Edit::push, 150},
                  {Edit::truncate, 70},
                  {Edit::push, 80},
                  {Edit::truncate, 64},
                  {Edit::push, 1},
                  {Edit::truncate, 1},
                  {Edit::push, 70}}},
        EditCase{"TruncatedWithAShiftedFront",
                 {{Edit::push, 140},
                  {Edit::eraseFront, 60},
                  {Edit::truncate, 3},
                  {Edit::push, 5},
                  {Edit::truncate, 4},
                  {Edit::push, 130}}},
        EditCase{"EmptiedEachWay",
                 {{Edit::push, 70},
                  {Edit::eraseFront, 70},
                  {Edit::push, 3},
                  {Edit::truncate, 0},
                  {Edit::push, 66},
                  {Edit::eraseFront, 500},
                  {Edit::push, 2},
                  {Edit::clear},
                  {Edit::push, 1}}},
        EditCase{"TruncateAndEraseBeyondTheEnd",
                 {{Edit::push, 10}, {Edit::truncate, 20}, {Edit::truncate, 10}, {Edit::push, 1}}}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST(SharedChunks, ErasedElementsAreLetGoOfAtOnce) {
    SharedChunks<std::shared_ptr<int>> list;
    const auto first = std::make_shared<int>(1);
    list.push_back(first);
    for (int i = 0; i < 10; ++i)
        list.push_back(std::make_shared<int>(i));
    SharedChunks<std::shared_ptr<int>> copy = list;
    EXPECT_EQ(first.use_count(), 2); // one chunk, shared by the copy
    list.eraseFront(1);
    // The copy still holds it in the chunk the two shared; the list no longer does.
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_EQ(*copy.front(), 1);
    EXPECT_EQ(*list.front(), 0);
    // Alone in its chunk, though the chunk stays.
    copy.eraseFront(1);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(copy.size(), 10U);
}

TEST(SharedChunks, EqualByElements) {
    SharedChunks<int> a, b;
    for (int i = 0; i < 100; ++i) {
        a.push_back(i);
        b.push_back(i);
    }
    EXPECT_EQ(a, b);
    // The same elements from a shifted front.
    SharedChunks<int> c;
    c.push_back(-1);
    for (int i = 0; i < 100; ++i)
        c.push_back(i);
    c.eraseFront(1);
    EXPECT_EQ(a, c);
    b.mutableAt(99) = 0;
    EXPECT_NE(a, b);
    b.truncate(99);
    EXPECT_NE(a, b);
}

} // namespace
