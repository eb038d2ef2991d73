#include "mermaid/parse/FrontMatter.hpp"

#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/Scan.hpp"

namespace mermaid {

namespace {

/// The value of a "title:" line without its surrounding quotes.
std::string unquoted(std::string_view value) {
    value = scan::trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

FrontMatter readFrontMatter(std::string_view source) {
    FrontMatter result{std::nullopt, source};
    std::size_t start = 0;
    bool open = false;
    while (start < source.size()) {
        const std::size_t end = source.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? source.size() : end + 1;
        const std::string_view raw =
            source.substr(start, (end == std::string_view::npos ? source.size() : end) - start);
        const std::string_view line = scan::trim(raw);
        if (!open) {
            if (line.empty()) {
                start = next;
                continue;
            }
            if (line != "---")
                return result;
            open = true;
        } else if (line == "---") {
            result.body = source.substr(next);
            return result;
        } else if (!raw.empty() && raw.front() != ' ' && raw.front() != '\t' &&
                   line.starts_with("title:")) {
            // Only a top-level title: a nested "title:" belongs to another key's settings.
            result.title = unquoted(line.substr(6));
        }
        start = next;
    }
    if (open)
        throw MermaidParseError::invalidHeader("front matter opened with '---' is never closed");
    return result;
}

} // namespace mermaid
