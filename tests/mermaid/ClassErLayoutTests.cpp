/*
 * Follows class and ER diagrams from parsed model to kernel input graph to decoded positions, both
 * step by step and through the synchronous layout calls. Full layouts are checked by geometric
 * rules, such as boxes that do not overlap and routes that end on their boxes, rather than by
 * fixed coordinates. Hand-made kernel results show what the decoders reject and what they accept.
 * In address sanitizer builds one more test measures heap growth through process-wide counters, so
 * measurements must not overlap.
 */
#include "mermaid/Diagram.hpp"
#include "mermaid/layout/ClassLayout.hpp"
#include "mermaid/layout/ErLayout.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"

#include "layoutkernel/DAV.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// The memory ceiling test counts allocations through the address sanitizer's hooks (CI's build).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVAN_ALLOCATION_HOOKS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

// x and y are the corner with the smallest coordinates; the box extends from there by width and
// height.
struct Box {
    double x, y, width, height;
};

// The point lies on the box's outline (within a small tolerance).
bool onOutline(double px, double py, const Box& b) {
    // Lets a coordinate be off by half a unit and still count as on the outline.
    constexpr double e = 0.51;
    const bool insideX = px >= b.x - e && px <= b.x + b.width + e;
    const bool insideY = py >= b.y - e && py <= b.y + b.height + e;
    const bool onVertical = std::fabs(px - b.x) <= e || std::fabs(px - (b.x + b.width)) <= e;
    const bool onHorizontal = std::fabs(py - b.y) <= e || std::fabs(py - (b.y + b.height)) <= e;
    // Being level with a side is not enough; the point must also lie within the box's range on the
    // other axis. For a box at (0, 0) of 100 by 50, (100.3, 20) passes, (50, 20) fails as
    // interior, and (100, 80) fails because it lies below the right side's end.
    return (insideX && onHorizontal && insideY) || (insideY && onVertical && insideX);
}

void expectNoOverlap(const std::vector<Box>& boxes) {
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            // Two boxes are apart as soon as one axis separates them. The comparison includes
            // equality, so boxes that merely share a border do not count as overlapping.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                               a.y + a.height <= b.y || b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << "boxes " << i << " and " << j << " overlap";
        }
}

mermaid::ClassDiagram parseClass(std::vector<std::string> body) {
    body.insert(body.begin(), "classDiagram");
    return mermaid::parseClassDiagram(body);
}

TEST(ClassLayout, MeasuresBoxesAndMembers) {
    mermaid::ClassMember getName{"+", "getName", "String", false, false, true, {}};
    EXPECT_EQ(mermaid::memberToString(getName), "+ getName(): String");
    // Without visibility and type, neither the blank after the mark nor the colon before the type
    // is left behind.
    EXPECT_EQ(mermaid::memberToString({"", "count", {}, false, false, false, {}}), "count");

    const auto d =
        parseClass({"class A", "class B { <<interface>> }", "class C {", "+int a", "+int b",
                    "+int c", "+f()", "+g()", "}", "class D {", "+getName() String", "}",
                    "A --> B : two<br>lines", "A --> C", "A --> D : **********"});
    const layout::Dictionary graph = mermaid::buildClassDavGraph(d);
    const auto* children = graph.find("children")->arrayValue();
    ASSERT_EQ(children->size(), 4u);
    // Follows the pointers without checks, so the key must exist and hold a double. The size
    // assertion above covers the index.
    const auto size = [&](std::size_t i, const char* key) {
        return *(*children)[i].dictionaryValue()->find(key)->doubleValue();
    };
    // A has no members and still gets 120 by 48. The annotation makes B 16 taller, and C's five
    // members add 100, which is 20 for each. D is wider than 120 because of its long method text.
    EXPECT_EQ(size(0, "width"), 120);
    EXPECT_EQ(size(0, "height"), 48);
    EXPECT_EQ(size(1, "height"), 64);
    EXPECT_EQ(size(2, "height"), 148);
    EXPECT_NEAR(size(3, "width"), 141.4, 1e-9);
    const auto* options = graph.find("layoutOptions")->dictionaryValue();
    // Numeric options are handed to the kernel as text, so the ".0" is part of the expected value.
    EXPECT_EQ(*options->find("dav.padding")->stringValue(),
              "[top=40.0,left=40.0,bottom=40.0,right=40.0]");
    EXPECT_EQ(*options->find("dav.spacing.nodeNode")->stringValue(), "40.0");
    const auto* edges = graph.find("edges")->arrayValue();
    ASSERT_EQ(edges->size(), 3u);
    const auto* first = (*edges)[0].dictionaryValue();
    EXPECT_EQ(*first->find("id")->stringValue(), "e0");
    const auto* label = (*first->find("labels")->arrayValue())[0].dictionaryValue();
    // The br tag splits this label in two, and the height covers both lines.
    EXPECT_NEAR(*label->find("height")->doubleValue(), 34.6, 1e-9);
    // An edge without a label has no "labels" key at all, rather than an empty array.
    EXPECT_EQ((*edges)[1].dictionaryValue()->find("labels"), nullptr);
}

