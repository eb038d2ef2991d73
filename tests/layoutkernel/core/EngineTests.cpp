/*
 * Drives the layout engine from end to end, both through the JSON entry point and directly on node
 * graphs. JSON text is parsed, laid out and written back, or imported to a node tree that the
 * recursive engine lays out from the innermost nodes outwards. Test providers registered before
 * each test log the nodes they lay out, so order and skipped work can be checked. Further tests
 * cover timeouts, failures, top-down scaling, very deep nesting and self loops inside a node.
 */
#include "TestProviders.hpp"

#include "layoutkernel/DAV.hpp"
#include "layoutkernel/core/RecursiveGraphLayoutEngine.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace enginetests {

using namespace layout;
using namespace layout::test;

namespace {

class Engine : public ::testing::Test {
protected:
    void SetUp() override { registerTestProviders(); }

    /// JSON graph text in, laid-out JSON text out, as a caller of the entry would do it.
    std::string layoutText(const std::string& graph, double timeout = 10,
                           std::optional<Dictionary> options = std::nullopt) {
        // Keeps the parsed value alive for the call, since the dictionary passed on is reached
        // through a pointer into it.
        Value input = parseJson(graph);
        return writeJson(dav.layout(*input.dictionaryValue(), options, timeout));
    }

    // Returns the DAVError that a layout throws. Other exception types pass through and fail the
    // test.
    DAVError layoutError(const std::string& graph, double timeout = 10,
                         std::optional<Dictionary> options = std::nullopt) {
        try {
            layoutText(graph, timeout, std::move(options));
        } catch (const DAVError& error) {
            return error;
        }
        // ADD_FAILURE records the failure without leaving the function, so a placeholder error
        // still has to be returned. Assertions on it may then fail as well.
        ADD_FAILURE() << "layout did not fail";
        return DAVError::invalidResult();
    }

    // A member of the fixture, so it is built anew for each test and before SetUp registers the
    // test providers.
    DAV dav;
};

// The height of b is a string on purpose; the output has it as the number 20.0.
const char* kTwoNodes = R"({"layoutOptions":{"dav.algorithm":"fixed"},
  "children":[{"id":"a","width":30,"height":20},{"id":"b","width":40,"height":"20"}],
  "edges":[{"id":"e1","sources":["a"],"targets":["b"]}]})";

TEST_F(Engine, LaysOutThroughTheJsonEntryWithByteIdenticalOutput) {
    std::string out = layoutText(kTwoNodes);
    // The expected numbers follow from a spacing of 10: b.x = 10 + 30 + 10 = 50, the width is 50 +
    // 40 + 10 = 100 and the height 10 + 20 + 10 = 40. The edge runs from the middle of a's right
    // side (40, 20) to b's left side (50, 20). The short option key comes back as the full id,
    // while its value is left as given.
    EXPECT_EQ(out, R"({"x":0.0,"y":0.0,"width":100.0,"height":40.0,"children":[)"
                   R"({"id":"a","x":10.0,"y":10.0,"width":30.0,"height":20.0},)"
                   R"({"id":"b","x":50.0,"y":10.0,"width":40.0,"height":20.0}],"edges":[)"
                   R"({"id":"e1","sources":["a"],"targets":["b"],"sections":[)"
                   R"({"startPoint":{"x":40.0,"y":20.0},"endPoint":{"x":50.0,"y":20.0}}]}],)"
                   R"("layoutOptions":{"org.zeroduz.dav.algorithm":"fixed"}})");
    // Repeated runs must give the same bytes, so neither key order nor leftovers from an earlier
    // run may show in the output.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(layoutText(kTwoNodes), out);
}

