/*
 * Builds small graphs from node names and reads back what a phase did to them. Asking for a node
 * creates it on first use, and adding an edge does so for both ends, so a test can state its graph
 * as edges alone. New nodes go into both the name map and the graph's layerless list. Reversal
 * marks are collected from that list, while the cycle check goes by the map and so still covers
 * nodes that have left the list.
 */
#pragma once
// Small layered graphs for the phase tests: nodes by name, one port per edge end.

#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/layered/graph/InternalProperties.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace layout::testing {

struct TestGraph {
    LGraphRef graph = LGraph::create();
    std::map<std::string, LNodeRef> nodes;

    LNode& node(const std::string& name) {
        auto& slot = nodes[name];
        // A name not seen before leaves an empty reference in the map. Assigning through slot,
        // itself a reference, stores the new node there for later calls.
        if (!slot) {
            slot = LNode::create(*graph);
            slot->labels.push_back(LLabel::create(name));
            graph->layerlessNodes.push_back(slot);
        }
        return *slot;
    }
    // Each end gets a port of its own, so repeating a call with the same names gives a parallel
    // edge that shares no port with the first.
    LEdgeRef edge(const std::string& from, const std::string& to) {
        auto source = LPort::create();
        source->setNode(&node(from));
        auto target = LPort::create();
        target->setNode(&node(to));
        auto e = LEdge::create();
        e->setSource(source.get());
        e->setTarget(target.get());
        return e;
    }
    /// "a->b" for every edge whose current direction differs from the one it was made with.
    static std::string name(const LNode* node) {
        return node && !node->labels.empty() ? node->labels.front()->text : "?";
    }
    std::vector<std::string> reversedEdges() const {
        std::vector<std::string> result;
        for (const auto& node : graph->layerlessNodes)
            for (const auto& e : node->getOutgoingEdges()) {
                // Naming the target first restores the direction the edge was made with: edge("a",
                // "b") turned round has target a and source b, and is listed as "a->b".
                auto reversed = e->getProperty(InternalProperties::REVERSED);
                if (reversed && *reversed)
                    result.push_back(name(e->getTarget()->getNode()) + "->" +
                                     name(e->getSource()->getNode()));
            }
        return result;
    }
    /// Whether the edges (self-loops aside) form no directed cycle among all nodes.
    bool isAcyclic() const {
        std::vector<LNode*> all;
        for (const auto& [name, node] : nodes)
            all.push_back(node.get());
        // Nodes are removed once nothing points at them any more. Parallel edges count once each
        // here and are taken off once each below, and self-loops are skipped in both places. With
        // a->b and b->a neither node becomes ready, so seen stays 0 against 2 nodes and the answer
        // is false; an empty graph counts as acyclic.
        std::unordered_map<const LNode*, int> indegree;
        for (LNode* n : all)
            for (const auto& e : n->getIncomingEdges())
                if (e->getSource()->getNode() != n)
                    ++indegree[n];
        std::vector<LNode*> ready;
        for (LNode* n : all)
            if (!indegree[n])
                ready.push_back(n);
        std::size_t seen = 0;
        while (!ready.empty()) {
            LNode* n = ready.back();
            ready.pop_back();
            ++seen;
            for (const auto& e : n->getOutgoingEdges()) {
                LNode* t = e->getTarget()->getNode();
                if (t != n && --indegree[t] == 0)
                    ready.push_back(t);
            }
        }
        return seen == all.size();
    }
    // Gives -1 for a node without a layer. The lookup goes through node(), so an unknown name adds
    // a node to the graph.
    int layerOf(const std::string& name) {
        return node(name).getLayer() ? node(name).getLayer()->getIndex() : -1;
    }
};

/// A reproducible random graph: n nodes, m edges, some pointing back to form cycles.
inline TestGraph randomGraph(int n, int m, unsigned seed) {
    TestGraph g;
    for (int i = 0; i < n; ++i)
        g.node("n" + std::to_string(i));
    // Unsigned arithmetic wraps, so a seed gives the same draws on every run. The low 8 bits are
    // dropped because they repeat after few steps in such a generator. Seed 1 leads to state
    // 1103527590 and a first draw of 4310654, so a is 4 when n is 10.
    unsigned state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffffff;
    };
    // n must be positive if m is, as the draws are taken modulo n. Ordering the ends points edges
    // from the lower index to the higher, which alone cannot form a cycle between different nodes;
    // about one edge in ten is then turned back. Equal draws make a self-loop.
    for (int k = 0; k < m; ++k) {
        int a = static_cast<int>(next() % static_cast<unsigned>(n));
        int b = static_cast<int>(next() % static_cast<unsigned>(n));
        if (a > b)
            std::swap(a, b);
        if (next() % 10 == 0)
            std::swap(a, b);
        g.edge("n" + std::to_string(a), "n" + std::to_string(b));
    }
    return g;
}

} // namespace layout::testing