TEST(ClassLayout, LaysOutWithoutOverlapsAndRoutesEndOnTheirBoxes) {
    const auto d = parseClass({"class Animal {", "+int age", "+String gender", "+isMammal() bool",
                               "+mate()", "}", "Animal <|-- Duck", "Animal <|-- Fish : is a",
                               "Animal <|-- Zebra", "Duck *-- Egg", "Fish o-- Fin : \"1\" has",
                               "Zebra ..> Grass : eats", "class Grass~T~"});
    const auto positioned = mermaid::layoutClassDiagramSync(d, {});
    ASSERT_EQ(positioned.classes.size(), d.classes.size());
    std::vector<Box> boxes;
    std::map<std::string, Box> byId;
    for (const auto& c : positioned.classes) {
        boxes.push_back({c.x, c.y, c.width, c.height});
        byId[c.id] = boxes.back();
        // Header, attributes and methods must fill the box exactly, or the drawn compartments
        // would not meet its outline.
        EXPECT_DOUBLE_EQ(c.headerHeight + c.attrHeight + c.methodHeight, c.height);
        EXPECT_GE(c.x, 0);
        EXPECT_LE(c.x + c.width, positioned.width);
        EXPECT_LE(c.y + c.height, positioned.height);
    }
    expectNoOverlap(boxes);
    ASSERT_EQ(positioned.relationships.size(), d.relationships.size());
    for (const auto& r : positioned.relationships) {
        // Guards front() and back() below, which are undefined on an empty list.
        ASSERT_GE(r.points.size(), 2u) << r.from << "->" << r.to;
        // Points run in the order from, then to, whichever end carries the marker. An id without a
        // box would make byId insert one of zero size, so the check would then compare against the
        // origin.
        EXPECT_TRUE(onOutline(r.points.front().x, r.points.front().y, byId[r.from]))
            << r.from << "->" << r.to;
        EXPECT_TRUE(onOutline(r.points.back().x, r.points.back().y, byId[r.to]))
            << r.from << "->" << r.to;
        // A label position is present exactly when there is a label.
        EXPECT_EQ(r.labelPosition.has_value(), r.label.has_value()) << r.from << "->" << r.to;
    }
    // Classes named only in a relationship are laid out as well.
    EXPECT_EQ(mermaid::layoutClassDiagramSync(parseClass({"A --> B"}), {}).classes.size(), 2u);
    // With no classes the result is empty, even though a relationship still names two.
    const auto empty = mermaid::layoutClassDiagramSync(
        mermaid::ClassDiagram{{}, {{"A", "B", "association", "to", {}, {}, {}}}, {}}, {});
    EXPECT_EQ(empty, mermaid::PositionedClassDiagram{});
}

