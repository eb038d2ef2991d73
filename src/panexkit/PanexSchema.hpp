#pragma once
// The multiplexer's API schema document (JSON Schema), compiled into the program at build time
// from src/panexkit/schema/panex-api.schema.json.

#include <optional>
#include <string_view>

namespace panex::PanexSchema {

/// The bytes of the bundled schema document; nothing when the build had no document to embed.
/// The bytes live for the whole program.
std::optional<std::string_view> bundledData();

} // namespace panex::PanexSchema
