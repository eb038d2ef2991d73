/*
 * Two graph visitors that rewrite options on elements in place. One looks up the algorithm a node
 * names in the metadata service and stores the record on the node, throwing only where a layout is
 * really required. The other moves deprecated port label settings into the placement flags, adding
 * to the flags already there.
 */
#include "layoutkernel/core/LayoutAlgorithmResolver.hpp"

#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutMetaDataService.hpp"

#include <functional>
#include <utility>

namespace layout {

void LayoutAlgorithmResolver::visit(DavGraphElement& element) {
    auto* node = dynamic_cast<DavNode*>(&element);
    if (!node)
        return;
    const bool* noLayout = node->getProperty(CoreOptions::NO_LAYOUT.idText()).boolValue();
    if (noLayout && *noLayout)
        return;
    resolveAlgorithm(*node);
}

bool LayoutAlgorithmResolver::resolveAndSetAlgorithm(const std::optional<std::string>& id,
                                                     DavNode& node) {
    if (!id)
        return false;
    auto algorithm = LayoutMetaDataService::instance()->getAlgorithmDataBySuffix(*id);
    if (!algorithm)
        return false;
    node.setProperty(CoreOptions::RESOLVED_ALGORITHM, algorithm);
    return true;
}

// A node needs an algorithm when no record is stored on it yet and it either has children or
// activates inside self loops.
bool LayoutAlgorithmResolver::mustResolve(const DavNode& node) const {
    if (node.hasProperty(CoreOptions::RESOLVED_ALGORITHM))
        return false;
    const bool* inside =
        node.getProperty(CoreOptions::INSIDE_SELF_LOOPS_ACTIVATE.idText()).boolValue();
    return !node.children.empty() || (inside && *inside);
}

namespace {
bool blank(const std::string& text) {
    for (char c : text)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
            return false;
    return true;
}
} // namespace

// The named algorithm is tried on every node passed in, even one that does not need it; only after
// a failed lookup does mustResolve decide whether that matters. A childless node with an unknown
// name and no inside self loops is left alone, while an unresolved parent with the same name
// throws.
void LayoutAlgorithmResolver::resolveAlgorithm(DavNode& node) {
    std::optional<std::string> id;
    if (const std::string* text = node.getProperty(CoreOptions::ALGORITHM.idText()).stringValue())
        id = *text;
    if (resolveAndSetAlgorithm(id, node))
        return;
    if (!mustResolve(node))
        return;
    std::string path;
    DavUtil::printElementPath(node, path);
    // A name that was given but not found is an error and does not fall back to the default. A
    // missing or blank one goes on to the default below.
    if (id && !blank(*id))
        throw DAVError::runtimeError("Layout algorithm '" + *id + "' not found for " + path);
    if (!resolveAndSetAlgorithm(getDefaultLayoutAlgorithmID(), node))
        throw DAVError::runtimeError(
            "Unable to load default layout algorithm org.zeroduz.dav.layered for unconfigured "
            "node " +
            path);
}

void DeprecatedLayoutOptionReplacer::nextToPortIfPossible(DavGraphElement& element) {
    const Value& placement =
        element.getProperty(static_cast<const IProperty&>(CoreOptions::PORT_LABELS_PLACEMENT));
    PortLabelPlacement updated = PortLabelPlacement::nextToPortIfPossible();
    // The union keeps flags that are already set; with no current placement the new flag stands
    // alone.
    if (auto current = placement.as<PortLabelPlacement>())
        updated = current->unionWith(PortLabelPlacement::nextToPortIfPossible());
    element.setProperty(CoreOptions::PORT_LABELS_PLACEMENT, updated);
    element.setProperty(CoreOptions::PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE, Value());
}

void DeprecatedLayoutOptionReplacer::spaceEfficient(DavGraphElement& element) {
    auto options =
        element.getProperty(static_cast<const IProperty&>(CoreOptions::NODE_SIZE_OPTIONS))
            .as<SizeOptions>();
    // The rule in visit fires for any size options, so the flag itself is checked here.
    if (!options || !options->contains(SizeOptions::spaceEfficientPortLabels()))
        return;
    const Value& placement =
        element.getProperty(static_cast<const IProperty&>(CoreOptions::PORT_LABELS_PLACEMENT));
    PortLabelPlacement updated = PortLabelPlacement::spaceEfficient();
    if (auto current = placement.as<PortLabelPlacement>())
        updated = current->unionWith(PortLabelPlacement::spaceEfficient());
    element.setProperty(CoreOptions::PORT_LABELS_PLACEMENT, updated);
    // Only the moved flag is taken out; the other size options stay.
    element.setProperty(CoreOptions::NODE_SIZE_OPTIONS,
                        options->subtracting(SizeOptions::spaceEfficientPortLabels()));
}

void DeprecatedLayoutOptionReplacer::visit(DavGraphElement& element) {
    using Action = void (*)(DavGraphElement&);
    static const std::pair<const IProperty*, Action> rules[] = {
        {&CoreOptions::PORT_LABELS_NEXT_TO_PORT_IF_POSSIBLE, &nextToPortIfPossible},
        {&CoreOptions::NODE_SIZE_OPTIONS, &spaceEfficient},
    };
    // Both rules can fire on one element. Each unites its flag with the current placement, so the
    // second keeps what the first added.
    for (const auto& [property, action] : rules)
        if (element.hasProperty(*property))
            action(element);
}

} // namespace layout
