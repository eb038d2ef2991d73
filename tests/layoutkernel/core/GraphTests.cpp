/*
 * Exercises the graph model and the helpers that walk, measure, resize and describe it. Small
 * graphs are wired by three local helpers that set links in both directions, since the tests read
 * them from either end. Ownership runs downwards through shared pointers, while edges refer to
 * their end shapes by raw pointer and a child does not keep its parent alive. Each test therefore
 * holds its root in a local variable for as long as the graph is used.
 */
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/DavGraphUtil.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"

#include <gtest/gtest.h>

namespace graphtests {

using namespace layout;

namespace {

// Sets the upward link and the owning entry in the parent separately, as setting the parent does
// not add to the child list. The order of calls is the order of children, which the traversal
// tests depend on.
std::shared_ptr<DavNode> child(const std::shared_ptr<DavNode>& parent, const char* id) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->identifier = id;
    node->setParent(parent);
    parent->children.push_back(node);
    return node;
}

std::shared_ptr<DavPort> port(const std::shared_ptr<DavNode>& node, const char* id) {
    auto p = DavGraphFactoryImpl::createDavPort();
    p->identifier = id;
    p->setParent(node);
    node->ports.push_back(p);
    return p;
}

// Registers the edge at its end shapes as well as the shapes at the edge, so incidence can be read
// from both sides. These links are raw pointers and own nothing. A null container is allowed; the
// returned pointer is then the only owner of the edge.
std::shared_ptr<DavEdge> edge(const std::shared_ptr<DavNode>& container,
                              std::vector<DavConnectableShape*> sources,
                              std::vector<DavConnectableShape*> targets) {
    auto e = DavGraphFactoryImpl::createDavEdge();
    e->setContainingNode(container);
    for (auto* s : sources) {
        e->sources.push_back(s);
        s->outgoingEdges.push_back(e.get());
    }
    for (auto* t : targets) {
        e->targets.push_back(t);
        t->incomingEdges.push_back(e.get());
    }
    if (container)
        container->containedEdges.push_back(e);
    return e;
}

TEST(DavGraph, NewElementsAndDanglingParents) {
    auto node = DavGraphFactoryImpl::createDavNode();
    EXPECT_EQ(node->parent(), nullptr);
    EXPECT_FALSE(node->identifier);
    EXPECT_FALSE(node->isHierarchical());
    EXPECT_EQ(DavGraphFactoryImpl::createDavLabel()->text, "");
    auto orphan = DavGraphFactoryImpl::createDavNode();
    {
        // The inner scope holds the only owning pointer to this parent, so the parent is destroyed
        // at the closing brace while the child lives on.
        auto parent = DavGraphFactoryImpl::createDavNode();
        orphan->setParent(parent);
        EXPECT_EQ(orphan->parent(), parent.get());
    }
    EXPECT_EQ(orphan->parent(), nullptr) << "a gone parent reads as absent";
    // Ports do not make a node hierarchical.
    port(node, "p");
    EXPECT_FALSE(node->isHierarchical());
}

TEST(DavGraph, SelfLoopsAndConnection) {
    auto root = DavGraphFactoryImpl::createDavNode();
    auto a = child(root, "a"), b = child(root, "b");
    auto pa = port(a, "pa");
    // Ends are compared by node, so a port of a and a itself count as the same place.
    EXPECT_TRUE(edge(root, {pa.get()}, {a.get()})->isSelfloop());
    // Both ends cover the same two nodes, in whatever order. In the next case b appears at one end
    // only, so a shared node alone is not enough.
    EXPECT_TRUE(edge(root, {a.get(), b.get()}, {b.get(), a.get()})->isSelfloop());
    EXPECT_FALSE(edge(root, {a.get()}, {a.get(), b.get()})->isSelfloop());
    // An edge without sources is neither connected nor a self-loop, although its target list is
    // filled.
    auto loose = edge(root, {}, {a.get()});
    EXPECT_FALSE(loose->isConnected());
    EXPECT_FALSE(loose->isSelfloop());
    EXPECT_TRUE(edge(root, {a.get()}, {a.get(), b.get()})->isHyperedge());
}

TEST(DavGraph, HierarchicalEdges) {
    auto p = DavGraphFactoryImpl::createDavNode();
    auto c1 = child(p, "c1"), c2 = child(p, "c2");
    auto grand = child(c1, "g");
    // What counts is whether the ends sit under different parents: p has none while c1 lies under
    // p, and further down c1 lies under p while g lies under c1.
    EXPECT_TRUE(edge(p, {p.get()}, {c1.get()})->isHierarchical());
    EXPECT_FALSE(edge(p, {c1.get()}, {c2.get()})->isHierarchical());
    EXPECT_TRUE(edge(p, {c1.get()}, {grand.get()})->isHierarchical());
    // Two siblings stay non-hierarchical even if the edge has no containing node.
    EXPECT_FALSE(edge(nullptr, {c1.get()}, {c2.get()})->isHierarchical());
}

TEST(DavGraphUtil, BreadthFirstWalks) {
    auto root = DavGraphFactoryImpl::createDavNode();
    auto a = child(root, "A");
    child(root, "B");
    auto p = port(a, "P");
    auto e = edge(root, {a.get()}, {p.get()});
    auto label = DavGraphFactoryImpl::createDavLabel();
    label->setParent(e);
    e->labels.push_back(label);
    e->sections.push_back(DavGraphFactoryImpl::createDavEdgeSection());
    std::vector<EObject*> walked;
    // The walk goes level by level: the root; then its children A and B, followed by its edge;
    // then the port of A, the label and the section of the edge. A null return ends it.
    auto it = DavGraphUtil::contentsIterator(root.get());
    while (EObject* element = it.next())
        walked.push_back(element);
    std::vector<EObject*> expected{root.get(), a.get(),     root->children[1].get(), e.get(),
                                   p.get(),    label.get(), e->sections[0].get()};
    EXPECT_EQ(walked, expected);
    auto all = DavGraphUtil::allGraphElements(root.get());
    // Six of the seven walked objects: the edge section is left out, so the label comes last.
    EXPECT_EQ(all.size(), 6u);
    EXPECT_EQ(all.back(), label.get());
}

TEST(DavGraphUtil, ContainmentAndSections) {
    auto root = DavGraphFactoryImpl::createDavNode();
    auto n = child(root, "n");
    auto p = port(n, "p");
    auto label = DavGraphFactoryImpl::createDavLabel();
    // Only the upward link is set. Finding the containing node needs no more: it climbs from the
    // label over the port to the node.
    label->setParent(p);
    EXPECT_EQ(DavGraphUtil::containingNode(root.get()), nullptr);
    EXPECT_EQ(DavGraphUtil::containingNode(label.get()), n.get());
    EXPECT_TRUE(DavGraphUtil::isDescendant(n.get(), root.get()));
    EXPECT_FALSE(DavGraphUtil::isDescendant(root.get(), n.get()));
    // A node is not its own descendant.
    EXPECT_FALSE(DavGraphUtil::isDescendant(n.get(), n.get()));
    auto e = edge(root, {n.get()}, {n.get()});
    // Each section gets a non-zero start and a bend point, so that the reset below has something
    // to clear.
    for (int i = 0; i < 3; ++i) {
        auto s = DavGraphFactoryImpl::createDavEdgeSection();
        s->setStartLocation(1, 1);
        s->bendPoints.push_back(DavGraphFactoryImpl::createDavBendPoint());
        e->sections.push_back(s);
    }
    // With both flags set, the surplus sections are removed and the one that stays is emptied: its
    // start returns to 0 and its bend points go.
    DavEdgeSection* first = DavGraphUtil::firstSection(*e, true, true);
    EXPECT_EQ(e->sections.size(), 1u);
    EXPECT_EQ(first->startX, 0);
    EXPECT_TRUE(first->bendPoints.empty());
    // The self-loop is counted twice, once as outgoing and once as incoming.
    EXPECT_EQ(DavGraphUtil::incidentEdges(*n).size(), 2u);
}

TEST(DavUtil, PortSidesAndOffsets) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setDimensions(100, 50);
    auto p = port(node, "p");
    p->setDimensions(10, 10);
    // At x = -5 the port sticks out over the left border; at y = -3 below it sticks out over the
    // top one.
    p->setLocation(-5, 10);
    EXPECT_EQ(DavUtil::calcPortSide(*p, Direction::RIGHT), PortSide::WEST);
    p->setLocation(40, -3);
    EXPECT_EQ(DavUtil::calcPortSide(*p, Direction::RIGHT), PortSide::NORTH);
    p->setLocation(100, 20);
    // The offset is measured outwards from the named side. For east it is 100 - 100 = 0; for west
    // it is -(100 + 10) = -110, as the port's right edge lies that far inside.
    EXPECT_EQ(DavUtil::calcPortOffset(*p, PortSide::EAST), 0);
    EXPECT_EQ(DavUtil::calcPortOffset(*p, PortSide::WEST), -110);
    // A node without any extent has no borders to compare with, so no side can be chosen.
    node->setDimensions(0, 0);
    EXPECT_EQ(DavUtil::calcPortSide(*p, Direction::RIGHT), PortSide::UNDEFINED);
}

