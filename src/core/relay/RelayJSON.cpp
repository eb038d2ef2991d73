/*
 * Writes and parses relay message text and carries raw bytes through it as Base64. write and
 * encodedSize apply the same solidus rule and have to change together, or a size measured
 * beforehand no longer matches the text.
 */
#include "core/relay/RelayJSON.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Base64.hpp"

#include <limits>

namespace tolvan::relay {

std::string write(const JSON& value) {
    if (!value.writable())
        throw JSONError("a relay message cannot hold NaN or an infinity");
    std::string compact = value.serialized();
    // Outside strings compact JSON has no solidus, so every one found is inside a string.
    std::string out;
    out.reserve(compact.size() + 8);
    for (char c : compact) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

std::size_t encodedSize(const JSON& value) {
    if (!value.writable())
        return std::numeric_limits<std::size_t>::max();
    std::string compact = value.serialized();
    // Adds the backslashes without building the escaped text: the string a/b is 5 bytes with its
    // quotes, plus 1 for its solidus, which makes 6.
    std::size_t size = compact.size();
    for (char c : compact)
        if (c == '/')
            ++size;
    return size;
}

JSON read(std::string_view text) {
    return JSON::parse(text);
}

JSON bytes(std::string_view data) {
    return base64Encode(data);
}

std::string bytes(const JSON& value, std::string_view key) {
    auto decoded = base64Decode(coding::string(value, key));
    if (!decoded)
        throw JSONError("invalid Base64 in \"" + std::string(key) + "\"");
    return *decoded;
}

std::optional<std::string> optionalBytes(const JSON::Object& object, std::string_view key) {
    // Text that is present but not valid Base64 still throws; it does not pass for an absent
    // member.
    if (const JSON* member = coding::optional(object, key))
        return bytes(*member, key);
    return std::nullopt;
}

} // namespace tolvan::relay
