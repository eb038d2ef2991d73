/*
 * Declares the interfaces through which a processor reads and changes a graph without knowing the
 * classes behind it. A walk starts at a GraphAdapter, goes from its nodes to their ports, labels
 * and edges, and can enter a nested graph through a node's getGraph. The typed property templates
 * rest on the one untyped virtual lookup, getPropertyValue, so an implementation supplies that and
 * inherits the fallback rules.
 */
#pragma once
// The uniform view of graph elements that some layered processors work through; the layered
// algorithm supplies the implementations over its own graph.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/math/KVector.hpp"
#include "layoutkernel/core/math/Spacing.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace layout {

class GraphElementAdapter {
public:
    virtual ~GraphElementAdapter() = default;
    /// The element's stored value of the property, or absent.
    virtual Value getPropertyValue(const IProperty& property) const = 0;
    virtual bool hasProperty(const IProperty& property) const = 0;
    virtual KVector getPosition() const = 0;
    virtual KVector getSize() const = 0;
    virtual void setSize(const KVector& size) = 0;
    virtual void setPosition(const KVector& position) = 0;
    virtual int getVolatileId() const = 0;
    virtual void setVolatileId(int id) = 0;

    /// The stored value as a T, or absent.
    template <typename T> std::optional<T> getProperty(const Property<T>& property) const {
        return getPropertyValue(property).template as<T>();
    }
    /// The stored value, else the default, else the zero value of the plain types; throws
    /// DAVError for other types without value or default.
    template <typename T> T getPropertyOrZero(const Property<T>& property) const {
        // The test asks whether a value is stored, not what it is, so a stored false, 0 or empty
        // text still wins over the default. With 0.0 stored and a default of 20.0 the result is
        // 0.0.
        if (auto v = getProperty(property))
            return *v;
        if (auto d = property.getDefault())
            return *d;
        // Decided at compile time, so T{} is compiled just for these four types and T needs no
        // default constructor otherwise. The match is exact: a Property<int> is not covered by
        // std::int64_t and takes the throwing branch.
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
            return T{};
        } else {
            // Reached at run time only when both lookups above came back empty, so an enum
            // property that has a default never gets here.
            throw DAVError::runtimeError(
                std::string("No default value for property type ") + typeid(T).name() +
                ": No property value and no default for type " + typeid(T).name());
        }
    }
};

// The interfaces refer to each other in a circle, node to port to edge and node to graph to node,
// so the names must be known first. A shared_ptr to a type that is still incomplete is enough for
// these signatures.
class NodeAdapter;
class PortAdapter;
class LabelAdapter;
class EdgeAdapter;

class GraphAdapter : public GraphElementAdapter {
public:
    virtual std::vector<std::shared_ptr<NodeAdapter>> getNodes() const = 0;
};

class NodeAdapter : public GraphElementAdapter {
public:
    virtual std::shared_ptr<GraphAdapter> getGraph() const = 0;
    virtual std::vector<std::shared_ptr<LabelAdapter>> getLabels() const = 0;
    virtual std::vector<std::shared_ptr<PortAdapter>> getPorts() const = 0;
    virtual std::vector<std::shared_ptr<EdgeAdapter>> getIncomingEdges() const = 0;
    virtual std::vector<std::shared_ptr<EdgeAdapter>> getOutgoingEdges() const = 0;
    virtual void sortPortList() = 0;
    virtual void sortPortList(int) = 0;
    virtual bool isCompoundNode() const = 0;
    virtual DavPadding getPadding() const = 0;
    virtual void setPadding(const DavPadding& padding) = 0;
    virtual DavMargin getMargin() const = 0;
    virtual void setMargin(const DavMargin& margin) = 0;
};

class PortAdapter : public GraphElementAdapter {
public:
    virtual PortSide getSide() const = 0;
    virtual std::vector<std::shared_ptr<LabelAdapter>> getLabels() const = 0;
    virtual std::vector<std::shared_ptr<EdgeAdapter>> getIncomingEdges() const = 0;
    virtual std::vector<std::shared_ptr<EdgeAdapter>> getOutgoingEdges() const = 0;
    virtual bool hasCompoundConnections() const = 0;
};

class LabelAdapter : public GraphElementAdapter {
public:
    virtual LabelSide getSide() const = 0;
    virtual std::string getText() const = 0;
};

class EdgeAdapter : public GraphElementAdapter {
public:
    virtual std::vector<std::shared_ptr<LabelAdapter>> getLabels() const = 0;
};

} // namespace layout
