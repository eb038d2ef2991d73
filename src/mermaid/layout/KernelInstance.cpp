/*
 * Checks graphs, runs them on one shared kernel object and reads values back from its results,
 * giving nothing for a value of the wrong type. davLayoutSync checks first, so a graph without a
 * usable id never reaches the kernel.
 */
#include "mermaid/layout/KernelInstance.hpp"

#include "layoutkernel/DAV.hpp"

namespace mermaid {

const char* KernelGraphError::what() const noexcept {
    return "DAV graph must contain a string 'id' field.";
}

void validateDavGraph(const layout::Dictionary& graph) {
    const layout::Value* id = graph.find("id");
    const std::string* text = id ? id->stringValue() : nullptr;
    // An absent id, an id of another type and an empty text all end in the same error.
    if (!text || text->empty())
        throw KernelGraphError();
}

layout::DAV& sharedDavInstance() {
    // A function-local static: its initialisation is guarded, so two first callers cannot create
    // two instances, and the lock is held only while creating it.
    static layout::DAV instance;
    return instance;
}

layout::Dictionary davLayoutSync(const layout::Dictionary& graph, double timeoutSeconds) {
    validateDavGraph(graph);
    return sharedDavInstance().layout(graph, std::nullopt, timeoutSeconds);
}

std::optional<double> davNumber(const layout::Value* value) {
    if (!value)
        return std::nullopt;
    if (const double* d = value->doubleValue())
        return *d;
    // Integers are tried second: a stored 12 comes back as 12.0, while the text "12" gives
    // nothing.
    if (const std::int64_t* i = value->intValue())
        return static_cast<double>(*i);
    return std::nullopt;
}

std::vector<const layout::Dictionary*> davObjectArray(const layout::Value* value) {
    std::vector<const layout::Dictionary*> objects;
    const layout::Array* array = value ? value->arrayValue() : nullptr;
    if (!array)
        return objects;
    objects.reserve(array->size());
    for (const layout::Value& element : *array)
        if (const layout::Dictionary* object = element.dictionaryValue())
            objects.push_back(object);
    return objects;
}

} // namespace mermaid
