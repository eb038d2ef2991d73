// The shared list reads and writes like a vector across the runs it keeps its elements in (lists
// long enough to span many runs, changes at run edges, runs that split and empty), a copy never
// sees what the other list changes, a change to one element leaves the other runs shared, and
// the map made of it keeps its keys in order; two lists are compared by the elements they do not
// share.

#include "core/attention/SharedList.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace tolvan;

namespace {

using List = SharedList<std::string>;
// Taken from the list itself, so the positions computed below follow the run length if it changes.
constexpr std::size_t run = List::runLength;

// Each element carries its own index ("e0", "e1" and so on), so a lost, doubled or misplaced one
// shows up in a comparison. Some cases below also parse that number back, which relies on the
// one-letter prefix.
std::vector<std::string> numbered(std::size_t count, const std::string& prefix = "e") {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

/// Reads the list every way a caller does: in order, backwards, by index, by iterator arithmetic
/// and by distance, and compares each with the vector.
void expectSame(const List& list, const std::vector<std::string>& expected) {
    // The indexing below needs equal lengths, so a mismatch has to end the helper here. ASSERT
    // only returns from this function; a caller that must stop too has to check for it.
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), expected);
    EXPECT_EQ(std::vector<std::string>(list.rbegin(), list.rend()),
              std::vector<std::string>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(list.end() - list.begin(), static_cast<std::ptrdiff_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(list[i], expected[i]) << i;
        ASSERT_EQ(*(list.begin() + static_cast<std::ptrdiff_t>(i)), expected[i]) << i;
        // Walks back from the end: with 10 elements and i = 3 it steps back 7 and lands on index
        // 3, while i = 0 goes all the way to the first element.
        ASSERT_EQ(*(list.end() - static_cast<std::ptrdiff_t>(expected.size() - i)), expected[i]);
        ASSERT_EQ(*list.shared(i), expected[i]) << i;
    }
    EXPECT_TRUE(list == expected);
    // front() and back() of an empty vector are undefined, so they are compared only when there is
    // an element.
    if (!expected.empty()) {
        EXPECT_EQ(list.front(), expected.front());
        EXPECT_EQ(list.back(), expected.back());
    }
}

} // namespace