TEST(DavUtil, SectionPointsAndChains) {
    DavEdgeSection s;
    s.setEndLocation(10, 10);
    s.bendPoints = {std::make_shared<DavBendPoint>(0, 5), std::make_shared<DavBendPoint>(0, 10)};
    // The bend at (0,5) lies on the straight line from (0,0) to (0,10) and is dropped. The chain
    // made from the same section keeps all four points.
    EXPECT_EQ(DavUtil::getPoints(s), (std::vector<KVector>{{0, 0}, {0, 10}, {10, 10}}));
    auto chain = DavUtil::createVectorChain(s);
    EXPECT_EQ(chain->size(), 4u);
    s.bendPoints.push_back(std::make_shared<DavBendPoint>(1, 1));
    KVectorChain two;
    two.add(1, 2);
    two.add(3, 4);
    // The first vector becomes the start and the last the end. Nothing lies between them here, so
    // the old bend points must be cleared.
    DavUtil::applyVectorChain(two, s);
    EXPECT_TRUE(s.bendPoints.empty());
    EXPECT_EQ(s.startX, 1);
    EXPECT_EQ(s.endY, 4);
}

TEST(DavUtil, ResizeRespectsTheMinimumSize) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setDimensions(100, 60);
    node->setProperty(CoreOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint::minimumSize());
    node->setProperty(CoreOptions::NODE_SIZE_MINIMUM, std::make_shared<KVector>(80, 0));
    // The requested width 50 is raised to the minimum 80, while height 30 stays above the minimum
    // 0. The result is new size over old: 80/100 = 0.8 and 30/60 = 0.5.
    KVector ratio = DavUtil::resizeNode(*node, 50, 30, true, true);
    EXPECT_EQ(node->width, 80);
    EXPECT_EQ(node->height, 30);
    EXPECT_EQ(ratio, KVector(0.8, 0.5));
    // Resizing also clears the size constraints stored at the node.
    EXPECT_TRUE(node->getProperty(CoreOptions::NODE_SIZE_CONSTRAINTS)->isEmpty());
    auto ports = DavGraphFactoryImpl::createDavNode();
    ports->setDimensions(1, 1);
    ports->setProperty(CoreOptions::NODE_SIZE_CONSTRAINTS, SizeConstraint::ports());
    // Even without a single port, the ports constraint widens the node from 1 to 2.
    DavUtil::resizeNode(*ports);
    EXPECT_EQ(ports->width, 2);
}

