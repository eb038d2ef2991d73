// Storage taken from a text arena: containers built while a scope is active must stay valid after
// it ends, keep working when they grow (mixing chunk and heap storage), and be given back exactly
// once from any thread (a miss shows as a leak, a repeat as a double free under the sanitizers).

#include "platform/SharedText.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvan {
namespace {

using Numbers = std::vector<std::int64_t, ArenaAllocator<std::int64_t>>;
using Rows = std::vector<Numbers, ArenaAllocator<Numbers>>;

Rows rowsBuiltInAScope(int count) {
    TextScope scope;
    Rows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Small rows come from chunks; every 50th is too large for one and goes to the heap.
        Numbers row(i % 50 == 49 ? 1000 : 3, i);
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(SharedText, ArenaStorageOutlivesItsScopeAndMixesWithHeapStorage) {
    Rows rows = rowsBuiltInAScope(400);
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows[10], Numbers(3, 10));
    EXPECT_EQ(rows[49].size(), 1000u);
    // Growing outside any scope moves a row from its chunk to the heap.
    for (int i = 0; i < 100; ++i)
        rows[10].push_back(i);
    EXPECT_EQ(rows[10][102], 99);
    // Storage of one scope is freed while another scope fills new chunks.
    {
        TextScope scope;
        Rows more = rowsBuiltInAScope(100); // nested: shares the outer arena
        rows.erase(rows.begin(), rows.begin() + 200);
        more.swap(rows);
    }
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows[98], Numbers(3, 98));
}

TEST(SharedText, ArenaStorageAndTextsReleasedOnOtherThreads) {
    std::vector<Rows> batches;
    std::vector<SharedString> texts;
    {
        TextScope scope;
        for (int i = 0; i < 200; ++i)
            texts.push_back(keepText("a text long enough to be kept apart " + std::to_string(i)));
    }
    for (int i = 0; i < 4; ++i)
        batches.push_back(rowsBuiltInAScope(300));
    std::vector<std::thread> threads;
    for (Rows& batch : batches)
        threads.emplace_back([taken = std::move(batch), copied = texts]() mutable {
            EXPECT_EQ(taken[299], Numbers(1000, 299));
            EXPECT_EQ(copied[5], "a text long enough to be kept apart 5");
            taken.clear();
        });
    texts.clear();
    for (std::thread& thread : threads)
        thread.join();
}

TEST(SharedText, SmallFirstChunkStillTakesLargerPieces) {
    // A first chunk sized for a small decode must grow to hold any piece it is later asked for.
    for (std::size_t first : {std::size_t(1), std::size_t(256), std::size_t(1000)}) {
        TextScope scope(first);
        const std::string text(1500, 't');
        SharedString kept = keepText(text);
        Numbers numbers(180, 7); // 1440 bytes of storage
        SharedString after = keepText("after");
        EXPECT_EQ(kept, text) << first;
        EXPECT_EQ(numbers.back(), 7) << first;
        EXPECT_EQ(after, "after") << first;
    }
}

TEST(SharedText, LargeDecodeGivenBackOnceInAnyOrder) {
    // Many texts and containers, so that each kind fills chunks of its own, and the texts of a
    // second arena: giving them back in turn moves between three chunks at every step.
    struct Piece {
        SharedString text;
        Numbers row;
    };
    auto textOf = [](const char* kind, int i) {
        return std::string(kind) + " text number " + std::to_string(i) + " of the decode";
    };
    constexpr int count = 4000;
    std::vector<Piece> pieces;
    std::vector<SharedString> others;
    {
        TextScope scope;
        for (int i = 0; i < count; ++i)
            pieces.push_back({keepText(textOf("first", i)), Numbers(3, i)});
    }
    {
        TextScope scope;
        for (int i = 0; i < count; ++i)
            others.push_back(keepText(textOf("other", i)));
    }
    for (int i = 0; i < count; i += 2) {
        pieces[static_cast<std::size_t>(i)].text = SharedString();
        pieces[static_cast<std::size_t>(i)].row = Numbers();
        others[static_cast<std::size_t>(i)] = SharedString();
    }
    // A chunk given back too early is read here after it was freed.
    for (int i = 1; i < count; i += 2) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_EQ(pieces[at].text, textOf("first", i));
        ASSERT_EQ(pieces[at].row, Numbers(3, i));
        ASSERT_EQ(others[at], textOf("other", i));
    }
    // The rest goes on another thread; a chunk never given back shows as a leak.
    std::thread([taken = std::move(pieces), more = std::move(others)]() mutable {
        taken.clear();
        more.clear();
    }).join();
}