TEST_F(Engine, ConcurrentLayoutsShareOneEntryAndOneInput) {
    // One input with a large option dictionary, read by several threads at once.
    std::string options;
    for (int i = 0; i < 40; ++i)
        options += R"("opt)" + std::to_string(i) + R"(":"v",)";
    Value input = parseJson(R"({"layoutOptions":{)" + options + R"("dav.algorithm":"fixed"},
        "children":[{"id":"a","width":30,"height":20},{"id":"b","width":40,"height":20}]})");
    // A reference into input, not a copy: all threads read this one dictionary, and input has to
    // outlive them.
    const Dictionary& graph = *input.dictionaryValue();
    std::string expected = writeJson(dav.layout(graph, std::nullopt, 10));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread can write its own element without a lock and
    // without the vector moving its storage.
    std::vector<std::string> outputs(4);
    // t is captured by value because the loop changes it while earlier threads are still running;
    // the rest is captured by reference and lives until after the joins.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int run = 0; run < 20; ++run)
                outputs[t] = writeJson(dav.layout(graph, std::nullopt, 10));
        });
    for (auto& thread : threads)
        thread.join();
    for (const std::string& out : outputs)
        EXPECT_EQ(out, expected);
}

TEST_F(Engine, ChildrenAreLaidOutBeforeTheirParents) {
    Value input = parseJson(R"({"id":"root","layoutOptions":{"dav.algorithm":"test.fixed"},
      "children":[{"id":"p","layoutOptions":{"dav.algorithm":"test.fixed"},
                   "children":[{"id":"p1"},{"id":"p2"}]},
                  {"id":"q","layoutOptions":{"dav.algorithm":"test.fixed"},
                   "children":[{"id":"q1"},{"id":"q2"}]}]})");
    auto root = JsonImporter().transform(*input.dictionaryValue());
    BasicProgressMonitor monitor;
    RecursiveGraphLayoutEngine().layout(*root, monitor);
    // The inner graphs come first, in child order, and the root last, since a parent can place its
    // children only once their sizes are known.
    EXPECT_EQ(layoutLog(), (std::vector<std::string>{"p", "q", "root"}));
    // The work is counted in nodes below the root: p, p1, p2, q, q1 and q2 make 6. The
    // sub-monitors are counted in layout runs, one each for p, q and root.
    EXPECT_EQ(monitor.totalWork(), 6);
    EXPECT_EQ(monitor.completedWork(), 6);
    ASSERT_EQ(monitor.subMonitors().size(), 3u);
    EXPECT_FALSE(monitor.isRunning());
    // The parent saw its children's final sizes.
    EXPECT_EQ(root->children[1]->x, 10 + root->children[0]->width + 10);
}

TEST_F(Engine, CompoundAlgorithmLaysOutTheHierarchyInOneRun) {
    Value input = parseJson(R"({"id":"root","layoutOptions":{"dav.algorithm":"test.compound",
        "dav.hierarchyHandling":"INCLUDE_CHILDREN"},
      "children":[{"id":"inner","children":[{"id":"i1"}]},
                  {"id":"own","layoutOptions":{"dav.hierarchyHandling":"SEPARATE_CHILDREN",
                   "dav.algorithm":"test.fixed"},
                   "children":[{"id":"o1"}]}]})");
    auto root = JsonImporter().transform(*input.dictionaryValue());
    BasicProgressMonitor monitor;
    RecursiveGraphLayoutEngine().layout(*root, monitor);
    // inner gets no run of its own because the root's run covers it. own opts out with
    // SEPARATE_CHILDREN, so it is laid out first by its own algorithm.
    EXPECT_EQ(layoutLog(), (std::vector<std::string>{"own", "root"}));
    // The input sets no handling on inner; it is the root's value that shows up here after the
    // run.
    EXPECT_EQ(root->children[0]->getProperty(CoreOptions::HIERARCHY_HANDLING),
              HierarchyHandling::includeChildren);
}

