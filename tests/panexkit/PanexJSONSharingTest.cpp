// Parsed values share the chunks their strings and storage come from. These tests use them the
// ways that would fault if a piece outlived its chunk or a chunk were freed twice: pieces kept
// after the value they came from is gone, changed and grown, and freed on other threads. Run
// under the sanitizers (and in the ThreadSanitizer lane), a miss shows as an error.

#include "panexkit/PanexJSON.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using panex::PanexJSON;

namespace {

/// A document large enough to fill several chunks, with strings short and long (a long one gets
/// a block of its own).
std::string manyPanes(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += R"({"id":"p)" + std::to_string(i) + R"(","tags":["a","b"],"n":)" +
                std::to_string(i) + R"(,"note":")" + std::string(i % 50 == 0 ? 3000 : 5, 'x') +
                "\"}";
    }
    return text + "]";
}

} // namespace

TEST(PanexJSONSharing, PiecesOutliveTheValueTheyCameFrom) {
    std::vector<PanexJSON> kept;
    PanexJSON moved;
    {
        PanexJSON panes = PanexJSON::parse(manyPanes(2000));
        PanexJSON other = PanexJSON::parse(R"({"b":{"k":"v"},"a":["x","y"]})");
        kept.push_back(*panes.element(0));                  // copied
        kept.push_back(*panes.element(1999)->member("id")); // a string alone
        kept.push_back(*panes.element(50)->member("note")); // a long string alone
        moved = std::move((*other.asObject())["b"]);
        kept.push_back(std::move(*other.asObject()->find("a")).second);
    }
    // Grown beyond the storage they were parsed into, and changed, after the parse is gone.
    kept[0].asObject()->insert_or_assign("added", PanexJSON::parse(R"({"deep":["z"]})"));
    (*kept[0].asObject())["tags"].asArray()->push_back("c");
    for (int i = 0; i < 100; ++i)
        kept[3].asArray()->push_back(std::to_string(i));
    (*moved.asObject())["k"] = "w";

    EXPECT_EQ(kept[0].serialized(), R"({"added":{"deep":["z"]},"id":"p0","n":0,"note":")" +
                                        std::string(3000, 'x') + R"(","tags":["a","b","c"]})");
    EXPECT_EQ(*kept[1].asString(), "p1999");
    EXPECT_EQ(kept[2].asString()->size(), 3000u);
    ASSERT_EQ(kept[3].asArray()->size(), 102u);
    EXPECT_EQ(*kept[3].element(1)->asString(), "y");
    EXPECT_EQ(*kept[3].element(101)->asString(), "99");
    EXPECT_EQ(moved.serialized(), R"({"k":"w"})");
}

TEST(PanexJSONSharing, AssigningFromAPartOfItselfKeepsThePart) {
    PanexJSON value = PanexJSON::parse(R"({"inner":{"list":["x",{"y":"z"}]}})");
    value = *value.member("inner")->member("list"); // a copy of a part
    EXPECT_EQ(value.serialized(), R"(["x",{"y":"z"}])");
    value = std::move((*value.asArray())[1]); // a part moved out
    EXPECT_EQ(value.serialized(), R"({"y":"z"})");
    value = std::move((*value.asObject())["y"]);
    EXPECT_EQ(value, PanexJSON("z"));
}

TEST(PanexJSONSharing, ValuesParsedOnOneThreadAreFreedOnOthers) {
    const std::string text = manyPanes(500);
    const PanexJSON reference = PanexJSON::parse(text);
    // Each thread parses, hands a copy of part of its value to the next one and frees its own,
    // while the main thread keeps copies of what they handed on.
    constexpr int threads = 4;
    std::vector<PanexJSON> handed(threads + 1);
    handed[0] = *reference.element(7);
    std::vector<PanexJSON> seen(threads);
    for (int round = 0; round < threads; ++round) {
        std::thread worker([&, round] {
            PanexJSON own = PanexJSON::parse(text);
            seen[round] = std::move(handed[round]); // freed later on the main thread
            handed[round + 1] = *own.element(round);
            handed[round + 1].asObject()->insert_or_assign("round", round);
        });
        worker.join();
    }
    std::thread([&] { handed.clear(); }).join();
    EXPECT_EQ(seen[0], *reference.element(7));
    for (int round = 1; round < threads; ++round) {
        PanexJSON expected = *reference.element(round - 1);
        expected.asObject()->insert_or_assign("round", round - 1);
        EXPECT_EQ(seen[round], expected) << round;
    }
}

TEST(PanexJSONSharing, ConcurrentCopiesOfOneValueAreIndependent) {
    const PanexJSON shared = PanexJSON::parse(manyPanes(300));
    std::vector<std::thread> workers;
    std::vector<std::string> written(4);
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            for (int repeat = 0; repeat < 20; ++repeat) {
                PanexJSON copy = shared; // strings shared across threads, counts changed at once
                copy.asArray()->resize(static_cast<std::size_t>(i + 1));
                written[static_cast<std::size_t>(i)] = copy.serialized();
            }
        });
    for (auto& worker : workers)
        worker.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PanexJSON::parse(written[static_cast<std::size_t>(i)]).asArray()->size(),
                  static_cast<std::size_t>(i + 1));
    EXPECT_EQ(shared.asArray()->size(), 300u);
}
