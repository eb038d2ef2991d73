/*
 * Applies spacing options in two ways: as factors of one base value written to a property holder,
 * and as overrides attached to a single node. A lookup of an override tries the node's own
 * IndividualSpacings first and falls back to the enclosing node or graph. The overrides also have
 * a text form, which toString writes and parse reads using the same separator.
 */
#include "layoutkernel/core/graph/Spacings.hpp"

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutMetaDataService.hpp"

namespace layout {

// Keeps one entry per option id: a repeated option gets the new factor in its old position, and a
// new one joins the end.
DavSpacings::DavCoreSpacingsBuilder&
DavSpacings::DavCoreSpacingsBuilder::withFactor(const IProperty& option, double factor) {
    for (auto& entry : factorMap_) {
        if (entry.first == option.idText()) {
            entry.second = factor;
            return *this;
        }
    }
    factorMap_.emplace_back(option.idText(), factor);
    return *this;
}

// The product is formed here, so the baseSpacing current at this call counts: base 20 with factor
// 0.5 stores 10.
void DavSpacings::DavCoreSpacingsBuilder::apply(IPropertyHolder& holder) const {
    for (const auto& [id, factor] : factorMap_)
        holder.setProperty(std::string_view(id), factor * baseSpacing);
}

namespace {
// Yields null unless the value holds a shared IndividualSpacings. The result is a borrowed
// pointer, valid only while some shared pointer still owns the object.
const IPropertyHolder* individualOf(const Value& value) {
    if (auto holder = value.as<std::shared_ptr<IndividualSpacings>>())
        return holder->get();
    return nullptr;
}
} // namespace

// The hasProperty test matters: an override object that lacks this option must not hide the
// parent's value.
Value IndividualSpacings::getIndividualOrInherited(const DavNode& node, const IProperty& option) {
    if (const IPropertyHolder* individual =
            individualOf(node.getProperty(CoreOptions::SPACING_INDIVIDUAL.idText())))
        if (individual->hasProperty(option))
            return individual->getProperty(option);
    if (DavNode* parent = node.parent())
        return parent->getProperty(option);
    return {};
}

Value IndividualSpacings::getIndividualOrInherited(const NodeAdapter& node,
                                                   const IProperty& option) {
    if (const IPropertyHolder* individual =
            individualOf(node.getPropertyValue(CoreOptions::SPACING_INDIVIDUAL)))
        if (individual->hasProperty(option))
            return individual->getProperty(option);
    if (auto graph = node.getGraph()) {
        Value v = graph->getPropertyValue(option);
        return v.isAbsent() ? option.defaultValue() : v;
    }
    return option.defaultValue();
}

// Joins id:value pairs with the separator between them and none at the end, because parse would
// take a trailing separator for an empty component and throw.
std::string IndividualSpacings::toString() const {
    std::string out;
    for (const auto& [id, value] : entries()) {
        if (!out.empty())
            out += serializedOptionSeparator;
        out += id.text();
        out += ':';
        out += value.description();
    }
    return out;
}

void IndividualSpacings::parse(std::string_view text) {
    if (text.empty())
        return;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(serializedOptionSeparator, start);
        std::string_view component = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t colon = component.find(':');
        // Exactly one colon is required, so a value that itself contains a colon is rejected.
        if (colon == std::string_view::npos ||
            component.find(':', colon + 1) != std::string_view::npos)
            throw DAVError::runtimeError("Invalid option format: " + std::string(component));
        std::string_view key = component.substr(0, colon);
        std::string_view value = component.substr(colon + 1);
        // An empty key is refused before the lookup by suffix; other keys may be shortened ids
        // that the service resolves.
        auto option =
            key.empty() ? nullptr : LayoutMetaDataService::instance()->getOptionDataBySuffix(key);
        if (!option)
            throw DAVError::runtimeError("Invalid option id: " + std::string(key));
        Value parsed = option->parseValue(value);
        if (parsed.isAbsent())
            throw DAVError::runtimeError("Invalid option value: " + std::string(value));
        setProperty(*option, parsed);
        if (end == std::string_view::npos)
            break;
        // Skips the whole separator, so in "a:1;,;b:2" the second component starts at index 6.
        start = end + serializedOptionSeparator.size();
    }
}

} // namespace layout
