/*
 * Maps a symbol name to a character by searching a fixed table, with a bullet for names the table
 * lacks.
 */
#include "app/conversation/contents/ContentSymbols.hpp"

#include <array>
#include <utility>

namespace tolvan::ContentSymbols {

std::string glyph(std::string_view name) {
    // Names are compared in full, so the order of entries does not matter: "flag" never matches
    // "flag.checkered". Two names may share a character, as "doc" and "paperclip" do. The stated
    // size must change with the table: too many entries do not compile, while too few leave empty
    // pairs at the end, and an empty name would then match one and return an empty string instead
    // of the bullet.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 33> glyphs{{
        {"clock.arrow.circlepath", "\u21BB"},
        {"flag.checkered", "\u2691"},
        {"flag", "\u2690"},
        {"arrow.triangle.pull", "\u21C4"},
        {"doc.richtext", "\u2637"},
        {"rectangle.compress.vertical", "\u21D5"},
        {"exclamationmark.triangle", "\u26A0"},
        {"person.crop.circle.badge.plus", "\u2295"},
        {"slash.circle", "\u2298"},
        {"terminal", "\u25B8"},
        {"text.bubble", "\u275D"},
        {"questionmark.bubble", "?"},
        {"list.bullet.clipboard", "\u2630"},
        {"brain", "\u2731"},
        {"info.circle", "\u2139"},
        {"arrow.up.right", "\u2197"},
        {"chevron.right", "\u203A"},
        {"arrowshape.turn.up.left", "\u21A9"},
        {"moon.zzz", "\u263E"},
        {"power", "\u229A"},
        {"hand.raised", "\u2716"},
        {"person.2.fill", "\u263B"},
        {"person.crop.circle", "\u263A"},
        {"bubble.left.and.bubble.right", "\u2637"},
        {"photo", "\u25A3"},
        {"doc.plaintext", "\u2261"},
        {"paperclip", "\u25A4"},
        {"doc", "\u25A4"},
        {"link", "\u2325"},
        {"arrow.clockwise", "\u21BB"},
        {"checkmark.circle", "\u2713"},
        {"xmark.circle", "\u2715"},
        {"bell", "\u25C9"},
    }};
    for (const auto& [symbol, character] : glyphs)
        if (symbol == name)
            return std::string(character);
    return "\u2022";
}

} // namespace tolvan::ContentSymbols