TEST(DavUtil, ChildAreaStartsAtTheLargestDoubleAndAtZero) {
    auto empty = DavGraphFactoryImpl::createDavNode();
    DavUtil::computeChildAreaDimensions(*empty);
    // Without content the minimum stays at the largest double and the maximum at 0, so the
    // difference is the negative of the largest double. Callers must expect this for empty nodes.
    EXPECT_EQ(empty->getProperty(CoreOptions::CHILD_AREA_WIDTH), -1.7976931348623157e308);
    EXPECT_EQ(empty->getProperty(CoreOptions::CHILD_AREA_HEIGHT), -1.7976931348623157e308);
    // Content at negative coordinates reaches to 0; content away from the origin starts at
    // its own left and top; edge labels and bend points widen it.
    const struct {
        // With a margin of 1 the first child spans x from -51 to -39; the maximum stays at 0,
        // giving 51. The second spans 19 to 31, giving 12, and y from 29 to 36, giving 7.
        double x, y;
        double width, height;
    } cases[] = {{-50, -40, 51, 41}, {20, 30, 12, 7}};
    for (const auto& k : cases) {
        auto node = DavGraphFactoryImpl::createDavNode();
        auto c = child(node, "c");
        c->setLocation(k.x, k.y);
        c->setDimensions(10, 5);
        c->setProperty(CoreOptions::MARGINS, std::make_shared<DavMargin>(1.0));
        DavUtil::computeChildAreaDimensions(*node);
        EXPECT_EQ(node->getProperty(CoreOptions::CHILD_AREA_WIDTH), k.width) << k.x;
        EXPECT_EQ(node->getProperty(CoreOptions::CHILD_AREA_HEIGHT), k.height) << k.x;
    }
}

