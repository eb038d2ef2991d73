/*
 * Wraps labels, edges, ports, nodes and graphs, one small class for each kind, in the interfaces
 * the sizing code works with. Each adapter holds a strong reference to its element, while a node
 * adapter refers to its graph adapter only weakly. Size and position setters write into the vector
 * objects the element already has, except for edges, where they do nothing. Parents create the
 * adapters of their children in their getters, and the static adapt functions create the outermost
 * one. The caller must keep that graph adapter for as long as it needs the way up from a node.
 */
#pragma once
// The layered graph seen through the node-sizing adapters, so the kernel's node-sizing and
// label-placement code can work on it. Adapters hold no layout data: reads and writes go to the
// wrapped elements.

#include "layoutkernel/core/graph/GraphAdapters.hpp"
#include "layoutkernel/layered/graph/LGraph.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace layout {

class LGraphAdapters {
public:
    // Declared ahead because LNodeAdapter holds a weak pointer to it; the conversion to
    // GraphAdapter needs the full type and therefore happens in the source file.
    class LGraphAdapter;

    class LLabelAdapter : public LabelAdapter {
    public:
        // The parameter hides the member of the same name, so code added to the constructor body
        // would see the moved-from pointer unless it writes this->element.
        explicit LLabelAdapter(LLabelRef element) : element(std::move(element)) {}
        LLabelRef element;
        Value getPropertyValue(const IProperty& property) const override;
        bool hasProperty(const IProperty& property) const override;
        // Gives a copy, so changing the result does not move the label; only setPosition does.
        KVector getPosition() const override { return *element->position; }
        KVector getSize() const override { return *element->size; }
        // Writes into the vector the element already holds, whereas LShape::setSize swaps the
        // pointer. Code that shares this vector therefore sees the new size.
        void setSize(const KVector& size) override { element->size->set(size); }
        void setPosition(const KVector& position) override { element->position->set(position); }
        // The element's id has 64 bits and is narrowed here, so only ids within the range of int
        // come back unchanged.
        int getVolatileId() const override { return static_cast<int>(element->id); }
        // This is the same scratch id that the phases number, not one private to the adapter.
        // Setting it overwrites their numbering, and two adapters of one element see each other's
        // value.
        void setVolatileId(int id) override { element->id = id; }
        LabelSide getSide() const override;
        std::string getText() const override { return element->text; }
    };

    // A layered edge has bend points but no position or size of its own, so the geometry getters
    // return default-constructed vectors and the setters ignore their argument. The useful content
    // for label placement is the label list.
    class LEdgeAdapter : public EdgeAdapter {
    public:
        explicit LEdgeAdapter(LEdgeRef element) : element(std::move(element)) {}
        LEdgeRef element;
        Value getPropertyValue(const IProperty& property) const override;
        bool hasProperty(const IProperty& property) const override;
        KVector getPosition() const override { return {}; }
        KVector getSize() const override { return {}; }
        void setSize(const KVector&) override {}
        void setPosition(const KVector&) override {}
        int getVolatileId() const override { return static_cast<int>(element->id); }
        void setVolatileId(int id) override { element->id = id; }
        std::vector<std::shared_ptr<LabelAdapter>> getLabels() const override;
    };

    class LPortAdapter : public PortAdapter {
    public:
        LPortAdapter(LPortRef element, bool transparentNorthSouthEdges)
            : element(std::move(element)), transparentNorthSouthEdges(transparentNorthSouthEdges) {}
        LPortRef element;
        // Filled by the const getLabels on the first call, hence mutable. Unset means not yet
        // built; a set but empty list means the port had no labels then.
        mutable std::optional<std::vector<std::shared_ptr<LabelAdapter>>> labelAdapters;
        bool transparentNorthSouthEdges;
        Value getPropertyValue(const IProperty& property) const override;
        bool hasProperty(const IProperty& property) const override;
        KVector getPosition() const override { return *element->position; }
        KVector getSize() const override { return *element->size; }
        void setSize(const KVector& size) override { element->size->set(size); }
        void setPosition(const KVector& position) override { element->position->set(position); }
        int getVolatileId() const override { return static_cast<int>(element->id); }
        void setVolatileId(int id) override { element->id = id; }
        // Read from the element on each call, so a later LPort::setSide shows here at once, unlike
        // changes to the label list.
        PortSide getSide() const override { return element->side; }
        std::vector<std::shared_ptr<LabelAdapter>> getLabels() const override;
        std::vector<std::shared_ptr<EdgeAdapter>> getIncomingEdges() const override;
        std::vector<std::shared_ptr<EdgeAdapter>> getOutgoingEdges() const override;
        bool hasCompoundConnections() const override;
    };