TEST_F(Engine, FailingProviderFailsTheWholeCall) {
    DAVError error = layoutError(R"({"id":"n","layoutOptions":{"dav.algorithm":"test.failing"},
        "children":[{"id":"c"}]})");
    // What the provider throws reaches the caller as a runtime error, with the fixed prefix put
    // before its message.
    EXPECT_EQ(error.kind(), DAVError::Kind::runtimeError);
    EXPECT_EQ(error.errorDescription(), "DAV layout error: provider failed on n");
}

TEST_F(Engine, FailingProviderIsNotReturnedToItsPool) {
    auto algorithm = LayoutMetaDataService::instance()->getAlgorithmData("test.failing");
    // Taken before the failing call. If the pool is empty then, handing the failed provider back
    // would raise the count by one.
    std::size_t idle = algorithm->getInstancePool().idleCount();
    layoutError(R"({"layoutOptions":{"dav.algorithm":"test.failing"},"children":[{}]})");
    EXPECT_EQ(algorithm->getInstancePool().idleCount(), idle);
}

TEST_F(Engine, ZeroTimeoutFailsWithTimedOut) {
    // With a timeout of 0 the deadline has passed before the first run begins, so the call fails
    // although the graph itself is fine.
    DAVError error = layoutError(kTwoNodes, 0);
    EXPECT_EQ(error.kind(), DAVError::Kind::timedOut);
    EXPECT_EQ(error.errorDescription(), "DAV layout timed out after 0.0s");
    EXPECT_TRUE(layoutLog().empty()) << "nothing is laid out once the deadline has passed";
}

TEST_F(Engine, DeadlineReachesARunningAlgorithm) {
    DAVError error = layoutError(
        R"({"layoutOptions":{"dav.algorithm":"test.spinning"},"children":[{"id":"c"}]})", 0.5);
    EXPECT_EQ(error.kind(), DAVError::Kind::timedOut);
    // The single log entry proves that the algorithm had started, so the deadline stopped it while
    // it was running. A root without an id is logged as "<root>".
    EXPECT_EQ(layoutLog(), (std::vector<std::string>{"<root>"}));
}

TEST_F(Engine, MissingAlgorithmNamesTheNode) {
    DAVError error = layoutError(R"({"id":"g","layoutOptions":{"dav.algorithm":"nope"},
        "children":[{"id":"c"}]})");
    EXPECT_EQ(error.errorDescription(),
              "DAV layout error: Layout algorithm 'nope' not found for Root NodeImpl2 g");
}

TEST_F(Engine, ExtraOptionsReplaceTheGraphsOwnOnlyUnderTheFullId) {
    const char* graph = R"({"layoutOptions":{"dav.algorithm":"nope"},"children":[{"id":"c"}]})";
    // The graph's own options accept the short key, but extra options replace them only if both
    // use the same full id. With the short key below, the graph's "nope" stays in force and the
    // lookup fails.
    EXPECT_NO_THROW(layoutText(graph, 10, Dictionary{{"org.zeroduz.dav.algorithm", "test.fixed"}}));
    DAVError error = layoutError(graph, 10, Dictionary{{"dav.algorithm", "test.fixed"}});
    EXPECT_NE(error.errorDescription().find("'nope' not found"), std::string::npos);
}

TEST_F(Engine, GraphWithoutChildrenComesBackUnchanged) {
    // There is nothing to arrange, so position and size are kept. The integers do come back as
    // doubles, 5 as 5.0.
    EXPECT_EQ(layoutText(R"({"id":"solo","x":5,"y":6,"width":7,"height":8})"),
              R"({"id":"solo","x":5.0,"y":6.0,"width":7.0,"height":8.0})");
}

TEST_F(Engine, DefaultAlgorithmIsTheRegisteredLayeredOne) {
    auto layered = LayoutMetaDataService::instance()->getAlgorithmDataBySuffix("layered");
    ASSERT_TRUE(layered);
    EXPECT_EQ(layered->getId(), "org.zeroduz.dav.layered");
    EXPECT_EQ(layered->getName(), "DAV Layered");
    EXPECT_TRUE(layered->supportsFeature(GraphFeature::clusters));
    EXPECT_FALSE(layered->supportsFeature(GraphFeature::disconnected));
    DAV second;
    // Compares the pointers, not the contents: a repeated registration would have put a different
    // object under this id.
    EXPECT_EQ(LayoutMetaDataService::instance()->getAlgorithmData("org.zeroduz.dav.layered"),
              layered)
        << "a second DAV registers nothing again";
}