TEST(DavUtil, TranslateFollowsContentAlignment) {
    auto node = DavGraphFactoryImpl::createDavNode();
    auto c = child(node, "c");
    // The node grows by 20 in width and by 0 in height. The default alignment moves nothing;
    // centring shifts the child by half the gain, 10.
    DavUtil::translate(*node, KVector(120, 80), KVector(100, 80));
    EXPECT_EQ(c->x, 0);
    node->setProperty(CoreOptions::CONTENT_ALIGNMENT, ContentAlignment::hCenter());
    DavUtil::translate(*node, KVector(120, 80), KVector(100, 80));
    EXPECT_EQ(c->x, 10);
    EXPECT_EQ(c->y, 0);
}

TEST(DavUtil, ConfiguredScalingAndNames) {
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setDimensions(10, 20);
    auto p = port(node, "p");
    p->setDimensions(2, 2);
    auto anchor = std::make_shared<KVector>(1, 1);
    p->setProperty(CoreOptions::PORT_ANCHOR, anchor);
    DavUtil::applyConfiguredNodeScaling(*node);
    // Without a scale factor the size stays as it was.
    EXPECT_EQ(node->width, 10);
    node->setProperty(CoreOptions::SCALE_FACTOR, 2.0);
    DavUtil::applyConfiguredNodeScaling(*node);
    EXPECT_EQ(node->height, 40);
    EXPECT_EQ(p->width, 4);
    // The anchor is scaled in place, through the pointer shared with the property.
    EXPECT_EQ(*anchor, KVector(2, 2));
    EXPECT_EQ(DavUtil::toSafePathName("my graph#1"), "my_graph-1");
    auto root = DavGraphFactoryImpl::createDavNode();
    auto a = child(root, "a");
    // Wired by hand because this node must stay without an identifier; its path then ends in the
    // bare type name.
    auto b = DavGraphFactoryImpl::createDavNode();
    b->setParent(root);
    root->children.push_back(b);
    auto e = edge(root, {a.get()}, {b.get()});
    std::string path;
    DavUtil::printElementPath(*e, path);
    EXPECT_EQ(path, "Root NodeImpl2 > EdgeImpl2 (Root NodeImpl2 > NodeImpl2 a -> Root NodeImpl2 > "
                    "NodeImpl2)");
}

} // namespace

namespace {

// Takes the first and last point as start and end and the ones between as bend points. The list
// must not be empty, since both ends are read unconditionally.
std::shared_ptr<DavEdgeSection> route(std::initializer_list<KVector> points) {
    auto section = DavGraphFactoryImpl::createDavEdgeSection();
    std::vector<KVector> list(points);
    section->setStartLocation(list.front().x, list.front().y);
    section->setEndLocation(list.back().x, list.back().y);
    for (std::size_t i = 1; i + 1 < list.size(); ++i)
        section->bendPoints.push_back(std::make_shared<DavBendPoint>(list[i].x, list[i].y));
    return section;
}

TEST(DavUtil, JunctionPointsWhereEdgesFromOnePortPart) {
    auto root = DavGraphFactoryImpl::createDavNode();
    auto a = child(root, "a"), b = child(root, "b"), c = child(root, "c");
    auto p = port(a, "p");
    auto e1 = edge(root, {p.get()}, {b.get()});
    auto e2 = edge(root, {p.get()}, {c.get()});
    // Both routes share the piece from (0,0) to (5,0) and then turn opposite ways, so the one
    // junction lies at (5,0).
    e1->sections.push_back(route({{0, 0}, {5, 0}, {5, 10}}));
    e2->sections.push_back(route({{0, 0}, {5, 0}, {5, -10}}));
    auto junctions = DavUtil::determineJunctionPoints(*e1);
    ASSERT_EQ(junctions->size(), 1u);
    EXPECT_EQ(*(*junctions)[0], KVector(5, 0));
    // This edge leaves the node itself and not the port, and yields no junction although its
    // section also begins at (0,0).
    auto alone = edge(root, {a.get()}, {b.get()});
    alone->sections.push_back(route({{0, 0}, {1, 1}}));
    EXPECT_EQ(DavUtil::determineJunctionPoints(*alone)->size(), 0u);
    EXPECT_EQ(DavUtil::computeInsidePart({0, 2}, {1, 5}, {4, 4}, 0, PortSide::NORTH), 2);
    EXPECT_EQ(DavUtil::computeInsidePart({0, 2}, {1, 5}, {4, 4}, 0, PortSide::UNDEFINED), 0);
    // Only the tail of the path is compared, so the check does not depend on where the folder
    // lies.
    EXPECT_TRUE(DavUtil::debugFolderPath({"x"})->ends_with("/dav/x/"));
}

} // namespace

} // namespace graphtests
