/*
 * Tests how a configurator collects options for kinds of elements and for single elements, and
 * writes them to a graph when it visits it. Options are applied from general to specific, filters
 * can veto single options, and one configurator can be laid over another. The tests use a small
 * graph with one child node and one edge.
 */
#include "layoutkernel/core/LayoutConfigurator.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"

#include <gtest/gtest.h>

namespace configuratortests {

using namespace layout;

namespace {

// Both directions of each relation are filled in: the parent or containing node on the element,
// and the element in the root's list, which the visit goes through.
struct Graph {
    std::shared_ptr<DavNode> root = DavGraphFactoryImpl::createDavNode();
    std::shared_ptr<DavNode> node = DavGraphFactoryImpl::createDavNode();
    std::shared_ptr<DavEdge> edge = DavGraphFactoryImpl::createDavEdge();
    Graph() {
        node->setParent(root);
        root->children.push_back(node);
        edge->setContainingNode(root);
        root->containedEdges.push_back(edge);
    }
};

TEST(LayoutConfigurator, KindAndElementOptionsMergeFromGeneralToSpecific) {
    Graph g;
    LayoutConfigurator configurator;
    configurator.configure(LayoutConfigurator::ElementKind::graphElement).setProperty("k", 1);
    configurator.configure(LayoutConfigurator::ElementKind::node).setProperty("k", 2);
    // The root is also a graph element and a node, so three values compete for it: 1, then 2, then
    // 3. The child stops at 2 and the edge at 1.
    configurator.configure(*g.root).setProperty("k", 3);
    DavUtil::applyVisitors(*g.root, {&configurator});
    EXPECT_EQ(g.root->getProperty("k"), Value(3)) << "element options win";
    EXPECT_EQ(g.node->getProperty("k"), Value(2));
    EXPECT_EQ(g.edge->getProperty("k"), Value(1));
}

TEST(LayoutConfigurator, NoOverwriteFilterKeepsExistingValues) {
    Graph g;
    g.node->setProperty("k", Value("mine"));
    LayoutConfigurator configurator;
    configurator.configure(LayoutConfigurator::ElementKind::node).setProperty("k", 2);
    configurator.addFilter(LayoutConfigurator::NO_OVERWRITE);
    configurator.visit(*g.node);
    EXPECT_EQ(g.node->getProperty("k"), Value("mine"));
    // The same option without the filter replaces "mine", so it was the filter that kept the value
    // above.
    LayoutConfigurator plain;
    plain.configure(LayoutConfigurator::ElementKind::node).setProperty("k", 2);
    plain.visit(*g.node);
    EXPECT_EQ(g.node->getProperty("k"), Value(2));
}

TEST(LayoutConfigurator, OverrideReplacesFiltersAndLookupsCreateNothing) {
    Graph g;
    LayoutConfigurator a, b;
    a.addFilter(LayoutConfigurator::NO_OVERWRITE)
        .addFilter(LayoutConfigurator::OPTION_TARGET_FILTER);
    b.addFilter(LayoutConfigurator::NO_OVERWRITE);
    b.configure(*g.edge).setProperty("e", 1);
    // Filters are replaced, not appended: one is left instead of three. The options that b holds
    // for the edge are taken over.
    a.overrideWith(b);
    EXPECT_EQ(a.getFilters().size(), 1u);
    ASSERT_NE(a.getProperties(*g.edge), nullptr);
    EXPECT_EQ(a.getProperties(*g.node), nullptr);
    EXPECT_EQ(a.getProperties(*g.node), nullptr) << "a lookup does not create a holder";
    // Unlike a lookup, configure creates the holder even if no property is set on it.
    a.configure(*g.node);
    EXPECT_NE(a.getProperties(*g.node), nullptr);
    // A filter returns true to let an option through; the holder is empty, so there is nothing to
    // protect.
    EXPECT_TRUE(
        LayoutConfigurator::NO_OVERWRITE_HOLDER(MapPropertyHolder(), IProperty(PropertyId("x"))));
}

} // namespace

} // namespace configuratortests