TEST(ClassLayout, AnUnreadableKernelResultIsAnError) {
    const auto d = parseClass({"A --> B"});
    // Both children are placed, so the missing width and height of the root alone must cause the
    // error.
    layout::Dictionary noSize{
        {"id", "root"},
        {"children", layout::Array{layout::Dictionary{{"id", "A"}, {"x", 1.0}, {"y", 2.0}},
                                   layout::Dictionary{{"id", "B"}, {"x", 1.0}, {"y", 90.0}}}}};
    EXPECT_THROW(mermaid::decodeClassDavResult(noSize, d), layout::DAVError);
    // Here the root has its size and B its position; only A lacks x and y.
    layout::Dictionary noPosition{
        {"id", "root"},
        {"width", 100.0},
        {"height", 100.0},
        {"children", layout::Array{layout::Dictionary{{"id", "A"}},
                                   layout::Dictionary{{"id", "B"}, {"x", 1}, {"y", 2}}}}};
    EXPECT_THROW(mermaid::decodeClassDavResult(noPosition, d), layout::DAVError);
    // The diagram has a class A, but the result holds no child with that id.
    layout::Dictionary missingClass{
        {"id", "root"},
        {"width", 100.0},
        {"height", 100.0},
        {"children", layout::Array{layout::Dictionary{{"id", "B"}, {"x", 1}, {"y", 2}}}}};
    EXPECT_THROW(mermaid::decodeClassDavResult(missingClass, d), layout::DAVError);
    // Integers read as numbers; an edge without sections keeps no points.
    layout::Dictionary fine{
        {"id", "root"},
        {"width", 300},
        {"height", 200},
        {"children", layout::Array{layout::Dictionary{{"id", "A"}, {"x", 1}, {"y", 2}},
                                   layout::Dictionary{{"id", "B"}, {"x", 1}, {"y", 90}}}},
        {"edges", layout::Array{layout::Dictionary{{"id", "e0"}}}}};
    // The children carry no width or height, and decoding succeeds all the same: only their
    // positions are required here.
    const auto decoded = mermaid::decodeClassDavResult(fine, d);
    EXPECT_EQ(decoded.width, 300);
    ASSERT_EQ(decoded.relationships.size(), 1u);
    EXPECT_TRUE(decoded.relationships[0].points.empty());
}

mermaid::ErDiagram parseEr(std::vector<std::string> body) {
    body.insert(body.begin(), "erDiagram");
    return mermaid::parseErDiagram(body);
}

TEST(ErLayout, SizesAndGraph) {
    const auto d =
        parseEr({"A ||--o{ B : \"\"", "B ||--|{ C : two<br>lines", "B {", "int id", "string name",
                 "}", "C {", "string email UK, FK", "string email UK FK", "}"});
    // sizes maps each entity id to its measured width and height. Decoding takes the same map
    // again.
    const auto [root, sizes] = mermaid::buildErDavGraph(d);
    EXPECT_EQ(sizes.at("A"), (std::pair<double, double>{140, 56}));
    // B has two attributes and is 22 taller than A, which has none. C's longer rows push its width
    // above A's 140.
    EXPECT_EQ(sizes.at("B").second, 78);
    EXPECT_EQ(sizes.at("C").first, 160);
    ASSERT_TRUE(root.edges);
    EXPECT_EQ((*root.edges)[0].id, "e0");
    // The empty quoted label of the first relationship yields no label on its edge.
    EXPECT_FALSE((*root.edges)[0].labels);
    ASSERT_TRUE((*root.edges)[1].labels);
    EXPECT_NEAR((*root.edges)[1].labels->front().height, 34.6, 1e-9);
    const layout::Dictionary json = root.toDavJson();
    EXPECT_EQ(*json.find("layoutOptions")->dictionaryValue()->find("dav.direction")->stringValue(),
              "RIGHT");
    // An unset size is omitted from the JSON instead of being written as 0.
    EXPECT_EQ(json.find("width"), nullptr);
    // The reader takes a pointer to a Value, so the dictionary is wrapped in a named one first.
    const layout::Value value(json);
    EXPECT_EQ(mermaid::ErDavNode::fromDavJson(&value), root) << "write then read is the identity";
}

