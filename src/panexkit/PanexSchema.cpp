#include "panexkit/PanexSchema.hpp"

#include <cstddef>

// Defined in the source the build generates from the schema document (or from its absence).
namespace panex::detail {
extern const bool panexSchemaPresent;
extern const char panexSchemaData[];
extern const std::size_t panexSchemaSize;
} // namespace panex::detail

namespace panex::PanexSchema {

std::optional<std::string_view> bundledData() {
    if (!detail::panexSchemaPresent)
        return std::nullopt;
    return std::string_view(detail::panexSchemaData, detail::panexSchemaSize);
}

} // namespace panex::PanexSchema