TEST_F(Engine, CancelledMonitorLaysOutNothingAndReturns) {
    Value input = parseJson(kTwoNodes);
    auto root = JsonImporter().transform(*input.dictionaryValue());
    // A negative timeout puts the deadline in the past, so the monitor is cancelled from the
    // start. Called directly, the engine just returns; it is the JSON entry that reports a timeout
    // as an error.
    TimeoutProgressMonitor monitor(-1);
    RecursiveGraphLayoutEngine().layout(*root, monitor);
    EXPECT_TRUE(layoutLog().empty());
    EXPECT_EQ(root->children[0]->x, 0);
}

TEST_F(Engine, DeepHierarchyNeedsNoDeepStack) {
    auto root = DavGraphFactoryImpl::createDavNode();
    root->setProperty(CoreOptions::ALGORITHM, std::string("test.fixed"));
    std::shared_ptr<DavNode> current = root;
    // Builds a chain of 10000 nodes below the root, one child per level. Recursion with one call
    // per level could exhaust the stack here.
    for (int depth = 0; depth < 10000; ++depth) {
        auto child = DavGraphFactoryImpl::createDavNode();
        child->setParent(current);
        child->setProperty(CoreOptions::ALGORITHM, std::string("test.fixed"));
        current->children.push_back(child);
        current = child;
    }
    BasicProgressMonitor monitor;
    RecursiveGraphLayoutEngine engine;
    // There are 10001 nodes in all, and the root itself is not counted.
    EXPECT_EQ(engine.countNodesRecursively(*root, true), 10000);
    engine.layout(*root, monitor);
    // The innermost node has no children and gets no run, which leaves the root and 9999
    // descendants. The root comes last, as children go first.
    EXPECT_EQ(layoutLog().size(), 10000u);
    EXPECT_EQ(layoutLog().back(), "<root>");
    std::string path;
    DavUtil::printElementPath(*current, path);
    EXPECT_TRUE(path.starts_with("Root NodeImpl2 > NodeImpl2"));
}

TEST_F(Engine, TopdownHierarchicalNodeScalesItsContentIntoTheAvailableArea) {
    // In both cases the padding of 10 leaves 80 by 30 of the 100 by 50 node, and the content
    // height of 60 forces a scale of 30 / 60 = 0.5. Content 160 wide then fills the area, so the
    // leaf is moved by the padding alone. Content 80 wide leaves room: before scaling the area
    // measures 80 / 0.5 = 160, half of the spare 80 is 40, and with the padding dx is 50.
    struct Case {
        double areaWidth;
        ContentAlignment alignment;
        double dx;
    } cases[] = {{160, ContentAlignment{}, 10}, {80, ContentAlignment::hCenter(), 50}};
    for (const Case& c : cases) {
        registerTestProviders();
        AreaProvider::width = c.areaWidth;
        AreaProvider::height = 60;
        auto p = DavGraphFactoryImpl::createDavNode();
        p->identifier = "p";
        p->setDimensions(100, 50);
        p->setProperty(CoreOptions::ALGORITHM, std::string("test.area"));
        p->setProperty(CoreOptions::TOPDOWN_LAYOUT, true);
        p->setProperty(CoreOptions::TOPDOWN_NODE_TYPE, TopdownNodeTypes::HIERARCHICAL_NODE);
        p->setProperty(CoreOptions::PADDING, std::make_shared<DavPadding>(10.0));
        p->setProperty(CoreOptions::CONTENT_ALIGNMENT, c.alignment);
        auto leaf = DavGraphFactoryImpl::createDavNode();
        leaf->setParent(p);
        p->children.push_back(leaf);
        BasicProgressMonitor monitor;
        // The available area is checked through the log text, so logging has to be on before the
        // layout starts.
        monitor.withLogging(true);
        RecursiveGraphLayoutEngine().layout(*p, monitor);
        EXPECT_EQ(p->getProperty(CoreOptions::TOPDOWN_SCALE_FACTOR), 0.5);
        // The node gets the ratio of the area inside its padding, 80 to 30, not that of its outer
        // size, 100 to 50.
        EXPECT_EQ(p->getProperty(CoreOptions::ASPECT_RATIO), 80.0 / 30.0);
        EXPECT_EQ(leaf->x, c.dx);
        EXPECT_EQ(leaf->y, 10);
        auto* topdown = monitor.subMonitors().front();
        ASSERT_GE(topdown->logs().size(), 1u);
        EXPECT_EQ(topdown->logs().front(), "Available Child Area: (80.0|30.0)");
    }
    // The provider's size is static and would carry over into later tests, so the width is put
    // back.
    AreaProvider::width = 160;
}