// Each case makes one change twice, to a list and to a plain vector with the same contents, and
// the vector then says what the list must hold.
TEST(SharedList, ReadsAndWritesLikeAVectorAcrossItsRuns) {
    // Not a multiple of the run length, so cutting the list evenly into runs leaves a remainder of
    // three elements.
    const std::size_t many = 5 * run + 3;
    const struct {
        const char* what;
        std::size_t length;
        std::function<void(List&, std::vector<std::string>&)> change;
    } cases[] = {
        {"nothing", many, [](List&, std::vector<std::string>&) {}},
        {"empty", 0, [](List&, std::vector<std::string>&) {}},
        {"one pushed onto an empty list", 0,
         [](List& l, std::vector<std::string>& v) {
             l.push_back(std::string("x"));
             v.push_back("x");
         }},
        {"set at a run's first and last element", many,
         [](List& l, std::vector<std::string>& v) {
             // Picks both sides of the first edge, the start of a later run and the very last
             // element, where an index is most easily given to the wrong run.
             for (std::size_t i : {run - 1, run, 2 * run, many - 1}) {
                 l.set(i, std::string("s") + std::to_string(i));
                 v[i] = "s" + std::to_string(i);
             }
         }},
        {"edited through the writable index", many,
         [](List& l, std::vector<std::string>& v) {
             // The list is not const here, so this index hands out a writable reference; the copy
             // taken before the change must not see the "!".
             l[3 * run + 1] += "!";
             v[3 * run + 1] += "!";
         }},
        {"inserted at the front, a run's edge and the end", many,
         [](List& l, std::vector<std::string>& v) {
             for (std::size_t i : {std::size_t(0), run, 2 * run + 1, l.size()}) {
                 // std::as_const selects the const begin(), so finding the position does not go
                 // through the list's writable side.
                 l.insert(std::as_const(l).begin() + static_cast<std::ptrdiff_t>(i),
                          "i" + std::to_string(i));
                 v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), "i" + std::to_string(i));
             }
         }},
        {"a run grown past twice its length splits", many,
         [](List& l, std::vector<std::string>& v) {
             // Every insertion uses the same index, so the new elements pile up in one place, each
             // before the last one, until the run there has to split.
             for (std::size_t k = 0; k < 2 * run + 5; ++k) {
                 l.insert(std::as_const(l).begin() + static_cast<std::ptrdiff_t>(run + 7),
                          "g" + std::to_string(k));
                 v.insert(v.begin() + static_cast<std::ptrdiff_t>(run + 7),
                          "g" + std::to_string(k));
             }
         }},
        {"erased across three runs", many,
         [](List& l, std::vector<std::string>& v) {
             // Removes 2 * run + 4 elements, from two before one multiple of the run length to two
             // past another, so the range starts and ends inside runs and swallows what lies
             // between.
             l.erase(std::as_const(l).begin() + static_cast<std::ptrdiff_t>(run - 2),
                     std::as_const(l).begin() + static_cast<std::ptrdiff_t>(3 * run + 2));
             v.erase(v.begin() + static_cast<std::ptrdiff_t>(run - 2),
                     v.begin() + static_cast<std::ptrdiff_t>(3 * run + 2));
         }},
        {"a whole run erased, then everything", many,
         [](List& l, std::vector<std::string>& v) {
             l.erase(std::as_const(l).begin() + static_cast<std::ptrdiff_t>(run),
                     std::as_const(l).begin() + static_cast<std::ptrdiff_t>(2 * run));
             v.erase(v.begin() + static_cast<std::ptrdiff_t>(run),
                     v.begin() + static_cast<std::ptrdiff_t>(2 * run));
             // Erasing the full range must leave a list that counts as empty; the comparison
             // afterwards then skips front() and back().
             l.erase(std::as_const(l).begin(), std::as_const(l).end());
             v.clear();
         }},
        {"popped and resized", many,
         [](List& l, std::vector<std::string>& v) {
             l.pop_back();
             v.pop_back();
             // Shrinks to one element past a run's edge, then grows again; the added elements must
             // be empty strings, as a vector's are.
             l.resize(run + 1);
             v.resize(run + 1);
             l.resize(3 * run);
             v.resize(3 * run);
         }},
        {"erased where a test holds", many,
         [](List& l, std::vector<std::string>& v) {
             // Looks at the code of the last character. The digits' codes have the same parity as
             // the digits, so "e13" is removed and "e20" stays.
             auto odd = [](const std::string& e) { return e.back() % 2 == 1; };
             // The expected count is taken from the vector while it still holds the odd elements,
             // so this check must come before the vector is changed.
             EXPECT_EQ(l.eraseIf(odd),
                       static_cast<std::size_t>(std::count_if(v.begin(), v.end(), odd)));
             std::erase_if(v, odd);
             // A second pass finds nothing left to remove and must report zero.
             EXPECT_EQ(l.eraseIf(odd), 0u);
         }},
        {"a whole run removed by a test", many,
         [](List& l, std::vector<std::string>& v) {
             // Matches exactly the elements numbered from run up to 2 * run - 1, one run's worth
             // side by side, so removal must cope with a run that ends up with nothing in it.
             auto second = [&](const std::string& e) {
                 const std::size_t n = std::stoul(e.substr(1));
                 return n >= run && n < 2 * run;
             };
             l.eraseIf(second);
             std::erase_if(v, second);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected = numbered(c.length);
        List list(expected);
        // Taken before the change, so any write that reaches elements still shared with it shows
        // up in the last comparison.
        const List before = list;
        c.change(list, expected);
        expectSame(list, expected);
        // The copy taken before still reads as it was.
        expectSame(before, numbered(c.length));
    }
}

