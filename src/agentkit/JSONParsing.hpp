#pragma once
// The parsing road under JSON::parse, for readers that hold their bytes in a buffer with spare
// room behind them (record files read whole or by head and tail): parsing in place spares a copy
// of every line.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <optional>

namespace tolvan::detail {

/// Bytes that must stay readable behind the last byte handed to parseInPlace.
inline constexpr std::size_t jsonReadPadding = 64;

/// Decodes [data, data + length) as exactly one JSON text. `readable` counts the bytes from
/// `data` that may be read and must be at least length + jsonReadPadding (their content beyond
/// `length` does not matter). Nothing when the bytes are not one JSON text.
std::optional<JSON> parseInPlace(const char* data, std::size_t length,
                                 std::size_t readable) noexcept;

/// While one lives, parseInPlace on this thread reads every text longer than `bytes` (as written,
/// escapes included) as the empty text, without unescaping or copying it: for a reader that looks
/// only at a record's small fields (its model, its usage) beside a line of megabytes. A limit of
/// 64 KiB or more applies alike to every line (a shorter line holds no such text).
class LongTextsLeftOut {
public:
    explicit LongTextsLeftOut(std::size_t bytes);
    ~LongTextsLeftOut();
    LongTextsLeftOut(const LongTextsLeftOut&) = delete;
    LongTextsLeftOut& operator=(const LongTextsLeftOut&) = delete;

private:
    std::size_t previous_;
};

/// While one lives, parseInPlace on this thread unescapes a text of at least `least` bytes (as
/// written) that lies in [begin, end) of `block` where it lies, when what it writes ends before
/// `keepFrom`, and hands out the text in that block: a long reply is then held once, not as its
/// line and its text beside it. The bytes written over are no longer the line's; those from
/// `keepFrom` on stay as they were.
class TextsUnescapedInBlock {
public:
    TextsUnescapedInBlock(SharedTextBlock* block, char* begin, const char* end,
                          const char* keepFrom, std::size_t least);
    ~TextsUnescapedInBlock();
    TextsUnescapedInBlock(const TextsUnescapedInBlock&) = delete;
    TextsUnescapedInBlock& operator=(const TextsUnescapedInBlock&) = delete;
};

/// Reads "YYYY-MM-DDTHH:MM:SS", a fraction of a second after a point when `allowFraction` (and
/// only then, when `requireFraction`), and a zone "Z" or "+hh:mm"/"-hh:mm"; nothing otherwise.
std::optional<Date> parseInternetDate(std::string_view text, bool allowFraction,
                                      bool requireFraction);

} // namespace tolvan::detail
