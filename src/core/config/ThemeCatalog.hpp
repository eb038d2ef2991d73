#pragma once
// The built-in colour themes. Everything here is constant data and pure lookups; the catalogue
// is built once, on first use.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

/// One colour theme. Every colour is "#" and six lower-case hexadecimal digits.
struct ThemePalette {
    /// The eight code colours of a theme.
    struct Syntax {
        std::string keyword;
        std::string string;
        std::string number;
        std::string comment;
        std::string function;
        std::string type;
        std::string variable;
        std::string constant;
        bool operator==(const Syntax&) const = default;
    };

    std::string id;   ///< the value of the setting appearance.theme
    std::string name; ///< the name shown to the user
    bool isLight = false;
    std::optional<std::string> darkSibling; ///< a light theme's dark counterpart
    std::string background;
    std::string text;
    std::string secondary;
    std::string faint;
    std::string accent;
    std::string blocked;
    std::string working;
    std::string done;
    std::string idle;
    std::string success;
    Syntax syntax;

    /// A palette is known by its id: two palettes with the same id are equal whatever their
    /// colours.
    bool operator==(const ThemePalette& other) const { return id == other.id; }

    /// The dark counterpart named by darkSibling when the catalogue has it; otherwise this
    /// palette itself.
    const ThemePalette& dark() const;

    /// The six settings that carry a palette colour, in order, with the field each takes.
    static const std::vector<std::pair<std::string, std::string ThemePalette::*>>& colorKeys();
};

/// The 24 built-in palettes and their lookup by id.
namespace ThemeCatalog {

/// The id of the default theme, the first of the catalogue.
inline constexpr std::string_view defaultID = "one-dark-darker";

/// Every built-in palette in catalogue order.
const std::vector<ThemePalette>& all();

/// The palette with exactly this id (case-sensitive); nullptr when there is none.
const ThemePalette* palette(std::string_view id);

/// The palette with this id, or the default palette when there is none. Never fails.
const ThemePalette& resolve(std::string_view id);

} // namespace ThemeCatalog

/// The fixed colours of the launch and tutorial animations. They stay the same in every theme
/// and appearance: the animations play on their own night-violet ground, not the window's.
namespace Theme {
inline constexpr std::string_view magic = "#b89bff";     ///< a light violet
inline constexpr std::string_view magicDeep = "#7b3fe4"; ///< a deep violet
inline constexpr std::string_view night = "#0d0818";     ///< a near-black violet
/// The quiet text of the pairing card, which stands on the card's dark veil over the window in
/// every theme: 4.5:1 on that veil even over a white window.
inline constexpr std::string_view veilText = "#cbc5db";
} // namespace Theme

} // namespace tolvan