TEST_F(Engine, TopdownErrors) {
    auto p = DavGraphFactoryImpl::createDavNode();
    p->setProperty(CoreOptions::ALGORITHM, std::string("test.fixed"));
    p->setProperty(CoreOptions::TOPDOWN_LAYOUT, true);
    // The node has a child, so the layout gets as far as checking the node type, which was not
    // set.
    p->children.push_back(DavGraphFactoryImpl::createDavNode());
    BasicProgressMonitor monitor;
    try {
        RecursiveGraphLayoutEngine().layout(*p, monitor);
        ADD_FAILURE();
    } catch (const DAVError& e) {
        EXPECT_EQ(e.message(), "<unknown> has not been assigned a top-down node type.");
    }
    p->setProperty(CoreOptions::HIERARCHY_HANDLING, HierarchyHandling::includeChildren);
    p->setProperty(CoreOptions::ALGORITHM, std::string("test.compound"));
    // The run above has already resolved "test.fixed" for this node. Clearing the result makes the
    // engine look up the algorithm id set just now.
    p->setProperty(CoreOptions::RESOLVED_ALGORITHM, Value());
    BasicProgressMonitor second;
    try {
        RecursiveGraphLayoutEngine().layout(*p, second);
        ADD_FAILURE();
    } catch (const DAVError& e) {
        EXPECT_EQ(e.message(), "Topdown layout cannot be used together with hierarchy handling.");
    }
}

TEST_F(Engine, InsideSelfLoopsAreCarriedToTheParentAndMoved) {
    Value input = parseJson(R"({"id":"root","layoutOptions":{"dav.algorithm":"test.fixed"},
      "children":[{"id":"n","width":10,"height":10,
        "layoutOptions":{"dav.algorithm":"test.compound","dav.insideSelfLoops.activate":true},
        "edges":[{"id":"loop","sources":["n"],"targets":["n"],
                  "layoutOptions":{"dav.insideSelfLoops.yo":true}}]}]})");
    auto root = JsonImporter().transform(*input.dictionaryValue());
    BasicProgressMonitor monitor;
    // n has no children, yet it gets a run of its own because inside self loops are activated on
    // it and its loop asks to be routed inside.
    RecursiveGraphLayoutEngine().layout(*root, monitor);
    DavEdge& loop = *root->children[0]->containedEdges[0];
    // Marked after n's run, so that the layout of the root leaves the route alone.
    EXPECT_EQ(loop.getProperty(CoreOptions::NO_LAYOUT), true);
    ASSERT_EQ(loop.sections.size(), 1u);
    // Routed by n's run (relative to n), then moved by n's position (10, 10) in the root.
    EXPECT_EQ(loop.sections[0]->startX, 10 + 10);
}

} // namespace

} // namespace enginetests
