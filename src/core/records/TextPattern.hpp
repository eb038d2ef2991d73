#pragma once
// A regular expression in ICU syntax, compiled once and used from any thread. Agents' screens and
// records are matched with patterns written for ICU's syntax; the ICU types stay in the .cpp.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

class TextPattern {
public:
    /// Compiles `pattern`; throws std::invalid_argument naming the pattern when it does not
    /// compile (patterns are fixed in the code, so this is a programming error).
    explicit TextPattern(std::string_view pattern, bool caseInsensitive = false);
    ~TextPattern();
    TextPattern(const TextPattern&) = delete;
    TextPattern& operator=(const TextPattern&) = delete;

    /// A match as UTF-8 byte offsets into the searched text.
    struct Match {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    /// True when the pattern matches anywhere in the text.
    bool find(std::string_view text) const;
    /// The first match, or nothing.
    std::optional<Match> firstMatch(std::string_view text) const;
    /// The text with every match replaced by `replacement` (taken literally).
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

} // namespace tolvan