    class LNodeAdapter : public NodeAdapter {
    public:
        LNodeAdapter(std::weak_ptr<LGraphAdapter> parent, LNodeRef element,
                     bool transparentNorthSouthEdges)
            : parentGraphAdapter(std::move(parent)), element(std::move(element)),
              transparentNorthSouthEdges(transparentNorthSouthEdges) {}
        // Weak because the graph adapter owns its node adapters through nodeAdapters. Holding a
        // node adapter keeps its LNode alive but not the graph adapter.
        std::weak_ptr<LGraphAdapter> parentGraphAdapter;
        LNodeRef element;
        mutable std::optional<std::vector<std::shared_ptr<LabelAdapter>>> labelAdapters;
        // Keeps the port adapters, and with them the label lists those adapters have built, so
        // repeated walks over one node meet the same objects.
        mutable std::optional<std::vector<std::shared_ptr<PortAdapter>>> portAdapters;
        bool transparentNorthSouthEdges;
        Value getPropertyValue(const IProperty& property) const override;
        bool hasProperty(const IProperty& property) const override;
        KVector getPosition() const override { return *element->position; }
        KVector getSize() const override { return *element->size; }
        void setSize(const KVector& size) override { element->size->set(size); }
        void setPosition(const KVector& position) override { element->position->set(position); }
        int getVolatileId() const override { return static_cast<int>(element->id); }
        void setVolatileId(int id) override { element->id = id; }
        std::shared_ptr<GraphAdapter> getGraph() const override;
        std::vector<std::shared_ptr<LabelAdapter>> getLabels() const override;
        std::vector<std::shared_ptr<PortAdapter>> getPorts() const override;
        // Edges are reached through the port adapters. These lists are empty even when the node's
        // ports have edges, so code that needs a node's edges has to go through getPorts.
        std::vector<std::shared_ptr<EdgeAdapter>> getIncomingEdges() const override { return {}; }
        std::vector<std::shared_ptr<EdgeAdapter>> getOutgoingEdges() const override { return {}; }
        // Both sort requests leave the element's port list and the kept adapters in their present
        // order.
        void sortPortList() override {}
        void sortPortList(int) override {}
        bool isCompoundNode() const override;
        DavPadding getPadding() const override;
        void setPadding(const DavPadding& padding) override;
        DavMargin getMargin() const override;
        void setMargin(const DavMargin& margin) override;
    };

    // Must be owned by a shared_ptr before getNodes is called, because getNodes uses
    // shared_from_this, which throws std::bad_weak_ptr otherwise. The adapt factory takes care of
    // this.
    class LGraphAdapter : public GraphAdapter, public std::enable_shared_from_this<LGraphAdapter> {
    public:
        LGraphAdapter(LGraphRef element, bool transparentNorthSouthEdges,
                      bool transparentCommentNodes, std::function<bool(const LNode&)> nodeFilter)
            : element(std::move(element)), transparentNorthSouthEdges(transparentNorthSouthEdges),
              transparentCommentNodes(transparentCommentNodes), nodeFilter(std::move(nodeFilter)) {}
        LGraphRef element;
        // Built once per graph adapter. After nodes change layers or are added, a new graph
        // adapter is needed to see them.
        mutable std::optional<std::vector<std::shared_ptr<NodeAdapter>>> nodeAdapters;
        bool transparentNorthSouthEdges;
        bool transparentCommentNodes;
        // An empty function admits every node in the layers. It is consulted only while the node
        // list is being built, so replacing it after the first getNodes call has no effect.
        std::function<bool(const LNode&)> nodeFilter;
        Value getPropertyValue(const IProperty& property) const override;
        bool hasProperty(const IProperty& property) const override;
        // A graph has no position vector, so its offset plays that part, both here and in
        // setPosition.
        KVector getPosition() const override { return *element->offset; }
        // This is the bare size without padding; LGraph::getActualSize is the one that adds it.
        KVector getSize() const override { return *element->size; }
        void setSize(const KVector& size) override { element->size->set(size); }
        void setPosition(const KVector& position) override { element->offset->set(position); }
        int getVolatileId() const override { return static_cast<int>(element->id); }
        void setVolatileId(int id) override { element->id = id; }
        /// The adapters of the nodes in layers (layer by layer), made on the first call.
        std::vector<std::shared_ptr<NodeAdapter>> getNodes() const override;
    };

    // With the defaults, all nodes in layers are offered. The caller has to hold the returned
    // pointer while it uses the node adapters' getGraph, since they do not keep it alive.
    static std::shared_ptr<LGraphAdapter> adapt(LGraphRef graph,
                                                bool transparentNorthSouthEdges = false,
                                                bool transparentCommentNodes = false,
                                                std::function<bool(const LNode&)> nodeFilter = {});
    // For work on a single node without its graph: labels, ports and geometry are available as
    // usual, but getGraph returns null.
    static std::shared_ptr<LNodeAdapter> adapt(LNodeRef node, bool transparentNorthSouthEdges);
    static std::shared_ptr<LLabelAdapter> adapt(LLabelRef label);
};

} // namespace layout
