#pragma once
// Reading and writing the kernel's JSON-style values as JSON text.

#include "layoutkernel/core/Value.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace layout {

/// The text is not JSON the kernel can read; what() says why.
class JsonTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Nesting deeper than this is refused rather than read.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// Reads JSON text. Every number becomes a double, so a typed read of a number as a double never
/// silently falls back to a default. Throws JsonTextError.
Value parseJson(std::string_view text);

/// Writes a value as compact JSON text: keys in insertion order, doubles in their shortest
/// round-trip form ("1.0"), non-finite numbers, enumerations and objects as null. The same value
/// always gives the same bytes. Throws JsonTextError for nesting deeper than kMaxJsonDepth.
std::string writeJson(const Value& value);

} // namespace layout
