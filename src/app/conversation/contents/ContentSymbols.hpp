#pragma once
// The characters the conversation's contents draw for the platform symbol names their rules
// give (an event's symbol, a peer's icon, an attachment's kind): each one a character the
// desktop's text font carries, so no row shows a missing glyph.

#include <string>
#include <string_view>

namespace tolvan::ContentSymbols {

/// The character for a symbol name; a plain bullet for a name without one.
std::string glyph(std::string_view name);

} // namespace tolvan::ContentSymbols
