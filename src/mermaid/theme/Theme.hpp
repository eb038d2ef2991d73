#pragma once
// Diagram colours: the two base colours and five optional overrides, the fifteen named themes,
// the import of Shiki editor themes, and the opening svg element and style block every SVG
// diagram begins with.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mermaid {

/// The colours of a diagram: every derived colour is a mix of `fg` into `bg` unless one of the
/// optional colours overrides it.
struct DiagramColors {
    std::string bg;
    std::string fg;
    std::optional<std::string> line;    ///< replaces the line mix
    std::optional<std::string> accent;  ///< replaces the arrow mix
    std::optional<std::string> muted;   ///< replaces the secondary and muted text mixes
    std::optional<std::string> surface; ///< replaces the node fill mix
    std::optional<std::string> border;  ///< replaces the node stroke mix
    bool operator==(const DiagramColors&) const = default;
};

struct Defaults {
    std::string bg;
    std::string fg;
};
/// bg "#FFFFFF", fg "#27272A".
extern const Defaults DEFAULTS;

/// The share of the foreground, in percent, in each derived colour.
struct Mix {
    int text, textSec, textMuted, textFaint, line, arrow, nodeFill, nodeStroke, groupHeader,
        innerStroke, keyBadge;
};
extern const Mix MIX;

/// A theme's name; any text makes one, fifteen are built in.
struct ThemeName {
    std::string rawValue;
    bool operator==(const ThemeName&) const = default;
    auto operator<=>(const ThemeName&) const = default;

    static const ThemeName zincLight, zincDark, tokyoNight, tokyoNightStorm, tokyoNightLight,
        catppuccinMocha, catppuccinLatte, nord, nordLight, dracula, githubLight, githubDark,
        solarizedLight, solarizedDark, oneDark;
};

/// The fifteen built-in theme names in their fixed order.
const std::vector<ThemeName>& themeNameValues();
/// The built-in themes by name ("zinc-light", ...); an ordered map, so iteration is stable.
const std::map<std::string, DiagramColors, std::less<>>& themes();

struct ShikiTokenColor {
    std::vector<std::string> scope;
    std::optional<std::string> foreground;
};

/// The parts of a Shiki (editor) colour theme that diagrams read.
struct ShikiThemeLike {
    std::optional<std::string> type; ///< "dark" for dark themes
    std::optional<std::map<std::string, std::string, std::less<>>> colors;
    std::optional<std::vector<ShikiTokenColor>> tokenColors;
};

/// Diagram colours from an editor theme: its background, foreground, line numbers, focus border
/// or keyword colour, comment colour, selection and widget border.
DiagramColors fromShikiTheme(const ShikiThemeLike& theme);

/// True when the text is a CSS colour that is safe to write into markup: "#" and 3, 4, 6 or 8
/// hexadecimal digits, rgb()/rgba()/hsl()/hsla() with numeric arguments, or a CSS named colour.
bool isColorSyntax(std::string_view text);

/// True when the text may stand as a font family name in a quoted CSS string: letters, digits,
/// blanks, hyphens and underscores, 1 to 64 of them, starting with a letter or digit.
bool isAllowedFontFamily(std::string_view name);

/// The font family diagrams use when none (or none allowed) is given.
inline constexpr std::string_view DEFAULT_FONT_FAMILY = "Inter";

/// The opening svg element with the colours as CSS custom properties and, unless transparent,
/// the background. Colours that are not colour syntax fall back: bg and fg to DEFAULTS, the
/// optional ones to absent.
std::string svgOpenTag(double width, double height, const DiagramColors& colors,
                       std::optional<bool> transparent);

/// The style element: the text fonts and every derived colour as color-mix of --fg into --bg.
/// A font name that is not an allowed family name is replaced by DEFAULT_FONT_FAMILY. Fonts are
/// the installed ones: only when `fontStylesheetEndpoint` is given (a web-font stylesheet URL
/// before "?family=") are @import rules written, so by default a diagram contacts no host.
std::string buildStyleBlock(std::string_view font, bool hasMonoFont,
                            std::string_view fontStylesheetEndpoint = {});

} // namespace mermaid
