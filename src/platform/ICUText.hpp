#pragma once
// Conversions between the UTF-8 text used everywhere else and ICU's UTF-16 strings, for the code
// that hands text to ICU.

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan::text {

/// The UTF-8 text as an ICU string; malformed sequences become U+FFFD.
inline icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

/// The ICU string as UTF-8.
inline std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace tolvan::text
