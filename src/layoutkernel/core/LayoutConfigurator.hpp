#pragma once
// Writes prepared layout options into a graph, per element and per element kind.

#include "layoutkernel/core/Property.hpp"
#include "layoutkernel/core/graph/DavUtil.hpp"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace layout {

/// A graph element visitor that writes options prepared for single elements and for kinds of
/// element (every node, every edge, ...), filtered per element and option. Element options win
/// over kind options, more specific kinds over general ones.
class LayoutConfigurator : public Object, public IGraphElementVisitor {
public:
    /// The kinds of element, merged in this order.
    enum class ElementKind { graphElement, shape, label, connectableShape, node, port, edge };

    struct IOptionFilter {
        std::function<bool(const DavGraphElement&, const IProperty&)> accept;
        bool operator()(const DavGraphElement& e, const IProperty& p) const { return accept(e, p); }
    };
    struct IPropertyHolderOptionFilter {
        std::function<bool(const IPropertyHolder&, const IProperty&)> accept;
        bool operator()(const IPropertyHolder& h, const IProperty& p) const { return accept(h, p); }
    };

    /// "org.zeroduz.dav.addLayoutConfig", no default.
    static const Property<std::shared_ptr<LayoutConfigurator>>& ADD_LAYOUT_CONFIG();
    /// Accepts when the holder has no value for the property.
    static const IPropertyHolderOptionFilter NO_OVERWRITE_HOLDER;
    /// Accepts when the element has no value for the property.
    static const IOptionFilter NO_OVERWRITE;
    /// Accepts when the option's registered targets fit the element (unknown options pass).
    static const IOptionFilter OPTION_TARGET_FILTER;

    bool isClearLayout() const { return clearLayout_; }
    LayoutConfigurator& setClearLayout(bool clear) {
        clearLayout_ = clear;
        return *this;
    }
    LayoutConfigurator& addFilter(IOptionFilter filter) {
        optionFilters_.push_back(std::move(filter));
        return *this;
    }
    const std::vector<IOptionFilter>& getFilters() const { return optionFilters_; }

    /// The holder for element, made empty on first use; the caller fills it.
    MapPropertyHolder& configure(const DavGraphElement& element);
    MapPropertyHolder* getProperties(const DavGraphElement& element);
    MapPropertyHolder& configure(ElementKind kind);
    MapPropertyHolder* getProperties(ElementKind kind);

    void visit(DavGraphElement& element) override;
    void applyProperties(DavGraphElement& element, const IPropertyHolder* holder) const;
    MapPropertyHolder findClassOptions(const DavGraphElement& element) const;
    /// Merges other's options in; other's filters replace this configurator's.
    LayoutConfigurator& overrideWith(const LayoutConfigurator& other);

private:
    std::map<const DavGraphElement*, std::shared_ptr<MapPropertyHolder>> elementOptionMap_;
    std::map<ElementKind, std::shared_ptr<MapPropertyHolder>> classOptionMap_;
    bool clearLayout_ = false;
    std::vector<IOptionFilter> optionFilters_;
};

} // namespace layout
