#pragma once
// Text operations on a message's Markdown source: the whole text as one fenced block (the raw
// view), the contents of its fenced code blocks, its web links with short labels, its quoted
// form for a reply, and the source a user's own message is parsed from (its single line breaks
// kept). Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tolvan::MessageSource {

struct Link {
    std::string url;
    std::string label;
    bool operator==(const Link&) const = default;
};

/// The text inside a fence longer than any run of backticks in it (at least three).
std::string fenced(std::string_view text);
/// The contents of the text's closed fenced code blocks, in order.
std::vector<std::string> codeBlocks(std::string_view text);
/// The text's web links in order, each once, labelled host[:port][path], cut to 48 characters.
std::vector<Link> links(std::string_view text);
/// The trimmed text as a block quote followed by a blank line.
std::string quoted(std::string_view text);
/// The text with every single line break inside a paragraph made a hard break, outside fenced
/// code blocks, so that the user's own messages keep their lines.
std::string keepingLineBreaks(std::string_view text);

} // namespace tolvan::MessageSource
