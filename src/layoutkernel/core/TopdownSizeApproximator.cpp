/*
 * Estimates how large a hierarchical node must be before its content is laid out, either by
 * arithmetic on child counts or by running a layout algorithm and measuring the result. An option
 * value enters through fromValue, which gives enumeration cases and custom objects one interface,
 * and a built-in case then goes through the getSize switch. The lookahead estimate works on a
 * throwaway copy, while the next-level estimate resizes the children and changes the options of
 * the node itself. Both need RESOLVED_ALGORITHM to be set beforehand and return a default vector
 * without it.
 */
#include "layoutkernel/core/TopdownSizeApproximator.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutAlgorithmResolver.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"

#include <cmath>
#include <map>

namespace layout {

namespace {
double hierarchicalWidth(const DavNode& n) {
    return n.getProperty(CoreOptions::TOPDOWN_HIERARCHICAL_NODE_WIDTH).value_or(200.0);
}
double aspectRatio(const DavNode& n) {
    return n.getProperty(CoreOptions::TOPDOWN_HIERARCHICAL_NODE_ASPECT_RATIO)
        .value_or(1.4142135623730951);
}
DavPadding approximatedPadding(const DavNode& n) {
    auto p = n.getProperty(CoreOptions::PADDING);
    return p && *p ? **p : DavPadding();
}
/// The larger of value and floor, where an undefined value loses.
double atLeast(double value, double floor) {
    // Comparisons with NaN are false, so NaN yields the floor; std::max(value, floor) would pass
    // the NaN through.
    return value > floor ? value : floor;
}

// If layout throws, release is skipped, so a provider that failed does not go back into the pool.
void runAlgorithm(DavNode& node, const LayoutAlgorithmData& algorithm) {
    auto provider = algorithm.getInstancePool().fetch();
    NullDavProgressMonitor monitor;
    provider->layout(node, monitor);
    algorithm.getInstancePool().release(std::move(provider));
}

class BuiltinApproximator : public ITopdownSizeApproximator {
public:
    explicit BuiltinApproximator(TopdownSizeApproximator c) : c_(c) {}
    KVector getSize(DavNode& node) override { return TopdownSizeApproximators::getSize(c_, node); }

private:
    TopdownSizeApproximator c_;
};

// Looks at direct children only: a leaf counts 1 and a child with children of its own counts
// weight. Three leaves and two such children at weight 50 give 103.
std::int64_t graphSizeWithWeight(const DavNode& node, std::int64_t weight) {
    std::int64_t size = 0;
    for (const auto& child : node.children)
        size += child->children.empty() ? 1 : weight;
    return size;
}
} // namespace

KVector TopdownSizeApproximators::getSize(TopdownSizeApproximator approximator, DavNode& node) {
    switch (approximator) {
    case TopdownSizeApproximator::countChildren:
        return getSizeForCountChildren(node);
    case TopdownSizeApproximator::lookaheadLayout:
        return getSizeForLookaheadLayout(node);
    case TopdownSizeApproximator::fixedIntegerRatioBoxes:
        return getSizeForFixedIntegerRatioBoxes(node);
    case TopdownSizeApproximator::layoutNextLevel:
        return getSizeForLayoutNextLevel(node);
    }
    return {};
}

std::shared_ptr<ITopdownSizeApproximator> TopdownSizeApproximators::fromValue(const Value& value) {
    if (auto object = value.as<std::shared_ptr<ITopdownSizeApproximator>>())
        return *object;
    if (auto builtin = value.as<TopdownSizeApproximator>())
        return std::make_shared<BuiltinApproximator>(*builtin);
    return nullptr;
}

// The width grows with the square root of the child count, as in a square grid: nine children at
// width 200 and the default ratio give 600 by about 424.
KVector TopdownSizeApproximators::getSizeForCountChildren(const DavNode& node) {
    double width = hierarchicalWidth(node) * std::sqrt(static_cast<double>(node.children.size()));
    return {width, width / aspectRatio(node)};
}

KVector TopdownSizeApproximators::getSizeForFixedIntegerRatioBoxes(const DavNode& node) {
    double w = hierarchicalWidth(node), a = aspectRatio(node);
    double m = TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(node);
    DavPadding p = approximatedPadding(node);
    double s = 20.0;
    if (const DavNode* parent = node.parent())
        s = parent->getProperty(CoreOptions::SPACING_NODE_NODE).value_or(20.0);
    // The spacing comes off so that boxes of different categories line up. With width 200, spacing
    // 20 and no padding, two boxes of multiplier 1 take 180 + 20 + 180 = 380, the same as one box
    // of multiplier 2 (400 - 20). The padding comes off because getSizeForLayoutNextLevel adds it
    // back.
    return {w * m - (p.left + p.right) - s, (w / a) * m - (p.top + p.bottom) - s};
}

KVector TopdownSizeApproximators::getSizeForLookaheadLayout(const DavNode& node) {
    auto algorithm = node.getProperty(CoreOptions::RESOLVED_ALGORITHM);
    if (!algorithm || !*algorithm)
        return {};
    // The trial graph is one level deep: grandchildren are not copied, so each child is laid out
    // as a plain box and node keeps its positions and sizes.
    auto root = DavGraphFactoryImpl::createDavNode();
    root->copyProperties(node);
    std::map<const DavNode*, DavNode*> copies;
    for (const auto& child : node.children) {
        auto copy = DavGraphFactoryImpl::createDavNode();
        copy->setParent(root);
        root->children.push_back(copy);
        copy->copyProperties(*child);
        KVector s = getSizeForCountChildren(*child);
        // A leaf has a count-based size of zero and so keeps its own dimensions.
        copy->setDimensions(std::max(child->width, s.x), std::max(child->height, s.y));
        copies[child.get()] = copy.get();
    }
    // Edges need a second pass because both end copies must exist first. Only the first target
    // counts, and edges leaving the set of children are dropped.
    for (const auto& child : node.children) {
        for (DavEdge* edge : child->outgoingEdges) {
            if (edge->targets.empty())
                continue;
            auto target = copies.find(dynamic_cast<const DavNode*>(edge->targets.front()));
            if (target == copies.end())
                continue;
            auto copy = DavGraphFactoryImpl::createDavEdge();
            DavNode* source = copies[child.get()];
            copy->sources.push_back(source);
            copy->targets.push_back(target->second);
            source->outgoingEdges.push_back(copy.get());
            target->second->incomingEdges.push_back(copy.get());
            copy->setContainingNode(root);
            copy->copyProperties(*edge);
            root->containedEdges.push_back(copy);
        }
    }
    runAlgorithm(*root, **algorithm);
    // Dimensions set by the algorithm, or copied from node, take precedence over computed ones.
    if (!root->hasProperty(CoreOptions::CHILD_AREA_WIDTH) &&
        !root->hasProperty(CoreOptions::CHILD_AREA_HEIGHT))
        DavUtil::computeChildAreaDimensions(*root);
    double cw = root->getProperty(CoreOptions::CHILD_AREA_WIDTH).value_or(0);
    double ch = root->getProperty(CoreOptions::CHILD_AREA_HEIGHT).value_or(0);
    double w = hierarchicalWidth(*root);
    double k = std::sqrt(static_cast<double>(root->children.size()));
    DavPadding p = approximatedPadding(*root);
    // The height follows the aspect ratio of the trial result: four children at width 200 and a
    // 300 by 150 area give 400 by 200. An area of 0 by 0 makes the ratio NaN, and the height falls
    // back to the padding plus 1.
    return {atLeast(w * k, p.left + p.right + 1),
            atLeast((w * k) / (cw / ch), p.top + p.bottom + 1)};
}

KVector TopdownSizeApproximators::getSizeForLayoutNextLevel(DavNode& node) {
    for (auto& child : node.children) {
        // The approximator is read from node, not from the child it sizes; leaves are left as they
        // are.
        auto approximator =
            fromValue(node.getProperty(CoreOptions::TOPDOWN_SIZE_APPROXIMATOR).value_or(Value()));
        if (approximator && !child->children.empty()) {
            KVector s = approximator->getSize(*child);
            DavPadding p = approximatedPadding(*child);
            child->setDimensions(std::max(child->width, s.x + p.left + p.right),
                                 std::max(child->height, s.y + p.top + p.bottom));
        } else if (!child->children.empty()) {
            double w = hierarchicalWidth(*child);
            child->setDimensions(w, w / aspectRatio(*child));
        }
    }
    auto algorithm = node.getProperty(CoreOptions::RESOLVED_ALGORITHM);
    if (!algorithm || !*algorithm)
        return {};
    runAlgorithm(node, **algorithm);
    // The switch must follow the run above, which needs the original algorithm. The resolver
    // visits node again because layouts here run from RESOLVED_ALGORITHM, not from this id.
    node.setProperty(CoreOptions::ALGORITHM, std::string("org.zeroduz.dav.fixed"));
    LayoutAlgorithmResolver().visit(node);
    DavUtil::computeChildAreaDimensions(node);
    return {node.getProperty(CoreOptions::CHILD_AREA_WIDTH).value_or(0),
            node.getProperty(CoreOptions::CHILD_AREA_HEIGHT).value_or(0)};
}

std::int64_t TopdownSizeApproximatorUtil::getGraphSize(const DavNode& node) {
    return graphSizeWithWeight(
        node, node.getProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES_HIERARCHICAL_NODE_WEIGHT)
                  .value_or(50));
}

