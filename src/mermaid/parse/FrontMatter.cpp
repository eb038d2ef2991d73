/*
 * Splits a leading "---" block off diagram source and picks its title, and separately blanks "%%{
 * ... }%%" directives. Both passes walk the text line by line and compare trimmed lines, so
 * indented markers count too. Neither function calls the other.
 */
#include "mermaid/parse/FrontMatter.hpp"

#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/Scan.hpp"

#include <algorithm>

namespace mermaid {

namespace {

/// The value of a "title:" line without its surrounding quotes.
std::string unquoted(std::string_view value) {
    value = scan::trim(value);
    // The size check keeps a lone quote character as it is; only a matching pair is removed.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

FrontMatter readFrontMatter(std::string_view source) {
    // Until a block is closed the body is the whole source, so input without front matter comes
    // back unchanged, leading blank lines included.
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

// Directive characters become spaces and line ends stay, so the result has the length and line
// numbers of the source.
std::string withoutDirectives(std::string_view source) {
    std::string text(source);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = scan::trim(std::string_view(text).substr(start, end - start));
        if (line.starts_with("%%{")) {
            const std::size_t open = text.find("%%{", start);
            const std::size_t close = text.find("}%%", open + 3);
            // An unclosed directive ends the pass: it and everything after it stay as written.
            if (close == std::string::npos)
                break;
            for (std::size_t i = open; i < close + 3; ++i)
                if (text[i] != '\n')
                    text[i] = ' ';
            // The rest of the closing line is read again: it may hold a statement.
            const std::size_t closingLine = text.rfind('\n', close);
            // For a directive within one line, start stays put; the blanked line no longer
            // matches, so the loop moves on, and in "%%{a}%% %%{b}%%" the second directive is
            // blanked on the next pass.
            if (closingLine != std::string::npos && closingLine > start)
                start = closingLine + 1;
            continue;
        }
        start = end + 1;
    }
    return text;
}

} // namespace mermaid
