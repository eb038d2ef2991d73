#include "platform/Base64.hpp"

#include <array>
#include <cstdint>

namespace tolvan {

// Both directions run over whole files (an attachment of up to 100 MB travels as one line), so
// they write into a buffer sized once, through plain pointers: a per-character push_back or
// checked index costs a call per byte in an unoptimised build.

std::string base64Encode(std::string_view bytes, std::string_view alphabet) {
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const char* digits = alphabet.data();
    char* o = out.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) |
                                std::uint32_t(in[i + 2]);
        o[0] = digits[v >> 18];
        o[1] = digits[(v >> 12) & 63];
        o[2] = digits[(v >> 6) & 63];
        o[3] = digits[v & 63];
    }
    const std::size_t rest = bytes.size() - whole;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(in[whole]) << 16;
        if (rest == 2)
            v |= std::uint32_t(in[whole + 1]) << 8;
        o[0] = digits[v >> 18];
        o[1] = digits[(v >> 12) & 63];
        o[2] = rest == 2 ? digits[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

namespace {

// The value of each standard digit; -1 for every other byte ("=" included).
constexpr auto digitValues = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(base64Alphabet[static_cast<std::size_t>(i)])] =
            static_cast<signed char>(i);
    return table;
}();

} // namespace

std::optional<std::string> base64Decode(std::string_view text) {
    const std::size_t size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    if (size == 0)
        return std::string();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const signed char* value = digitValues.data();
    // Only the last group may end in one or two "="; a "=" anywhere else is not a digit.
    const std::size_t pad = in[size - 1] != '=' ? 0 : in[size - 2] == '=' ? 2 : 1;
    std::string out(size / 4 * 3 - pad, '\0');
    char* o = out.data();
    const std::size_t body = size - 4;
    for (std::size_t i = 0; i < body; i += 4, o += 3) {
        const int a = value[in[i]], b = value[in[i + 1]], c = value[in[i + 2]],
                  d = value[in[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const auto v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                       (std::uint32_t(c) << 6) | std::uint32_t(d);
        o[0] = char(v >> 16);
        o[1] = char((v >> 8) & 0xFF);
        o[2] = char(v & 0xFF);
    }
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
        const int d = j < 4 - pad ? value[in[body + j]] : 0;
        if (d < 0)
            return std::nullopt;
        v = (v << 6) | std::uint32_t(d);
    }
    o[0] = char(v >> 16);
    if (pad < 2)
        o[1] = char((v >> 8) & 0xFF);
    if (pad < 1)
        o[2] = char(v & 0xFF);
    return out;
}

} // namespace tolvan