// A slice shares the bytes of the text it was cut from, without a copy, and keeps them alive once
// that text is gone; a slice past the end is empty and one that reaches the end stays terminated.
TEST(SharedText, SliceSharesItsTextAndOutlivesIt) {
    struct Case {
        std::size_t from, count;
        std::string_view expected;
    };
    const std::string original = "\n  " + std::string(300 * 1024, 'r') + "\n\n";
    const Case cases[] = {
        {3, original.size() - 5, std::string_view(original).substr(3, original.size() - 5)},
        {0, SharedString::npos, original},
        {5, SharedString::npos, std::string_view(original).substr(5)},
        {original.size() - 1, 10, "\n"},
        {original.size(), 1, ""},
        {original.size() + 4, 1, ""},
        {2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "+" + std::to_string(c.count));
        SharedString slice;
        const char* bytes = nullptr;
        {
            const SharedString text(original);
            bytes = text.data();
            slice = text.slice(c.from, c.count);
        }
        EXPECT_TRUE(slice == c.expected);
        if (!c.expected.empty())
            EXPECT_EQ(slice.data(), bytes + c.from);
        if (c.from + c.expected.size() >= original.size())
            EXPECT_EQ(slice.c_str()[slice.size()], '\0');
    }
}

// A text kept apart from its decode shares a block of its own (a long decoded text, a slice of
// one, a text made alone) and copies a text that lies in an arena chunk among others, so that what
// is kept holds no chunk alive; either way it reads as the text did, once its source is gone.
TEST(SharedText, KeptSharesItsOwnBlockAndCopiesOutOfAChunk) {
    const std::string longText(300 * 1024, 'x');
    struct Case {
        const char* name;
        std::function<SharedString()> make;
        std::string expected;
        bool shared;
    };
    const Case cases[] = {
        {"a text made alone", [] { return SharedString("made alone"); }, "made alone", true},
        {"a long text kept in a scope",
         [&] {
             TextScope scope;
             return keepText(longText);
         },
         longText, true},
        {"a slice of a long text", [&] { return SharedString(longText).slice(2, 100); },
         longText.substr(2, 100), true},
        {"a short text kept in a scope",
         [] {
             TextScope scope;
             (void)keepText("a neighbour in the same chunk");
             return keepText("short and decoded");
         },
         "short and decoded", false},
        {"the empty text", [] { return SharedString(); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedString kept;
        {
            const SharedString text = c.make();
            kept = text.kept();
            EXPECT_EQ(kept.data() == text.data(), c.shared || text.empty());
            EXPECT_EQ(kept.sharesBlockWith(text), c.shared);
        }
        EXPECT_TRUE(kept == c.expected);
    }
}

// A text written where it is kept holds what was written, terminated; one that wrote nothing is
// empty; one whose writer throws gives its block back (a leak shows under the sanitizers).
TEST(SharedText, WrittenTextHoldsWhatItsWriterWrote) {
    const SharedString text = SharedString::written(100, [](char* bytes) {
        std::memcpy(bytes, "made in place", 13);
        return std::size_t{13};
    });
    EXPECT_TRUE(text == "made in place");
    EXPECT_EQ(text.c_str()[13], '\0');
    EXPECT_TRUE(SharedString::written(100, [](char*) { return std::size_t{0}; }).empty());
    EXPECT_TRUE(SharedString::written(0, [](char*) { return std::size_t{0}; }).empty());
    EXPECT_THROW(SharedString::written(100, [](char*) -> std::size_t { throw std::bad_alloc(); }),
                 std::bad_alloc);
}

} // namespace
} // namespace tolvan