TEST(ErLayout, LaysOutLeftToRightWithoutOverlaps) {
    const auto d =
        parseEr({"CUSTOMER ||--o{ ORDER : places", "ORDER ||--|{ LINE-ITEM : contains",
                 "CUSTOMER }|..|{ DELIVERY-ADDRESS : uses", "PRODUCT ||--o{ LINE-ITEM : in",
                 "CUSTOMER {", "string name", "string custNumber PK", "}"});
    const auto positioned = mermaid::layoutErDiagramSync(d, {});
    // Ends the test if an entity is lost, before the checks that look up boxes by id.
    ASSERT_EQ(positioned.entities.size(), d.entities.size());
    std::vector<Box> boxes;
    std::map<std::string, Box> byId;
    for (const auto& e : positioned.entities) {
        boxes.push_back({e.x, e.y, e.width, e.height});
        byId[e.id] = boxes.back();
        EXPECT_LE(e.x + e.width, positioned.width);
        EXPECT_LE(e.y + e.height, positioned.height);
    }
    expectNoOverlap(boxes);
    // The direction is RIGHT, so the first entity of a relationship is expected to the left of the
    // second.
    EXPECT_LT(byId["CUSTOMER"].x, byId["ORDER"].x);
    ASSERT_EQ(positioned.relationships.size(), d.relationships.size());
    for (const auto& r : positioned.relationships) {
        ASSERT_GE(r.points.size(), 2u);
        // The first point belongs to entity1 and the last to entity2.
        EXPECT_TRUE(onOutline(r.points.front().x, r.points.front().y, byId[r.entity1]));
        EXPECT_TRUE(onOutline(r.points.back().x, r.points.back().y, byId[r.entity2]));
    }
    // A diagram without entities gives a default result and no error.
    EXPECT_EQ(mermaid::layoutErDiagramSync(mermaid::ErDiagram{}, {}),
              mermaid::PositionedErDiagram{});
}

TEST(ErLayout, AnUnreadableKernelResultIsAnError) {
    const auto d = parseEr({"A ||--|| B : x"});
    const auto [root, sizes] = mermaid::buildErDavGraph(d);
    EXPECT_THROW(mermaid::decodeErDavResult(root, d, sizes), layout::DAVError)
        << "the unplaced input graph has no size";
    // The input graph is completed one step at a time, so each failure has one known cause: first
    // the root's size, then the positions of the children.
    mermaid::ErDavNode placed = root;
    placed.width = 400;
    placed.height = 200;
    EXPECT_THROW(mermaid::decodeErDavResult(placed, d, sizes), layout::DAVError)
        << "its children have no positions";
    for (auto& child : *placed.children) {
        // Both entities get the same position. The decoder does not object, as it reads positions
        // and does not judge the layout.
        child.x = 10;
        child.y = 20;
    }
    const auto decoded = mermaid::decodeErDavResult(placed, d, sizes);
    ASSERT_EQ(decoded.relationships.size(), 1u);
    // No route was filled in, so the relationship is kept with an empty list of points.
    EXPECT_TRUE(decoded.relationships[0].points.empty());
    // The entity keeps its measured width of 140.
    EXPECT_EQ(decoded.entities[0].width, 140);
}

} // namespace

namespace {

TEST(DiagramContent, EachKindStartsWithItsOwnEmptyContent) {
    using mermaid::DiagramType;
    // The diagram type passed in decides which alternative the content variant starts with. The
    // lambda returns the content by value, so it outlives the temporary graph.
    const auto content = [](DiagramType type) {
        return mermaid::PositionedGraph(mermaid::MermaidGraph{type, {}}, 0, 0).content;
    };
    EXPECT_TRUE(std::holds_alternative<mermaid::SequenceDiagramContent>(
        content(DiagramType::sequenceDiagram)));
    EXPECT_TRUE(
        std::holds_alternative<mermaid::ClassDiagramContent>(content(DiagramType::classDiagram)));
    EXPECT_TRUE(std::holds_alternative<mermaid::ErDiagramContent>(content(DiagramType::erDiagram)));
    const auto xy = content(DiagramType::xyChart);
    // std::get below throws on another alternative, so this has to hold first.
    ASSERT_TRUE(std::holds_alternative<mermaid::XYChartContent>(xy));
    EXPECT_EQ(std::get<mermaid::XYChartContent>(xy).chart, mermaid::PositionedXYChart::empty());
}

} // namespace

