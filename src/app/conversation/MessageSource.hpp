#pragma once
// Text operations on a message's Markdown source: the whole text as one fenced block (the raw
// view), the contents of its fenced code blocks, its web links with short labels, its quoted
// form for a reply, the source a user's own message is parsed from (its single line breaks
// kept), and the source a reply read from the agent's screen is parsed from. Pure; any thread.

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
/// A reply read from an agent's screen (lines the agent laid out, its own wrapping included) as
/// Markdown that keeps its numbered and bulleted lines lines: a numbered line right after a line
/// of text that is no list's (a wrapped item's end at the screen's top, a list not starting at
/// 1) begins a list instead of running on in that text's paragraph, and a line the agent
/// bulleted with "•" begins a line of its own. Fenced code is left as it is.
std::string fromScreen(std::string_view text);

} // namespace tolvan::MessageSource