TEST(SharedList, RandomChangesReadAsTheSameChangesToAVector) {
    // The fixed seed makes every execution draw the same sequence, so a failing step can be
    // reproduced.
    std::mt19937 random(82);
    List list;
    std::vector<std::string> expected;
    std::vector<std::pair<List, std::vector<std::string>>> copies;
    for (int step = 0; step < 3000; ++step) {
        // Gives an index from 0 to bound - 1. The bound is raised to at least 1 because a
        // remainder by zero is undefined.
        const auto pick = [&](std::size_t bound) {
            return static_cast<std::size_t>(random() % std::max<std::size_t>(bound, 1));
        };
        const std::string value = "r" + std::to_string(step);
        switch (random() % 6) {
        case 0:
        case 1: {
            // The extra one lets the position be the end, where inserting is allowed although no
            // element is there.
            const std::size_t at = pick(expected.size() + 1);
            list.insert(std::as_const(list).begin() + static_cast<std::ptrdiff_t>(at), value);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), value);
            break;
        }
        case 2:
            list.push_back(value);
            expected.push_back(value);
            break;
        case 3:
            if (!expected.empty()) {
                const std::size_t at = pick(expected.size());
                // The end is cut off at the list's size and may equal the start, so empty ranges,
                // which must change nothing, are drawn as well. A range can be up to run + 2 long,
                // enough to cross an edge.
                const std::size_t to = std::min(expected.size(), at + pick(run + 3));
                list.erase(std::as_const(list).begin() + static_cast<std::ptrdiff_t>(at),
                           std::as_const(list).begin() + static_cast<std::ptrdiff_t>(to));
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at),
                               expected.begin() + static_cast<std::ptrdiff_t>(to));
            }
            break;
        case 4:
            if (!expected.empty()) {
                const std::size_t at = pick(expected.size());
                list.edit(at) = value;
                expected[at] = value;
            }
            break;
        case 5:
            // Keeps the list together with the vector as it was at that moment. The first 20 such
            // draws are kept and compared only after all steps, when many later changes have had
            // the chance to leak into them.
            if (copies.size() < 20)
                copies.emplace_back(list, expected);
            break;
        }
        // The comparison reads every element several times, so it runs on one step in a hundred.
        // The wrapper stops the test when a fatal check inside the helper fails.
        if (step % 100 == 0)
            ASSERT_NO_FATAL_FAILURE(expectSame(list, expected)) << step;
    }
    expectSame(list, expected);
    for (const auto& [copy, was] : copies)
        expectSame(copy, was);
}

TEST(SharedList, AChangeToOneElementLeavesEveryOtherElementShared) {
    const List first(numbered(40 * run));
    List second = first;
    second.edit(17 * run + 5) = "changed";
    second.set(3, std::string("set"));
    EXPECT_EQ(first[17 * run + 5], "e" + std::to_string(17 * run + 5));
    EXPECT_EQ(first[3], "e3");
    std::size_t shared = 0;
    // Compares the pointers, not the text: two lists share an element when both give the same
    // address. std::as_const keeps the check itself from going through the writable side.
    for (std::size_t i = 0; i < first.size(); ++i)
        shared += first.shared(i) == std::as_const(second).shared(i);
    EXPECT_EQ(shared, first.size() - 2);
    // Reading a list through its writable side makes what it reads its own.
    List third = first;
    // Because third is not const, front() is the writable overload, and merely calling it gives
    // third its own copy of element 0. Element 1 stays shared.
    EXPECT_EQ(third.front(), "e0");
    EXPECT_NE(first.shared(0), std::as_const(third).shared(0));
    EXPECT_EQ(first.shared(1), std::as_const(third).shared(1));
    // Equality goes by contents: second differs by value, while third still equals first although
    // it no longer shares element 0.
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first == third);
}

