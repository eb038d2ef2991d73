#pragma once
// The one set of JSON conventions every phone and watch relay message is written and read under:
// compact UTF-8 text with every solidus escaped, absent members left out, ISO 8601 dates in whole
// seconds, standard Base64 bytes, enumeration words, and a NaN or infinity unwritable.

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::relay {

/// The message text of a value: sorted compact JSON with "/" written as "\/". Throws JSONError
/// when the value holds a NaN or an infinity.
std::string write(const JSON& value);
/// The byte length write() would give; the largest size_t when the value cannot be written.
std::size_t encodedSize(const JSON& value);
/// Parses a message (a solidus with or without its backslash). Throws JSONError.
JSON read(std::string_view text);

/// Bytes as standard padded Base64 text.
JSON bytes(std::string_view data);
/// Throws JSONError naming `key` for text that is not valid Base64.
std::string bytes(const JSON& value, std::string_view key);
std::optional<std::string> optionalBytes(const JSON::Object& object, std::string_view key);

} // namespace tolvan::relay
