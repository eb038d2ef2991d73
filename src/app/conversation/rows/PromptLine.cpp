#include "app/conversation/rows/PromptLine.hpp"

#include "agentkit/Strings.hpp"

namespace tolvan::PromptLine {

namespace {

/// The length in bytes of the line break starting at `at`, or 0 when none starts there.
std::size_t breakAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return 1;
    const std::string_view rest = text.substr(at);
    // U+0085 next line; U+2028 line separator; U+2029 paragraph separator.
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

} // namespace

std::optional<std::string> firstLine(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t length = at < text.size() ? breakAt(text, at) : 1;
        if (length == 0) {
            ++at;
            continue;
        }
        // (A piece holds no line break, so trimming Unicode's white space leaves its breaks be.)
        const std::string_view line = strings::trimWhitespace(text.substr(start, at - start));
        if (!line.empty())
            return std::string(line);
        at += length;
        start = at;
    }
    return std::nullopt;
}

} // namespace tolvan::PromptLine
