#pragma once
// What the shared styling views draw for an agent kind, an attention kind and a space label: the
// system symbol names, the icon font's glyphs, the icon's face at a text size, and a label's
// leading icon glyph. Plain values, no toolkit; the views (Tolvan.Common's AgentIcon and
// SpaceLabel) get them through the Styling singleton. The one header other features include.

#include "core/config/AttentionKind.hpp"
#include "core/panex/AgentKind.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::StyleVocabulary {

/// The icon font the agent glyphs are private-use code points of.
inline constexpr const char* agentIconFont = "SymbolsNFM";

/// The system symbol an agent of the kind is drawn with.
std::string agentSymbol(AgentKind kind);
/// The icon font's glyph (UTF-8) for claude and codex; none for the other kinds.
std::optional<std::string> agentGlyph(AgentKind kind);
/// The system symbol an attention item of the kind is drawn with.
std::string attentionSymbol(AttentionKind kind);

/// How an agent icon is drawn: the glyph in the icon font, one point larger than the text, when
/// the kind has one and the font is installed (a missing font would show an empty box), else the
/// kind's symbol at the text size plus `delta`.
struct AgentIconFace {
    std::string glyph; ///< empty: draw `symbol`
    std::string font;
    std::string symbol;
    double size = 0;
    bool operator==(const AgentIconFace&) const = default;
};
AgentIconFace agentIcon(AgentKind kind, double textSize, double delta, bool iconFontInstalled);

/// A label's leading icon glyph and its name.
struct LabelSplit {
    std::optional<std::string> glyph;
    std::string name;
    bool operator==(const LabelSplit&) const = default;
};
/// A label that begins with a private-use character (U+E000 to U+F8FF, or planes 15 and 16, the
/// icon fonts' range) has that glyph and the rest, without leading and trailing spaces and tabs
/// (line breaks stay), as its name; any other label is all name, unchanged.
LabelSplit splitLeadingGlyph(std::string_view label);

} // namespace tolvan::StyleVocabulary
