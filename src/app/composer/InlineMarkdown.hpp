#pragma once
// A line of an agent's question as the reply strip shows it: its inline Markdown (emphasis, code
// spans, links) drawn, its lines and runs of spaces kept as written. A question's "1. " or "- "
// stays the text the agent typed, not a list, and a heading's "#" stays a character.

#include <string>
#include <string_view>

namespace tolvan::InlineMarkdown {

/// Rich text for `markdown`: HTML escaped, inline syntax turned into its tags, every line break a
/// break, white space kept (the whole wrapped in a span that keeps it).
std::string html(std::string_view markdown);

} // namespace tolvan::InlineMarkdown
