#pragma once
// Reading simdjson's parsed document directly: one 64-bit word per value on a tape, the type in
// the top byte and a payload below it. Walking the words inline costs a fraction of going
// through the library's element objects, which matters on replies of megabytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvan {

/// Where the values of a parsed text live: the parser's tape (one 64-bit word per scalar, two for
/// a number, a word at each end of an array or object whose payload is the index after the other
/// end) and its buffer of unescaped strings (each a 32-bit length, the bytes and a NUL).
struct ParsedTape {
    const std::uint64_t* words = nullptr;
    const std::uint8_t* strings = nullptr;
};

namespace tape {

inline char typeOf(const std::uint64_t* word) {
    return static_cast<char>(*word >> 56);
}

inline std::uint64_t payloadOf(const std::uint64_t* word) {
    return *word & ((std::uint64_t(1) << 56) - 1);
}

/// The first word after the value starting at `word`: an array or object records the index past
/// its closing word, a number takes a second word.
inline const std::uint64_t* after(const ParsedTape& tape, const std::uint64_t* word) {
    switch (typeOf(word)) {
    case '[':
    case '{':
        return tape.words + static_cast<std::uint32_t>(*word);
    case 'l':
    case 'u':
    case 'd':
        return word + 2;
    default:
        return word + 1;
    }
}

/// The closing word of the array or object starting at `word`.
inline const std::uint64_t* closing(const ParsedTape& tape, const std::uint64_t* word) {
    return tape.words + static_cast<std::uint32_t>(*word) - 1;
}

/// The number of elements or members the opening word records (saturated for huge ones).
inline std::size_t scopeCount(const std::uint64_t* word) {
    return static_cast<std::size_t>((*word >> 32) & 0xFFFFFF);
}

/// The text of the string (or key) word `word`.
inline std::string_view stringAt(const ParsedTape& tape, const std::uint64_t* word) {
    const std::uint64_t offset = payloadOf(word);
    std::uint32_t size;
    std::memcpy(&size, tape.strings + offset, sizeof size);
    return {reinterpret_cast<const char*>(tape.strings + offset + sizeof size), size};
}

/// The number word `word` as a double (integers converted, as PanexJSON holds them).
inline double numberAt(const std::uint64_t* word) {
    const std::uint64_t bits = word[1];
    switch (typeOf(word)) {
    case 'l':
        return static_cast<double>(static_cast<std::int64_t>(bits));
    case 'u':
        return static_cast<double>(bits);
    default: {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

} // namespace tape
} // namespace tolvan
