/*
 * Checks the entry points around the layout kernel: the check made on a graph before layout, the
 * lenient readers for kernel values, and layout from several threads. Graphs are plain nested
 * dictionaries, so the tests build them inline or through a helper that links nodes in a row. The
 * threaded test first lays a graph out alone, then compares each thread's result with that one.
 */
#include "mermaid/layout/KernelInstance.hpp"

#include "layoutkernel/DAV.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using layout::Array;
using layout::Dictionary;
using layout::Value;

TEST(KernelInstance, RefusesAGraphWithoutATextId) {
    // An empty id, a number as id and no id at all count alike, and the layout call refuses them
    // just as the validator does.
    for (Dictionary graph : {Dictionary{{"id", ""}}, Dictionary{{"id", 1.0}}, Dictionary{}}) {
        EXPECT_THROW(mermaid::validateDavGraph(graph), mermaid::KernelGraphError);
        EXPECT_THROW(mermaid::davLayoutSync(graph), mermaid::KernelGraphError);
    }
    EXPECT_STREQ(mermaid::KernelGraphError().what(), "DAV graph must contain a string 'id' field.");
    EXPECT_NO_THROW(mermaid::validateDavGraph(Dictionary{{"id", "root"}}));
}

TEST(KernelInstance, ReadersAreTolerant) {
    Value seven(std::int64_t{7});
    Value half(2.5);
    Value text("3");
    EXPECT_EQ(mermaid::davNumber(&seven), 7.0);
    EXPECT_EQ(mermaid::davNumber(&half), 2.5);
    // Text is not parsed, so "3" gives no number, the same answer as a null pointer.
    EXPECT_EQ(mermaid::davNumber(&text), std::nullopt);
    EXPECT_EQ(mermaid::davNumber(nullptr), std::nullopt);

    Value mixed(Array{Value(Dictionary{{"a", 1.0}}), Value("x"), Value(Dictionary{{"b", 2.0}})});
    auto objects = mermaid::davObjectArray(&mixed);
    // The string in the middle is skipped without leaving a gap: "b" moves from index 2 to index
    // 1.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(objects[0]->find("a"), nullptr);
    EXPECT_NE(objects[1]->find("b"), nullptr);
    Value single(Dictionary{{"a", 1.0}});
    // A lone dictionary is not taken as a list of one.
    EXPECT_TRUE(mermaid::davObjectArray(&single).empty());
    EXPECT_TRUE(mermaid::davObjectArray(nullptr).empty());
}

Dictionary chain(int nodes) {
    Array children;
    Array edges;
    for (int i = 0; i < nodes; ++i) {
        children.emplace_back(
            Dictionary{{"id", "n" + std::to_string(i)}, {"width", 40.0}, {"height", 30.0}});
        // The first node has no predecessor, so chain(12) has 12 nodes and 11 edges, e1 to e11.
        if (i > 0)
            edges.emplace_back(Dictionary{{"id", "e" + std::to_string(i)},
                                          {"sources", Array{Value("n" + std::to_string(i - 1))}},
                                          {"targets", Array{Value("n" + std::to_string(i))}}});
    }
    return Dictionary{{"id", "root"},
                      {"layoutOptions", Dictionary{{"dav.algorithm", "layered"}}},
                      {"children", std::move(children)},
                      {"edges", std::move(edges)}};
}

// One instance serves layouts on several threads at once; the ThreadSanitizer lane runs this.
TEST(KernelInstance, ConcurrentLayoutsShareOneInstanceAndAgree) {
    const Dictionary graph = chain(12);
    const Dictionary expected = mermaid::davLayoutSync(graph);
    std::vector<layout::DAV*> instances(4);
    std::vector<Dictionary> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes only to its own slot t, captured by value because the loop goes
            // on changing it; the vectors keep their size, so no lock is needed.
            instances[t] = &mermaid::sharedDavInstance();
            for (int round = 0; round < 3; ++round)
                results[t] = mermaid::davLayoutSync(graph);
        });
    // The results may be read only after every thread has been joined.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(instances[t], &mermaid::sharedDavInstance());
        EXPECT_EQ(results[t], expected);
    }
}

} // namespace
