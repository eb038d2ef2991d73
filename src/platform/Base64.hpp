#pragma once
// Base64 in the padded standard form (RFC 4648 section 4), and the file-name-safe alphabet.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// The standard alphabet ("+" and "/").
inline constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
/// The alphabet with "-" for "+" and "_" for "/", so that the text can be a file name.
inline constexpr std::string_view base64URLAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/// The bytes in Base64 with `alphabet` (64 characters), padded with "=" to a multiple of four.
std::string base64Encode(std::string_view bytes, std::string_view alphabet = base64Alphabet);

/// The bytes of padded standard Base64; nothing for any other text (a length that is not a
/// multiple of four, a character outside the standard alphabet, "=" anywhere but the last one or
/// two places, white space), since every sender writes the padded form. Unused low bits of the
/// last character are not checked.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace tolvan
