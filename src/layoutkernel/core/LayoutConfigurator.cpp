/*
 * Collects options in two tables, one keyed by element address and one by element kind, and writes
 * them into a graph as a visitor. For each visited element the matching kind options are merged
 * from general to specific, the element's own options go on top, and the result passes through the
 * filters before it is set. Callers therefore fill the holders and add the filters before the
 * traversal. Another configurator can be merged in, with its values taking precedence.
 */
#include "layoutkernel/core/LayoutConfigurator.hpp"

#include "layoutkernel/core/LayoutMetaDataService.hpp"

namespace layout {

const Property<std::shared_ptr<LayoutConfigurator>>& LayoutConfigurator::ADD_LAYOUT_CONFIG() {
    static const Property<std::shared_ptr<LayoutConfigurator>> property(
        "org.zeroduz.dav.addLayoutConfig");
    return property;
}

const LayoutConfigurator::IPropertyHolderOptionFilter LayoutConfigurator::NO_OVERWRITE_HOLDER{
    [](const IPropertyHolder& holder, const IProperty& property) {
        return !holder.hasProperty(property);
    }};

const LayoutConfigurator::IOptionFilter LayoutConfigurator::NO_OVERWRITE{
    [](const DavGraphElement& element, const IProperty& property) {
        return !element.hasProperty(property);
    }};

const LayoutConfigurator::IOptionFilter LayoutConfigurator::OPTION_TARGET_FILTER{
    [](const DavGraphElement& element, const IProperty& property) {
        // The service also resolves legacy ids, so an option set under an old id is judged by its
        // current targets.
        auto option = LayoutMetaDataService::instance()->getOptionData(property.idText());
        if (!option)
            return true;
        using Target = LayoutOptionData::Target;
        const auto& targets = option->getTargets();
        if (auto* node = dynamic_cast<const DavNode*>(&element)) {
            // A hierarchical node is both a node and a parent, so either target will do; a node
            // that is not hierarchical rejects options meant for parents alone.
            if (node->isHierarchical())
                return targets.count(Target::NODES) > 0 || targets.count(Target::PARENTS) > 0;
            return targets.count(Target::NODES) > 0;
        }
        if (dynamic_cast<const DavEdge*>(&element))
            return targets.count(Target::EDGES) > 0;
        if (dynamic_cast<const DavPort*>(&element))
            return targets.count(Target::PORTS) > 0;
        if (dynamic_cast<const DavLabel*>(&element))
            return targets.count(Target::LABELS) > 0;
        return true;
    }};

// The key is the element's address, so the entry fits only that very object, not a copy of it.
// Repeated calls return the same holder, and options add up across them.
MapPropertyHolder& LayoutConfigurator::configure(const DavGraphElement& element) {
    auto& holder = elementOptionMap_[&element];
    if (!holder)
        holder = std::make_shared<MapPropertyHolder>();
    return *holder;
}

// Unlike configure, this creates no entry and returns null for an element that was not configured.
MapPropertyHolder* LayoutConfigurator::getProperties(const DavGraphElement& element) {
    auto it = elementOptionMap_.find(&element);
    return it == elementOptionMap_.end() ? nullptr : it->second.get();
}

MapPropertyHolder& LayoutConfigurator::configure(ElementKind kind) {
    auto& holder = classOptionMap_[kind];
    if (!holder)
        holder = std::make_shared<MapPropertyHolder>();
    return *holder;
}

MapPropertyHolder* LayoutConfigurator::getProperties(ElementKind kind) {
    auto it = classOptionMap_.find(kind);
    return it == classOptionMap_.end() ? nullptr : it->second.get();
}

// Builds a fresh holder, so the stored ones stay unchanged. The order of the merges sets the
// precedence: for an element that is a shape, a connectable shape and a node, a value set for node
// replaces one set for shape or graphElement. Kinds without a holder are skipped.
MapPropertyHolder LayoutConfigurator::findClassOptions(const DavGraphElement& element) const {
    MapPropertyHolder result;
    auto merge = [&](ElementKind kind) {
        auto it = classOptionMap_.find(kind);
        if (it != classOptionMap_.end())
            result.copyProperties(*it->second);
    };
    merge(ElementKind::graphElement);
    if (dynamic_cast<const DavShape*>(&element))
        merge(ElementKind::shape);
    if (dynamic_cast<const DavLabel*>(&element)) {
        merge(ElementKind::label);
    } else {
        if (dynamic_cast<const DavConnectableShape*>(&element))
            merge(ElementKind::connectableShape);
        if (dynamic_cast<const DavNode*>(&element))
            merge(ElementKind::node);
        else if (dynamic_cast<const DavPort*>(&element))
            merge(ElementKind::port);
        else if (dynamic_cast<const DavEdge*>(&element))
            merge(ElementKind::edge);
    }
    return result;
}

// Kind and element options are merged before anything is written, so the filters see each option
// once with its final value. Written in two passes, a kind value would already be on the element
// when NO_OVERWRITE is asked about the element's own value, which would then be rejected.
void LayoutConfigurator::visit(DavGraphElement& element) {
    MapPropertyHolder combined = findClassOptions(element);
    auto it = elementOptionMap_.find(&element);
    if (it != elementOptionMap_.end())
        combined.copyProperties(*it->second);
    applyProperties(element, &combined);
}

void LayoutConfigurator::applyProperties(DavGraphElement& element,
                                         const IPropertyHolder* holder) const {
    if (!holder)
        return;
    for (const auto& [id, value] : holder->entries()) {
        IProperty descriptor(id);
        bool accepted = true;
        // Every filter must accept, and the first refusal ends the check. With no filters, every
        // option is written.
        for (const IOptionFilter& filter : optionFilters_) {
            if (!filter(element, descriptor)) {
                accepted = false;
                break;
            }
        }
        if (accepted)
            element.setProperty(descriptor, value);
    }
}

// Where both sides have a value, other's wins: mine {a: 1, b: 2} with theirs {b: 3} gives {a: 1,
// b: 3}. The clear-layout flag and the filters are not merged but taken over whole.
LayoutConfigurator& LayoutConfigurator::overrideWith(const LayoutConfigurator& other) {
    auto mergeMap = [](auto& mine, const auto& theirs) {
        for (const auto& [key, holder] : theirs) {
            auto it = mine.find(key);
            if (it != mine.end()) {
                if (!holder->entries().empty())
                    it->second->copyProperties(*holder);
            } else {
                // A new holder is made instead of sharing the pointer, so later configure calls on
                // either configurator do not show up in the other.
                auto copy = std::make_shared<MapPropertyHolder>();
                copy->copyProperties(*holder);
                mine.emplace(key, std::move(copy));
            }
        }
    };
    mergeMap(elementOptionMap_, other.elementOptionMap_);
    mergeMap(classOptionMap_, other.classOptionMap_);
    clearLayout_ = other.clearLayout_;
    optionFilters_ = other.optionFilters_;
    return *this;
}

} // namespace layout