#ifdef TOLVAN_ALLOCATION_HOOKS
namespace heap_growth {

// The sanitizer's allocator reports every allocation and free; while a measurement runs, the
// bytes it holds beyond those it held at the start are counted and their peak kept. Allocation
// sizes do not depend on the machine's load, so the ceiling below is no timing.
std::atomic<bool> measuring{false};
// Bytes allocated minus bytes freed since the measurement began. It can drop below zero when work
// frees blocks that were allocated earlier.
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

// Runs inside allocations on whichever thread makes them, hence the atomics. It must not allocate
// itself, or it would call itself again.
void onAllocate(const volatile void*, std::size_t size) {
    if (!measuring.load(std::memory_order_relaxed))
        return;
    // Uses the sum returned by the atomic addition. A separate load could already include changes
    // from other threads.
    const std::int64_t now = live += static_cast<std::int64_t>(size);
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the stored peak is at least as large.
    // With now at 120 and seen at 100, another thread storing 130 makes the exchange fail, and the
    // 130 is kept.
    while (now > seen && !peak.compare_exchange_weak(seen, now))
        ;
}

// The hook receives only the pointer, so the size is asked from the allocator. Freeing null
// releases nothing and is skipped.
void onFree(const volatile void* pointer) {
    if (measuring.load(std::memory_order_relaxed) && pointer)
        live -= static_cast<std::int64_t>(
            __sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

/// The peak of the bytes work allocated beyond those held when it started.
template <typename Work> std::int64_t peakGrowth(Work&& work) {
    // The static makes repeated calls through the same instantiation install the hooks once. They
    // stay installed afterwards, so the measuring flag is what starts and stops the counting.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
    (void)installed;
    // Both counters are reset before counting is switched on; resetting them later would lose
    // allocations made in between.
    live = 0;
    peak = 0;
    measuring = true;
    // Counting has to stop on an exception too, otherwise later code would go on changing the
    // counters. The exception is then passed on.
    try {
        work();
    } catch (...) {
        measuring = false;
        throw;
    }
    measuring = false;
    // The peak starts at 0 and is only ever raised, so the result is not negative even if work
    // frees more than it allocates.
    return peak.load();
}

} // namespace heap_growth

TEST(ErLayout, AChainAtTheBoundsStaysWithinAMemoryCeiling) {
    // 10,000 entities in one chain (the entity bound): the crossing minimiser once kept a row
    // per layer as long as the whole graph, so 2,000 entities took 154 MB and 10,000 ran out of
    // memory (over 3 GB); now the layout holds about 60 MB. The call may end with its time-out;
    // what it held until then is what counts.
    mermaid::ErDiagram chain;
    for (int i = 0; i < 10000; ++i)
        chain.entities.push_back({"E" + std::to_string(i), "E" + std::to_string(i), {}});
    // Links each entity to the next, E0 to E1 up to E9998 to E9999, which makes 9,999
    // relationships. The diagram is built before the measurement, so its own memory does not
    // count.
    for (int i = 0; i + 1 < 10000; ++i)
        chain.relationships.push_back({"E" + std::to_string(i), "E" + std::to_string(i + 1), "one",
                                       "zero-many", "has", true});
    mermaid::LayoutControl control;
    control.timeLimit = 10;
    const std::int64_t grown = heap_growth::peakGrowth([&] {
        // The time-out is caught inside the measured work, so peakGrowth returns normally with the
        // peak reached so far. A DAVError of another kind fails the test.
        try {
            mermaid::layoutErDiagramSync(chain, mermaid::RenderOptions{}, control);
        } catch (const layout::DAVError& error) {
            EXPECT_EQ(error.kind(), layout::DAVError::Kind::timedOut);
        }
    });
    std::printf("ER chain of 10,000: peak heap growth %.1f MB\n", grown / 1e6);
    // The ceiling is 600 * 1,048,576 = 629,145,600 bytes, which the line above would print as
    // 629.1 MB. That is about ten times the expected 60 MB.
    EXPECT_LT(grown, std::int64_t{600} << 20);
}
#endif