double TopdownSizeApproximatorUtil::getSizeCategoryMultiplier(const DavNode& node) {
    const DavNode* parent = node.parent();
    if (!parent)
        return 1.0;
    std::int64_t b = getGraphSize(node);
    std::int64_t c = node.getProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES).value_or(4);
    // A negative count has no thresholds to try; a count too large for the arithmetic ends at
    // its first threshold that does not fit, below.
    if (c < 0)
        throw DAVError::runtimeError("Invalid number of size categories.");
    double m = -1;
    // Each sibling is measured with its own weight option, so m is the largest graph size on this
    // level.
    for (const auto& sibling : parent->children) {
        std::int64_t weight =
            sibling->getProperty(CoreOptions::TOPDOWN_SIZE_CATEGORIES_HIERARCHICAL_NODE_WEIGHT)
                .value_or(50);
        m = std::max(m, static_cast<double>(graphSizeWithWeight(*sibling, weight)));
    }
    if (c == 0)
        return std::pow(2.0, -1);
    // The thresholds are powers of base, which is about 4 or more, and the last one roughly equals
    // the largest sibling. With c = 4 and m = 10000 they are about 10, 100, 1000 and 10000, so a
    // graph size of 103 gives i = 2 and multiplier 4.
    double base = std::exp(std::log(std::max(std::pow(2.0, 2.0 * c), m)) / c);
    double threshold = base;
    for (std::int64_t i = 0; i < c; ++i) {
        // Must come before the cast, since converting a double outside the integer range is
        // undefined. A small node may still return before the thresholds grow that far.
        if (!std::isfinite(threshold) || threshold >= 9.2e18)
            throw DAVError::runtimeError("Size category threshold out of range.");
        if (b < static_cast<std::int64_t>(threshold))
            return std::pow(2.0, static_cast<double>(i));
        threshold *= base;
    }
    // Sizes at or above the last threshold share the top category with those just below it.
    return std::pow(2.0, static_cast<double>(c - 1));
}

} // namespace layout
