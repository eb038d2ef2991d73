/*
 * State lives in plain public fields: a test fills them in, hands the objects to layout code as
 * adapters, and reads the results from the same objects. Ownership runs downwards through shared
 * pointers, from graph to nodes to their ports, labels and edges, while a node refers back to its
 * graph weakly. Nothing is kept consistent automatically, so edge lists and flags hold just what
 * the test put there.
 */
#pragma once
// A small graph model behind the adapter interfaces, for driving node micro layout in tests.

#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/graph/GraphAdapters.hpp"

#include <memory>
#include <vector>

namespace layout::fake {

template <typename Base> class Element : public Base {
public:
    // A property that was not set yields an empty Value; no default is filled in here, so a caller
    // that needs to tell the cases apart must ask hasProperty.
    Value getPropertyValue(const IProperty& p) const override {
        const Value* v = props.find(p.id());
        return v ? *v : Value();
    }
    bool hasProperty(const IProperty& p) const override { return props.hasProperty(p); }
    KVector getPosition() const override { return position; }
    KVector getSize() const override { return size; }
    void setSize(const KVector& s) override { size = s; }
    void setPosition(const KVector& p) override { position = p; }
    int getVolatileId() const override { return volatileId; }
    void setVolatileId(int id) override { volatileId = id; }
    // T is deduced from both arguments, so they must agree exactly: an int literal for a
    // Property<double> does not compile.
    template <typename T> void set(const Property<T>& p, T value) {
        props.setProperty(p, Value(std::move(value)));
    }

    MapPropertyHolder props;
    KVector position, size;
    // Stays -1 until an id is set.
    int volatileId = -1;
};

class Label : public Element<LabelAdapter> {
public:
    // Size comes before position, the reverse of the rectangle constructor's order. Both fields
    // are assigned in the body because they belong to the base class and cannot appear in the
    // initializer list.
    Label(double w, double h, double x = 0, double y = 0) {
        size = KVector(w, h);
        position = KVector(x, y);
    }
    LabelSide getSide() const override { return LabelSide::UNKNOWN; }
    std::string getText() const override { return ""; }
};

class Edge : public Element<EdgeAdapter> {
public:
    // The list is copied but its elements are shared: adding to the result does not change the
    // edge, whereas changing a label in it does.
    std::vector<std::shared_ptr<LabelAdapter>> getLabels() const override { return labels; }
    std::vector<std::shared_ptr<LabelAdapter>> labels;
};

class Port : public Element<PortAdapter> {
public:
    Port(PortSide side, double w, double h, double x = 0, double y = 0) : side(side) {
        size = KVector(w, h);
        position = KVector(x, y);
    }
    PortSide getSide() const override { return side; }
    std::vector<std::shared_ptr<LabelAdapter>> getLabels() const override { return labels; }
    std::vector<std::shared_ptr<EdgeAdapter>> getIncomingEdges() const override { return incoming; }
    std::vector<std::shared_ptr<EdgeAdapter>> getOutgoingEdges() const override { return outgoing; }
    // Not derived from the edge lists; a test that needs it must set the flag itself.
    bool hasCompoundConnections() const override { return compoundConnections; }

    PortSide side;
    std::vector<std::shared_ptr<LabelAdapter>> labels;
    std::vector<std::shared_ptr<EdgeAdapter>> incoming, outgoing;
    bool compoundConnections = false;
};

class Graph;

class Node : public Element<NodeAdapter> {
public:
    Node(double w, double h, double x = 0, double y = 0) {
        size = KVector(w, h);
        position = KVector(x, y);
    }
    // Gives null when the node was never put in a graph or its graph has been destroyed.
    std::shared_ptr<GraphAdapter> getGraph() const override { return graph.lock(); }
    std::vector<std::shared_ptr<LabelAdapter>> getLabels() const override { return labels; }
    // Ports are stored by their concrete type so that tests can reach the fields. The range
    // constructor converts each pointer to the adapter type in a new vector.
    std::vector<std::shared_ptr<PortAdapter>> getPorts() const override {
        return {ports.begin(), ports.end()};
    }
    std::vector<std::shared_ptr<EdgeAdapter>> getIncomingEdges() const override { return incoming; }
    std::vector<std::shared_ptr<EdgeAdapter>> getOutgoingEdges() const override { return outgoing; }
    // Neither overload reorders anything; both add to one counter, which lets a test check that
    // sorting was requested.
    void sortPortList() override { ++sorted; }
    void sortPortList(int) override { ++sorted; }
    bool isCompoundNode() const override { return compound; }
    DavPadding getPadding() const override { return padding; }
    void setPadding(const DavPadding& p) override { padding = p; }
    DavMargin getMargin() const override { return margin; }
    void setMargin(const DavMargin& m) override { margin = m; }

    // Side and position are taken as given and not checked against each other. The returned
    // pointer shares the port with the node, so later changes show up in it.
    std::shared_ptr<Port> addPort(PortSide side, double w, double h, double x = 0, double y = 0) {
        auto port = std::make_shared<Port>(side, w, h, x, y);
        ports.push_back(port);
        return port;
    }
    std::shared_ptr<Label> addLabel(double w, double h) {
        auto label = std::make_shared<Label>(w, h);
        labels.push_back(label);
        return label;
    }

    // Weak, since the graph owns its nodes and a strong link back would keep both alive for good.
    std::weak_ptr<GraphAdapter> graph;
    std::vector<std::shared_ptr<LabelAdapter>> labels;
    std::vector<std::shared_ptr<Port>> ports;
    std::vector<std::shared_ptr<EdgeAdapter>> incoming, outgoing;
    bool compound = false;
    DavPadding padding;
    DavMargin margin;
    int sorted = 0;
};

class Graph : public Element<GraphAdapter> {
public:
    std::vector<std::shared_ptr<NodeAdapter>> getNodes() const override {
        return {nodes.begin(), nodes.end()};
    }
    // The owner is passed in as a shared pointer because the node's weak link has to be made from
    // one.
    static std::shared_ptr<Node> addNode(const std::shared_ptr<Graph>& graph, double w, double h,
                                         double x = 0, double y = 0) {
        auto node = std::make_shared<Node>(w, h, x, y);
        node->graph = graph;
        graph->nodes.push_back(node);
        return node;
    }
    std::vector<std::shared_ptr<Node>> nodes;
};

} // namespace layout::fake
