#pragma once
// Key names as clients send them ("enter", "alt+up", "ctrl+c", "1") to the bytes a terminal
// program reads for them.

#include <optional>
#include <string>
#include <string_view>

namespace panexsim {

/// The bytes of one named key, or nothing for a name this multiplexer does not know.
std::optional<std::string> keyBytes(std::string_view name);

} // namespace panexsim
