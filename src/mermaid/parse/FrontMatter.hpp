#pragma once
// The YAML front matter a diagram may open with: a "---" line, "key: value" lines, a "---" line,
// then the diagram's header. Only the title is read; the other keys (a theme's configuration)
// are skipped.

#include <optional>
#include <string>
#include <string_view>

namespace mermaid {

struct FrontMatter {
    std::optional<std::string> title; ///< "title:", its quotes removed; absent when not given
    std::string_view body;            ///< the diagram after the closing "---" (all when none)
};

/// Splits the front matter off a source. A first line that is not "---" means no front matter
/// (the whole source is the body). Throws MermaidParseError::invalidHeader when the front matter
/// is never closed.
FrontMatter readFrontMatter(std::string_view source);

/// The source with every "%%{ ... }%%" directive (a theme's or the layout's settings) blanked,
/// also one that runs over several lines: each of its characters but the line ends becomes a
/// space, so what follows keeps its line and no line of the directive reads as a statement. A
/// directive never closed is left as it is.
std::string withoutDirectives(std::string_view source);

} // namespace mermaid