TEST(SharedList, AMapMadeOfOneKeepsItsKeysInOrderAcrossRuns) {
    SharedMap<std::string, int> map;
    std::map<std::string, int> expected;
    for (int i = 0; i < static_cast<int>(3 * run); ++i) {
        // Multiplying by 37 before taking the remainder scatters the keys, so they arrive out of
        // order and the map has to sort them in.
        const std::string key = "k" + std::to_string((i * 37) % static_cast<int>(3 * run));
        map.insert_or_assign(key, i);
        expected.insert_or_assign(key, i);
    }
    const SharedMap<std::string, int> before = map;
    for (int i = 0; i < static_cast<int>(run); i += 3) {
        // Only even numbers are erased, from "k0" on, so "k1" is still untouched when it is
        // replaced below.
        const std::string key = "k" + std::to_string(i * 2);
        EXPECT_EQ(map.erase(key), expected.erase(key));
    }
    map.insert_or_assign("k1", -1);
    expected.insert_or_assign("k1", -1);
    // Converting to a std::map lets all keys and values be compared with the expected ones at
    // once.
    const std::map<std::string, int> read = map;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(map.size(), expected.size());
    EXPECT_EQ(map.at("k1"), -1);
    EXPECT_FALSE(map.contains("k0"));
    // The copy taken before keeps what the other erased and replaced.
    EXPECT_TRUE(before.contains("k0"));
    // The loop stored only values from 0 up, so -1 in the earlier copy could only have come from
    // the later replacement.
    EXPECT_NE(before.at("k1"), -1);
}

TEST(SharedList, TwoListsDifferOnlyWhereTheyHoldElementsOfTheirOwn) {
    // Copies of one list changed in place, in runs split by inserts and shortened by erases
    // (their runs then lie at other places than the original's), or made anew: the positions
    // visited are exactly those whose elements are not shared, and the lists are equal exactly
    // when their elements are.
    std::mt19937 random(82);
    const List original(numbered(12 * run));
    for (int trial = 0; trial < 200; ++trial) {
        List copy = original;
        // Zero changes is a possible draw; the copy then shares everything and nothing may be
        // visited.
        const int changes = static_cast<int>(random() % 6);
        for (int c = 0; c < changes; ++c) {
            // Never a remainder by zero: each kind of change leaves the length at 12 * run. The
            // index loop below relies on that too, since it reads both lists up to the original's
            // size.
            const std::size_t at = random() % copy.size();
            switch (random() % 4) {
            case 0:
                copy.edit(at) = "edited";
                break;
            case 1:
                copy.set(at, std::string(original[at])); // equal, not shared
                break;
            case 2: // the same length, runs out of step with the original's
                // Elements between the inserted and the erased position move by one place and so
                // no longer match the original's at the same index; those outside that stretch
                // still do. If the new element itself is the one erased, nothing has moved.
                copy.insert(std::as_const(copy).begin() + static_cast<std::ptrdiff_t>(at),
                            std::string("in"));
                copy.erase(std::as_const(copy).begin() +
                           static_cast<std::ptrdiff_t>(random() % copy.size()));
                break;
            case 3:
                // Going through a vector makes new elements with equal text, so the lists compare
                // equal while sharing none of them.
                copy = List(copy.toVector());
                break;
            }
        }
        std::vector<std::size_t> unshared, visited;
        // Finds the expected positions the slow way, by comparing the pointers index by index.
        for (std::size_t i = 0; i < original.size(); ++i)
            if (original.shared(i) != std::as_const(copy).shared(i))
                unshared.push_back(i);
        // A visitor that returns true asks for the next position; the call returns true when it
        // was never told to stop.
        EXPECT_TRUE(List::forEachUnshared(original, copy, [&](std::size_t i) {
            visited.push_back(i);
            return true;
        }));
        // Comparing vectors also checks the order: positions must come ascending and each just
        // once.
        EXPECT_EQ(visited, unshared) << trial;
        EXPECT_EQ(original == copy, original.toVector() == copy.toVector()) << trial;
        // With nothing unshared the visitor is never called, so it could not return false and the
        // check below would not apply.
        if (!unshared.empty()) {
            std::size_t calls = 0;
            EXPECT_FALSE(List::forEachUnshared(original, copy, [&](std::size_t) {
                ++calls;
                return false;
            }));
            EXPECT_EQ(calls, 1u) << "a visit that says stop is the last";
        }
    }
}
