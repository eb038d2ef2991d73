/*
 * Implements the kernel's deferred lookups: error text from a stored exception, option values
 * parsed when read, and algorithm defaults put in place of an option's own. The last two find
 * their metadata by id in the shared LayoutMetaDataService. A delegator is filled first, and its
 * reads then go through getPropertyOrDelegate.
 */
#include "layoutkernel/core/KernelTypes.hpp"

#include "layoutkernel/core/LayoutMetaDataService.hpp"
#include "layoutkernel/core/LayoutOptionData.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"

namespace layout {

std::string WrappedException::describe(const std::exception_ptr& cause) {
    if (!cause)
        return "";
    // An exception_ptr gives no direct access to its exception, so it is rethrown and caught here
    // to reach what().
    try {
        std::rethrow_exception(cause);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

void LayoutOptionProxy::setProxyValue(IPropertyHolder& holder, const std::string& key,
                                      std::optional<std::string> text) {
    holder.setProperty(std::string_view(key),
                       Value(std::make_shared<LayoutOptionProxy>(std::move(text))));
}

Value LayoutOptionProxy::resolveValue(const IProperty& option) const {
    std::shared_ptr<LayoutOptionData> found;
    const LayoutOptionData* metadata = dynamic_cast<const LayoutOptionData*>(&option);
    if (!metadata) {
        // found shares ownership of the record, so the raw metadata pointer stays valid until
        // parsing is done.
        found = LayoutMetaDataService::instance()->getOptionData(option.idText());
        metadata = found.get();
    }
    if (!metadata || !value)
        return {};
    return metadata->parseValue(*value);
}

PropertyConstantsDelegator
PropertyConstantsDelegator::createForLayoutAlgorithmData(const LayoutAlgorithmData& data) {
    PropertyConstantsDelegator delegator;
    for (const std::string& id : data.getKnownOptionIds())
        delegator.addDelegate(
            std::make_shared<Property<Value>>(PropertyId(id), data.getDefaultValue(id)));
    return delegator;
}

PropertyConstantsDelegator
PropertyConstantsDelegator::createForLayoutAlgorithmWithId(const std::string& id) {
    if (auto data = LayoutMetaDataService::instance()->getAlgorithmData(id))
        return createForLayoutAlgorithmData(*data);
    // With an unknown id there are no substitutes, so reads fall back to the options themselves.
    return createEmpty();
}

PropertyConstantsDelegator&
PropertyConstantsDelegator::addDelegate(std::shared_ptr<const IProperty> option) {
    std::string id = option->idText();
    // A second delegate with the same id replaces the first.
    propertyDelegates[id] = std::move(option);
    return *this;
}

// The result refers to the caller's option or to a stored delegate, so it must not outlive either.
const IProperty& PropertyConstantsDelegator::getPropertyOrDelegate(const IProperty& option) const {
    auto it = propertyDelegates.find(option.idText());
    return it == propertyDelegates.end() ? option : *it->second;
}

Value PropertyConstantsDelegator::getIndividualOrInheritedProperty(const DavNode& node,
                                                                   const IProperty& option) const {
    return IndividualSpacings::getIndividualOrInherited(node, getPropertyOrDelegate(option));
}

} // namespace layout
