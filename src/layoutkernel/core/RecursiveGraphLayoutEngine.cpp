/*
 * Lays out a nested graph by walking its nodes with an explicit stack and running each node's
 * resolved algorithm. Children normally come before their parent, whose run can then use their
 * sizes; top-down nodes run first, size their children and scale the result to fit. A node that
 * includes its children covers descendants in one combined run, except those that need a step of
 * their own. Self-loops routed inside a node are handed to the parent's step, which moves them by
 * the node's position. The progress monitor also carries the cancel signal.
 */
#include "layoutkernel/core/RecursiveGraphLayoutEngine.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutAlgorithmResolver.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/TopdownSizeApproximator.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/DavGraphUtil.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"

#include <algorithm>
#include <deque>

namespace layout {

namespace {
bool engineFlag(const DavGraphElement& element, const Property<bool>& property) {
    return element.getProperty(property).value_or(false);
}

std::string identifierOf(const DavNode& node) {
    return node.identifier ? *node.identifier : "<unknown>";
}

// The option holds a pointer, so it can be unset or null; both give a default-constructed padding.
DavPadding paddingOf(const DavNode& node) {
    auto padding = node.getProperty(CoreOptions::PADDING);
    return padding && *padding ? **padding : DavPadding();
}

bool supportsCompound(const LayoutAlgorithmData& algorithm) {
    return algorithm.supportsFeature(GraphFeature::compound) ||
           algorithm.supportsFeature(GraphFeature::clusters);
}
} // namespace

void RecursiveGraphLayoutEngine::layout(DavNode& layoutGraph,
                                        IDavProgressMonitor& progressMonitor) {
    layout(layoutGraph, nullptr, progressMonitor);
}

// Work is counted in child nodes because each algorithm run gets a sub-task worth its node's
// direct child count. The option replacer runs first, so the resolver and the walk see what it
// leaves.
void RecursiveGraphLayoutEngine::layout(DavNode& layoutGraph, TestController* testController,
                                        IDavProgressMonitor& progressMonitor) {
    int total = countNodesRecursively(layoutGraph, true);
    progressMonitor.begin("Recursive Graph Layout", static_cast<float>(total));
    DeprecatedLayoutOptionReplacer replacer;
    DavUtil::applyVisitors(layoutGraph, {&replacer});
    // Only the root is tested: if it already carries a resolved algorithm, no descendant is
    // resolved here.
    if (!layoutGraph.hasProperty(CoreOptions::RESOLVED_ALGORITHM)) {
        LayoutAlgorithmResolver resolver;
        DavUtil::applyVisitors(layoutGraph, {&resolver});
    }
    layoutRecursively(layoutGraph, testController, progressMonitor);
    progressMonitor.done();
}

// Borrows a provider from the algorithm's pool for one run and gives it back only on normal
// return. A failed run leaves as a DAVError: the provider's own passes unchanged, a standard
// exception is rewrapped with its message, anything else becomes an invalid result.
void RecursiveGraphLayoutEngine::executeAlgorithm(DavNode& node,
                                                  const LayoutAlgorithmData& algorithmData,
                                                  TestController*,
                                                  IDavProgressMonitor& progressMonitor) {
    LayoutProviderPool& pool = algorithmData.getInstancePool();
    std::shared_ptr<AbstractLayoutProvider> provider = pool.fetch();
    // A provider that failed may be in any state, so it is dropped rather than reused; its error
    // ends the layout instead of leaving the caller a half-laid-out graph.
    try {
        provider->layout(node, progressMonitor);
    } catch (const DAVError&) {
        throw;
    } catch (const std::exception& error) {
        throw DAVError::runtimeError(error.what());
    } catch (...) {
        throw DAVError::invalidResult();
    }
    pool.release(std::move(provider));
}

// Adds up the child counts of node and its descendants, leaving out node itself: 3 children, one
// of which holds 2 more, give 5. With countAncestors the child counts of the enclosing nodes are
// added too.
int RecursiveGraphLayoutEngine::countNodesRecursively(const DavNode& node,
                                                      bool countAncestors) const {
    int count = 0;
    std::vector<const DavNode*> pending{&node};
    while (!pending.empty()) {
        const DavNode* current = pending.back();
        pending.pop_back();
        count += static_cast<int>(current->children.size());
        for (const auto& child : current->children)
            if (!child->children.empty())
                pending.push_back(child.get());
    }
    if (countAncestors)
        for (const DavNode* parent = node.parent(); parent; parent = parent->parent())
            count += static_cast<int>(parent->children.size());
    return count;
}

// Replaces inherit by the parent's stored value, or by separateChildren if there is no parent or
// it stores none. It looks a single level up, so a parent has to be evaluated before its children,
// an order layoutRecursively keeps.
void RecursiveGraphLayoutEngine::evaluateHierarchyHandlingInheritance(DavNode& node) const {
    HierarchyHandling handling =
        node.getProperty(CoreOptions::HIERARCHY_HANDLING).value_or(HierarchyHandling::inherit);
    if (handling != HierarchyHandling::inherit)
        return;
    HierarchyHandling inherited = HierarchyHandling::separateChildren;
    DavNode* parent = node.parent();
    if (parent && parent->hasProperty(CoreOptions::HIERARCHY_HANDLING))
        inherited = parent->getProperty(CoreOptions::HIERARCHY_HANDLING)
                        .value_or(HierarchyHandling::separateChildren);
    node.setProperty(CoreOptions::HIERARCHY_HANDLING, inherited);
}

// A child's contents count only if it is not set to separateChildren and its resolved algorithm
// has the same id as its container's. With 3 children, one holding 4 leaves, the result is 7 if
// that child qualifies and 3 if not.
int RecursiveGraphLayoutEngine::countNodesWithHierarchy(const DavNode& node) const {
    int count = 0;
    std::vector<const DavNode*> pending{&node};
    while (!pending.empty()) {
        const DavNode* current = pending.back();
        pending.pop_back();
        count += static_cast<int>(current->children.size());
        auto algorithm = current->getProperty(CoreOptions::RESOLVED_ALGORITHM);
        for (const auto& child : current->children) {
            if (child->getProperty(CoreOptions::HIERARCHY_HANDLING) ==
                    HierarchyHandling::separateChildren ||
                child->children.empty())
                continue;
            auto childAlgorithm = child->getProperty(CoreOptions::RESOLVED_ALGORITHM);
            if (algorithm && *algorithm && childAlgorithm && *childAlgorithm &&
                (*algorithm)->getId() == (*childAlgorithm)->getId())
                pending.push_back(child.get());
        }
    }
    return count;
}

std::vector<DavEdge*> RecursiveGraphLayoutEngine::gatherInsideSelfLoops(const DavNode& node) const {
    std::vector<DavEdge*> loops;
    if (!engineFlag(node, CoreOptions::INSIDE_SELF_LOOPS_ACTIVATE))
        return loops;
    for (DavEdge* edge : DavGraphUtil::outgoingEdgesWithPorts(node))
        if (edge->isSelfloop() && engineFlag(*edge, CoreOptions::INSIDE_SELF_LOOPS_YO))
            loops.push_back(edge);
    return loops;
}

// Moves loops out of their node's inner coordinates by adding the node's position: a bend at (5,
// 5) in a node at (100, 40) ends at (105, 45). Call it once per loop and after the node is placed,
// since each call adds the offset again.
void RecursiveGraphLayoutEngine::postProcessInsideSelfLoops(
    const std::vector<DavEdge*>& edges) const {
    for (DavEdge* edge : edges) {
        // Every routed edge has a source and a section; an edge without either has no route to
        // move.
        if (edge->sources.empty() || edge->sections.empty())
            continue;
        DavConnectableShape* anchor = edge->sources.front();
        double x = 0, y = 0;
        if (auto* node = dynamic_cast<DavNode*>(anchor)) {
            x = node->x;
            y = node->y;
        } else if (auto* port = dynamic_cast<DavPort*>(anchor); port && port->parent()) {
            x = port->parent()->x;
            y = port->parent()->y;
        }
        DavEdgeSection& section = *edge->sections.front();
        DavUtil::translate(section, x, y);
        if (auto junctions = edge->getProperty(CoreOptions::JUNCTION_POINTS);
            junctions && *junctions)
            (*junctions)->offset(x, y);
    }
}

// Runs before the children of p are visited, so sizes flow from parent to child. It first sizes
// the children that have contents, then runs the algorithm on p. Afterwards a root node is resized
// around the result, while a hierarchical node keeps its size and stores the scale factor that
// makes the result fit.
void RecursiveGraphLayoutEngine::topdownStep(DavNode& p, const LayoutAlgorithmData& algorithm,
                                             int childCount, TestController* testController,
                                             IDavProgressMonitor& monitor) {
    DavPadding pad = paddingOf(p);
    std::string id = identifierOf(p);
    IDavProgressMonitor* t = monitor.subTask(1);
    if (t)
        t->begin("Topdown Layout", 1);
    auto nodeType = p.getProperty(CoreOptions::TOPDOWN_NODE_TYPE);
    if (!nodeType)
        throw DAVError::runtimeError(id + " has not been assigned a top-down node type.");
    if (*nodeType == TopdownNodeTypes::HIERARCHICAL_NODE ||
        *nodeType == TopdownNodeTypes::ROOT_NODE) {
        for (auto& k : p.children) {
            if (k->children.empty())
                continue;
            DavPadding kpad = paddingOf(*k);
            auto kAlgorithm = k->getProperty(CoreOptions::RESOLVED_ALGORITHM);
            std::shared_ptr<AbstractLayoutProvider> provider;
            if (kAlgorithm && *kAlgorithm)
                provider = (*kAlgorithm)->getInstancePool().fetch();
            // The provider is fetched just to ask for a size. The cast also gives null when k has
            // no resolved algorithm, which leads to the fallbacks below.
            if (auto* topdown = dynamic_cast<ITopdownLayoutProvider*>(provider.get())) {
                if (k->getProperty(CoreOptions::TOPDOWN_NODE_TYPE) ==
                    TopdownNodeTypes::HIERARCHICAL_NODE)
                    throw DAVError::runtimeError(
                        "Topdown Layout Providers should only be used on parallel nodes.");
                KVector s = topdown->predictSize(*k);
                // A child only grows here: a width of 80 with a prediction of 120 becomes 120,
                // while 150 stays. Unlike in the branches below, no padding is added.
                k->setDimensions(std::max(k->width, s.x), std::max(k->height, s.y));
                (*kAlgorithm)->getInstancePool().release(std::move(provider));
                continue;
            }
            if (provider)
                (*kAlgorithm)->getInstancePool().release(std::move(provider));
            auto approximator = TopdownSizeApproximators::fromValue(
                k->getProperty(CoreOptions::TOPDOWN_SIZE_APPROXIMATOR).value_or(Value()));
            if (approximator) {
                KVector s = approximator->getSize(*k);
                k->setDimensions(std::max(k->width, s.x + kpad.left + kpad.right),
                                 std::max(k->height, s.y + kpad.top + kpad.bottom));
            } else {
                // With a width of 200 and a ratio of 1.4142 the inner height is about 141.4.
                // Padding is added after the division, so the ratio describes the area inside it.
                double w =
                    k->getProperty(CoreOptions::TOPDOWN_HIERARCHICAL_NODE_WIDTH).value_or(200);
                double r = k->getProperty(CoreOptions::TOPDOWN_HIERARCHICAL_NODE_ASPECT_RATIO)
                               .value_or(1.4142135623730951);
                k->setDimensions(std::max(k->width, w + kpad.left + kpad.right),
                                 std::max(k->height, w / r + kpad.top + kpad.bottom));
            }
        }
    }
    double aw = p.width - (pad.left + pad.right);
    double ah = p.height - (pad.top + pad.bottom);
    if (t)
        t->log(Value("Available Child Area: (" + formatDouble(aw) + "|" + formatDouble(ah) + ")"));
    p.setProperty(CoreOptions::ASPECT_RATIO, aw / ah);
    if (IDavProgressMonitor* sub = monitor.subTask(static_cast<float>(childCount)))
        executeAlgorithm(p, algorithm, testController, *sub);
    if (*nodeType == TopdownNodeTypes::ROOT_NODE) {
        DavUtil::computeChildAreaDimensions(p);
        p.setDimensions(
            p.getProperty(CoreOptions::CHILD_AREA_WIDTH).value_or(0) + pad.left + pad.right,
            p.getProperty(CoreOptions::CHILD_AREA_HEIGHT).value_or(0) + pad.top + pad.bottom);
    }
    if (t) {
        const std::string* name = p.getProperty(CoreOptions::ALGORITHM.idText()).stringValue();
        t->log(Value("Executed layout algorithm: " + (name ? *name : std::string("<unknown>")) +
                     " on node " + id));
    }
    if (*nodeType == TopdownNodeTypes::HIERARCHICAL_NODE) {
        // The size of p is given, so padding can exceed it: a width of 30 with 20 on both sides
        // leaves -10, which no content can be scaled into.
        if (aw < 0 || ah < 0)
            throw DAVError::runtimeError(
                "The size defined by the parent parallel node is too small for the space provided "
                "by the paddings of the child hierarchical node. " +
                id);
        if (!p.hasProperty(CoreOptions::CHILD_AREA_WIDTH) &&
            !p.hasProperty(CoreOptions::CHILD_AREA_HEIGHT))
            DavUtil::computeChildAreaDimensions(p);
        double dw = p.getProperty(CoreOptions::CHILD_AREA_WIDTH).value_or(0);
        double dh = p.getProperty(CoreOptions::CHILD_AREA_HEIGHT).value_or(0);
        if (t)
            t->log(
                Value("Desired Child Area: (" + formatDouble(dw) + "|" + formatDouble(dh) + ")"));
        double xs = aw / dw, ys = ah / dh;
        double cap = p.getProperty(CoreOptions::TOPDOWN_SCALE_CAP)
                         .value_or(std::numeric_limits<double>::max());
        // The smaller ratio makes both directions fit, and the cap limits enlargement. An area of
        // 100 by 100 for content of 200 by 100 gives ratios 0.5 and 1, so f is 0.5.
        double f = std::min(xs, std::min(ys, cap));
        p.setProperty(CoreOptions::TOPDOWN_SCALE_FACTOR, f);
        if (t)
            t->log(Value(id + " -- Local Scale Factor (X|Y): (" + formatDouble(xs) + "|" +
                         formatDouble(ys) + ")"));
        ContentAlignment alignment =
            p.getProperty(CoreOptions::CONTENT_ALIGNMENT).value_or(ContentAlignment{});
        // The shift applies to unscaled child coordinates, hence the division by f. With the
        // numbers above, centring vertically gives (50 - 25) / 0.5 = 50, which is 25 after
        // scaling. A direction where f equals its own ratio has no room left and needs no
        // alignment.
        double dx = 0, dy = 0;
        if (f < xs) {
            if (alignment.contains(ContentAlignment::hCenter()))
                dx = (aw * 0.5 - dw * f * 0.5) / f;
            else if (alignment.contains(ContentAlignment::hRight()))
                dx = (aw - dw * f) / f;
        }
        if (f < ys) {
            if (alignment.contains(ContentAlignment::vCenter()))
                dy = (ah * 0.5 - dh * f * 0.5) / f;
            else if (alignment.contains(ContentAlignment::vBottom()))
                dy = (ah - dh * f) / f;
        }
        // Padding keeps its full width after scaling: with a left padding of 10 and f of 0.5 the
        // shift grows by 10, so content starting at 10 moves to 20 and appears at 10 again.
        dx += pad.left / f - pad.left;
        dy += pad.top / f - pad.top;
        if (t)
            t->log(Value("Shift: (" + formatDouble(dx) + "|" + formatDouble(dy) + ")"));
        // Children, and every section, label and junction point of the contained edges.
        DavUtil::translate(p, dx, dy);
    }
    if (t)
        t->done();
}

namespace {
/// One node of the walk in progress.
struct Frame {
    explicit Frame(DavNode* node) : node(node) {}
    DavNode* node;
    // The start stage picks compound or separate, which pushes one child frame at a time until
    // none is left; finish then runs the node's algorithm. A node with nothing to lay out leaves
    // straight from start.
    enum class Stage { start, compound, separate, finish } stage = Stage::start;
    std::vector<DavEdge*> insideLoops;
    std::shared_ptr<LayoutAlgorithmData> algorithm;
    bool supportsInsideLoops = false;
    std::vector<DavEdge*> carried;
    std::deque<DavNode*> queue;
    std::size_t nextChild = 0;
    // Set before the child's frame is pushed and needed on return, when that frame is already
    // gone.
    DavNode* pendingChild = nullptr;
};
} // namespace

// Walks depth-first without call recursion, so deep nesting does not use up the call stack. Each
// pass advances the top frame, first taking in the loops of a child that has just ended. The
// result holds the inside loops of layoutNode itself, or nothing if its step was skipped.
std::vector<DavEdge*> RecursiveGraphLayoutEngine::layoutRecursively(DavNode& layoutNode,
                                                                    TestController* testController,
                                                                    IDavProgressMonitor& monitor) {
    std::vector<Frame> stack;
    stack.push_back(Frame(&layoutNode));
    std::vector<DavEdge*> result;
    bool childReturned = false;

    // Popping destroys the current frame, so f and node dangle after this call and each caller
    // continues at once. The list is taken by value to survive the pop.
    auto finish = [&](std::vector<DavEdge*> handedUp) {
        stack.pop_back();
        result = std::move(handedUp);
        childReturned = !stack.empty();
    };

    while (!stack.empty()) {
        Frame& f = stack.back();
        DavNode& node = *f.node;
        // Runs once per ended child, before the parent's stage resumes, so node scaling is applied
        // before a bottom-up parent's algorithm runs.
        if (childReturned) {
            childReturned = false;
            f.carried.insert(f.carried.end(), result.begin(), result.end());
            if (f.stage == Frame::Stage::compound)
                f.pendingChild->setProperty(CoreOptions::HIERARCHY_HANDLING,
                                            HierarchyHandling::separateChildren);
            DavUtil::applyConfiguredNodeScaling(*f.pendingChild);
            f.pendingChild = nullptr;
        }
        switch (f.stage) {
        case Frame::Stage::start: {
            // Skipping a node skips its whole subtree, as children are pushed only in later
            // stages.
            if (monitor.isCanceled() || engineFlag(node, CoreOptions::NO_LAYOUT)) {
                finish({});
                continue;
            }
            std::size_t n = node.children.size();
            f.insideLoops = gatherInsideSelfLoops(node);
            if (n == 0 && f.insideLoops.empty()) {
                finish({});
                continue;
            }
            auto algorithm = node.getProperty(CoreOptions::RESOLVED_ALGORITHM);
            if (!algorithm || !*algorithm) {
                finish({});
                continue;
            }
            f.algorithm = *algorithm;
            f.supportsInsideLoops = f.algorithm->supportsFeature(GraphFeature::insideSelfLoops);
            // Must precede the check below, where an unresolved inherit would count as separate.
            evaluateHierarchyHandlingInheritance(node);
            if (n == 0 && !f.supportsInsideLoops) {
                finish({});
                continue;
            }
            if (node.getProperty(CoreOptions::HIERARCHY_HANDLING) ==
                    HierarchyHandling::includeChildren &&
                supportsCompound(*f.algorithm)) {
                if (engineFlag(node, CoreOptions::TOPDOWN_LAYOUT))
                    throw DAVError::runtimeError(
                        "Topdown layout cannot be used together with hierarchy handling.");
                for (auto& child : node.children)
                    f.queue.push_back(child.get());
                f.stage = Frame::Stage::compound;
            } else {
                int c = static_cast<int>(node.children.size());
                // The top-down run happens before the children are visited, so they already have
                // their sizes when their turn comes; finish then skips the run.
                if (engineFlag(node, CoreOptions::TOPDOWN_LAYOUT))
                    topdownStep(node, *f.algorithm, c, testController, monitor);
                f.stage = Frame::Stage::separate;
            }
            continue;
        }
        case Frame::Stage::compound: {
            bool pushed = false;
            while (!f.queue.empty()) {
                DavNode* k = f.queue.front();
                f.queue.pop_front();
                evaluateHierarchyHandlingInheritance(*k);
                bool separate = k->getProperty(CoreOptions::HIERARCHY_HANDLING) ==
                                HierarchyHandling::separateChildren;
                // An algorithm set on k itself separates it only if it has no resolution or its id
                // differs from this frame's. Without its own setting k stays in the combined run.
                if (!separate && k->hasProperty(CoreOptions::ALGORITHM)) {
                    auto own = k->getProperty(CoreOptions::RESOLVED_ALGORITHM);
                    separate = !own || !*own || (*own)->getId() != f.algorithm->getId();
                }
                if (separate) {
                    f.pendingChild = k;
                    // The push may reallocate the stack and invalidate f and node, so pendingChild
                    // is written first and f is not touched until the loop fetches it again.
                    stack.emplace_back(k);
                    pushed = true;
                    break;
                }
                for (auto& child : k->children)
                    f.queue.push_back(child.get());
            }
            if (!pushed)
                f.stage = Frame::Stage::finish;
            continue;
        }
        case Frame::Stage::separate: {
            if (f.nextChild < node.children.size()) {
                DavNode* k = node.children[f.nextChild++].get();
                f.pendingChild = k;
                stack.emplace_back(k);
            } else {
                f.stage = Frame::Stage::finish;
            }
            continue;
        }
        case Frame::Stage::finish: {
            if (monitor.isCanceled()) {
                finish({});
                continue;
            }
            // Loops already routed inside a child are marked before the run, so the algorithm can
            // tell them apart; the mark stays afterwards.
            for (DavEdge* edge : f.carried)
                edge->setProperty(CoreOptions::NO_LAYOUT, true);
            if (!engineFlag(node, CoreOptions::TOPDOWN_LAYOUT)) {
                if (IDavProgressMonitor* sub =
                        monitor.subTask(static_cast<float>(node.children.size())))
                    executeAlgorithm(node, *f.algorithm, testController, *sub);
            }
            postProcessInsideSelfLoops(f.carried);
            // Loops the algorithm cannot route inside are not handed up, so the parent neither
            // marks nor moves them.
            bool handUp = !f.insideLoops.empty() && f.supportsInsideLoops;
            finish(handUp ? std::move(f.insideLoops) : std::vector<DavEdge*>{});
            continue;
        }
        }
    }
    return result;
}

} // namespace layout
