#pragma once
// The find bar's matcher: the same matches as TerminalRecentOutputMatcher::matches (case
// ignored, non-overlapping, offsets in user-perceived characters, line and column), found fast
// enough to run on every keystroke. A query of ASCII characters is searched byte by byte and only
// the stretches of text around other characters go through the Unicode character rules; any
// other query, and a text holding a character whose case folding spells ASCII letters (the
// Kelvin sign, the long s, ß, the Latin ligatures and their like), take the general matcher.
//
// Threads: any; no state.

#include "core/terminal/TerminalRecentOutput.hpp"

#include <string_view>
#include <vector>

namespace tolvan::TerminalFindMatcher {

std::vector<TerminalRecentOutputMatch> matches(std::string_view text, std::string_view query);

} // namespace tolvan::TerminalFindMatcher
