/*
 * Supplies the built-in diagram palettes, converts editor themes into the same DiagramColors form,
 * and writes the start of an SVG diagram. svgOpenTag puts the checked base colours and overrides
 * on the svg element as custom properties such as --bg and --muted; buildStyleBlock then emits CSS
 * that derives the --_ properties from them, so the two outputs must agree on those names. Text
 * from outside passes through isColorSyntax, isAllowedFontFamily or isAllowedEndpoint before it
 * reaches the markup. The palette tables are built on first use and not changed afterwards.
 */
#include "mermaid/theme/Theme.hpp"

#include "mermaid/theme/Contrast.hpp"
#include "mermaid/theme/SeriesColors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace mermaid {

// svgOpenTag falls back to these one by one: a bad bg is replaced while a good fg stays.
const Defaults DEFAULTS{"#FFFFFF", "#27272A"};

const Mix MIX{100, 60, 40, 25, 50, 85, 3, 20, 5, 12, 10};

// These texts repeat the first column of themeRows, which also supplies the keys of themes(). A
// name changed in one place alone would no longer find its palette.
const ThemeName ThemeName::zincLight{"zinc-light"};
const ThemeName ThemeName::zincDark{"zinc-dark"};
const ThemeName ThemeName::tokyoNight{"tokyo-night"};
const ThemeName ThemeName::tokyoNightStorm{"tokyo-night-storm"};
const ThemeName ThemeName::tokyoNightLight{"tokyo-night-light"};
const ThemeName ThemeName::catppuccinMocha{"catppuccin-mocha"};
const ThemeName ThemeName::catppuccinLatte{"catppuccin-latte"};
const ThemeName ThemeName::nord{"nord"};
const ThemeName ThemeName::nordLight{"nord-light"};
const ThemeName ThemeName::dracula{"dracula"};
const ThemeName ThemeName::githubLight{"github-light"};
const ThemeName ThemeName::githubDark{"github-dark"};
const ThemeName ThemeName::solarizedLight{"solarized-light"};
const ThemeName ThemeName::solarizedDark{"solarized-dark"};
const ThemeName ThemeName::oneDark{"one-dark"};

namespace theme {

// A null line, accent or muted means that the theme leaves the colour to its derived mix. The
// name, bg and fg must not be null, because they are turned into std::string without a check.
struct ThemeRow {
    const char* name;
    const char* bg;
    const char* fg;
    const char* line;
    const char* accent;
    const char* muted;
};

// Name, bg, fg, line, accent, muted; no built-in theme sets surface or border.
constexpr std::array<ThemeRow, 15> themeRows = {{
    {"zinc-light", "#FFFFFF", "#27272A", nullptr, nullptr, nullptr},
    {"zinc-dark", "#18181B", "#FAFAFA", nullptr, nullptr, nullptr},
    {"tokyo-night", "#1a1b26", "#a9b1d6", "#3d59a1", "#7aa2f7", "#565f89"},
    {"tokyo-night-storm", "#24283b", "#a9b1d6", "#3d59a1", "#7aa2f7", "#565f89"},
    {"tokyo-night-light", "#d5d6db", "#343b58", "#34548a", "#34548a", "#9699a3"},
    {"catppuccin-mocha", "#1e1e2e", "#cdd6f4", "#585b70", "#cba6f7", "#6c7086"},
    {"catppuccin-latte", "#eff1f5", "#4c4f69", "#9ca0b0", "#8839ef", "#9ca0b0"},
    {"nord", "#2e3440", "#d8dee9", "#4c566a", "#88c0d0", "#616e88"},
    {"nord-light", "#eceff4", "#2e3440", "#aab1c0", "#5e81ac", "#7b88a1"},
    {"dracula", "#282a36", "#f8f8f2", "#6272a4", "#bd93f9", "#6272a4"},
    {"github-light", "#ffffff", "#1f2328", "#d1d9e0", "#0969da", "#59636e"},
    {"github-dark", "#0d1117", "#e6edf3", "#3d444d", "#4493f8", "#9198a1"},
    {"solarized-light", "#fdf6e3", "#657b83", "#93a1a1", "#268bd2", "#93a1a1"},
    {"solarized-dark", "#002b36", "#839496", "#586e75", "#268bd2", "#586e75"},
    {"one-dark", "#282c34", "#abb2bf", "#4b5263", "#c678dd", "#5c6370"},
}};

// The null test has to come first, since building a std::string from a null pointer is undefined.
std::optional<std::string> optionalColor(const char* text) {
    if (!text)
        return std::nullopt;
    return std::string(text);
}

// The CSS named colours (CSS Color Module Level 4), sorted for binary search.
constexpr std::array<std::string_view, 150> namedColors = {
    "aliceblue",
    "antiquewhite",
    "aqua",
    "aquamarine",
    "azure",
    "beige",
    "bisque",
    "black",
    "blanchedalmond",
    "blue",
    "blueviolet",
    "brown",
    "burlywood",
    "cadetblue",
    "chartreuse",
    "chocolate",
    "coral",
    "cornflowerblue",
    "cornsilk",
    "crimson",
    "currentcolor",
    "cyan",
    "darkblue",
    "darkcyan",
    "darkgoldenrod",
    "darkgray",
    "darkgreen",
    "darkgrey",
    "darkkhaki",
    "darkmagenta",
    "darkolivegreen",
    "darkorange",
    "darkorchid",
    "darkred",
    "darksalmon",
    "darkseagreen",
    "darkslateblue",
    "darkslategray",
    "darkslategrey",
    "darkturquoise",
    "darkviolet",
    "deeppink",
    "deepskyblue",
    "dimgray",
    "dimgrey",
    "dodgerblue",
    "firebrick",
    "floralwhite",
    "forestgreen",
    "fuchsia",
    "gainsboro",
    "ghostwhite",
    "gold",
    "goldenrod",
    "gray",
    "green",
    "greenyellow",
    "grey",
    "honeydew",
    "hotpink",
    "indianred",
    "indigo",
    "ivory",
    "khaki",
    "lavender",
    "lavenderblush",
    "lawngreen",
    "lemonchiffon",
    "lightblue",
    "lightcoral",
    "lightcyan",
    "lightgoldenrodyellow",
    "lightgray",
    "lightgreen",
    "lightgrey",
    "lightpink",
    "lightsalmon",
    "lightseagreen",
    "lightskyblue",
    "lightslategray",
    "lightslategrey",
    "lightsteelblue",
    "lightyellow",
    "lime",
    "limegreen",
    "linen",
    "magenta",
    "maroon",
    "mediumaquamarine",
    "mediumblue",
    "mediumorchid",
    "mediumpurple",
    "mediumseagreen",
    "mediumslateblue",
    "mediumspringgreen",
    "mediumturquoise",
    "mediumvioletred",
    "midnightblue",
    "mintcream",
    "mistyrose",
    "moccasin",
    "navajowhite",
    "navy",
    "oldlace",
    "olive",
    "olivedrab",
    "orange",
    "orangered",
    "orchid",
    "palegoldenrod",
    "palegreen",
    "paleturquoise",
    "palevioletred",
    "papayawhip",
    "peachpuff",
    "peru",
    "pink",
    "plum",
    "powderblue",
    "purple",
    "rebeccapurple",
    "red",
    "rosybrown",
    "royalblue",
    "saddlebrown",
    "salmon",
    "sandybrown",
    "seagreen",
    "seashell",
    "sienna",
    "silver",
    "skyblue",
    "slateblue",
    "slategray",
    "slategrey",
    "snow",
    "springgreen",
    "steelblue",
    "tan",
    "teal",
    "thistle",
    "tomato",
    "transparent",
    "turquoise",
    "violet",
    "wheat",
    "white",
    "whitesmoke",
    "yellow",
    "yellowgreen",
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes outside A to Z are copied unchanged and no locale is consulted, so the result has the same
// length as the input.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The arguments of a functional colour: numbers, percentages, angles, separators, "none".
bool isColorArguments(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return false;
    // At least one digit is required, so "none" or a run of separators alone is refused.
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
            continue;
        }
        // The letters are those needed to spell deg, grad, rad, turn and none, in lower case
        // because isColorSyntax lowers the text first. The test goes by character and not by
        // grammar; it keeps out quotes, semicolons, brackets and angle signs.
        if (c == '.' || c == '%' || c == ',' || c == ' ' || c == '/' || c == '-' || c == '+' ||
            c == 'd' || c == 'e' || c == 'g' || c == 'r' || c == 'a' || c == 'n' || c == 't' ||
            c == 'u' || c == 'o')
            continue;
        return false;
    }
    return digit;
}

// Shortest text that reads back as the same double; whole numbers as integers (640, not 640.0).
std::string formatDimension(double value) {
    // NaN and infinity have no valid form as an SVG length, so they are written as 0.
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    // Fixed notation keeps whole numbers free of exponents; the limit of 1e21 bounds them to 21
    // digits, well within the buffer. Fractions take the general form, so 12.5 stays 12.5.
    const auto format = std::trunc(value) == value && std::fabs(value) < 1e21
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    // to_chars writes no terminator, which is why the string is built from the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return std::string(buffer, result.ptr);
}

// Keeps letters and digits; every other byte of the UTF-8 text is percent-escaped. Font names
// reaching this are allow-listed ASCII, so the Unicode categories reduce to these two.
std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // The unsigned copy keeps both table indices within 0 to 15 for bytes above 127; a blank,
        // 0x20, becomes %20.
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

// A web-font endpoint may only be a plain https URL without quotes, blanks or markup.
bool isAllowedEndpoint(std::string_view url) {
    if (url.substr(0, 8) != "https://" || url.size() > 256)
        return false;
    // A question mark and an ampersand are refused too, as buildStyleBlock appends the query
    // itself.
    return std::all_of(url.begin(), url.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == '~' || c == '/' || c == ':';
    });
}

// Works in one pass over the input, so the ampersands of the inserted entities are not escaped a
// second time. Both kinds of quote are covered, which lets the result stand in either kind of
// attribute.
std::string escapeAttribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string derivedLine(std::string_view property, std::string_view value) {
    std::string line = "    ";
    line += property;
    line += ':';
    // Values line up at column 22, counting the indent: "--_text" with four blanks and the colon
    // takes 12 characters and gets ten more. A property too long for the column would get no blank
    // at all.
    while (line.size() < 22)
        line.push_back(' ');
    line += value;
    line += ';';
    return line;
}

// The percentage is the foreground's share and the background takes the rest, so 3 gives a fill
// barely different from the background.
std::string mixOf(int percent) {
    return "color-mix(in srgb, var(--fg) " + std::to_string(percent) + "%, var(--bg))";
}

} // namespace theme

const std::vector<ThemeName>& themeNameValues() {
    // The list is built once, on the first call, and lives until the program ends, so callers may
    // keep the reference. Its order is that of themeRows, unlike the alphabetical order of
    // themes().
    static const std::vector<ThemeName> names = [] {
        std::vector<ThemeName> out;
        for (const auto& row : theme::themeRows)
            out.push_back(ThemeName{row.name});
        return out;
    }();
    return names;
}

const std::map<std::string, DiagramColors, std::less<>>& themes() {
    // Built once like the name list. The two closing nullopt values are surface and border, and
    // the initialiser depends on the field order of DiagramColors. On a duplicate name, emplace
    // would keep the earlier row.
    static const std::map<std::string, DiagramColors, std::less<>> table = [] {
        std::map<std::string, DiagramColors, std::less<>> out;
        for (const auto& row : theme::themeRows)
            out.emplace(row.name,
                        DiagramColors{row.bg, row.fg, theme::optionalColor(row.line),
                                      theme::optionalColor(row.accent),
                                      theme::optionalColor(row.muted), std::nullopt, std::nullopt});
        return out;
    }();
    return table;
}

// Each colour is looked up under its editor key, with a second source or a default for some of
// them. The values are copied without a syntax check; svgOpenTag does that when it writes them. A
// theme without a type counts as light.
DiagramColors fromShikiTheme(const ShikiThemeLike& shiki) {
    const bool dark = shiki.type && *shiki.type == "dark";
    const auto color = [&](std::string_view key) -> std::optional<std::string> {
        if (!shiki.colors)
            return std::nullopt;
        auto found = shiki.colors->find(key);
        if (found == shiki.colors->end())
            return std::nullopt;
        return found->second;
    };
    const auto tokenColor = [&](std::string_view scope) -> std::optional<std::string> {
        if (!shiki.tokenColors)
            return std::nullopt;
        // The first rule that lists the scope decides, even when it has no foreground, in which
        // case the result is empty. Scopes are compared whole, so "comment.line" does not answer
        // for "comment".
        for (const ShikiTokenColor& rule : *shiki.tokenColors)
            if (std::find(rule.scope.begin(), rule.scope.end(), scope) != rule.scope.end())
                return rule.foreground;
        return std::nullopt;
    };
    DiagramColors colors;
    colors.bg = color("editor.background").value_or(dark ? "#1e1e1e" : "#ffffff");
    colors.fg = color("editor.foreground").value_or(dark ? "#d4d4d4" : "#333333");
    colors.line = color("editorLineNumber.foreground");
    colors.accent = color("focusBorder");
    // The keyword colour stands in when the theme has no focus border; if both are missing, the
    // accent stays unset and arrows use their mix.
    if (!colors.accent)
        colors.accent = tokenColor("keyword");
    colors.muted = tokenColor("comment");
    // The line number colour may thus serve both as line and as muted.
    if (!colors.muted)
        colors.muted = color("editorLineNumber.foreground");
    colors.surface = color("editor.selectionBackground");
    colors.border = color("editorWidget.border");
    return colors;
}

// Accepts one of three forms: a hash with digits, a functional colour, or a listed name.
// svgOpenTag relies on it for the colours it writes, so widening it widens what can reach the
// style attribute.
bool isColorSyntax(std::string_view text) {
    if (text.empty() || text.size() > 80)
        return false;
    if (text[0] == '#') {
        const std::size_t digits = text.size() - 1;
        if (digits != 3 && digits != 4 && digits != 6 && digits != 8)
            return false;
        return std::all_of(text.begin() + 1, text.end(), theme::isHexDigit);
    }
    const std::string lower = theme::lowerAscii(text);
    for (std::string_view function : {"rgba(", "rgb(", "hsla(", "hsl("}) {
        if (lower.compare(0, function.size(), function) == 0) {
            // A text ending in ")" is longer than the prefix, which ends in "(", so the length
            // below cannot wrap around. For "rgb(1,2,3)" it is 10 - 4 - 1 = 5, leaving "1,2,3".
            if (lower.back() != ')')
                return false;
            return theme::isColorArguments(std::string_view(lower).substr(
                function.size(), lower.size() - function.size() - 1));
        }
    }
    // The search needs the lowered text and a table that stays sorted and in lower case; a name
    // added out of order could make others impossible to find.
    return std::binary_search(theme::namedColors.begin(), theme::namedColors.end(), lower);
}

// The name ends up between single quotes in the CSS of buildStyleBlock, so quotes, backslashes and
// semicolons must not pass.
bool isAllowedFontFamily(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == ' ' || name.back() == ' ')
        return false;
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (!alnum(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return alnum(c) || c == ' ' || c == '-' || c == '_'; });
}

std::string svgOpenTag(double width, double height, const DiagramColors& colors,
                       std::optional<bool> transparent) {
    // Colours come from diagram options and imported themes: anything that is not colour syntax
    // could close the attribute or inject CSS, so it is replaced rather than written.
    const auto checked = [](const std::optional<std::string>& color) -> const std::string* {
        return color && isColorSyntax(*color) ? &*color : nullptr;
    };
    const std::string bg = isColorSyntax(colors.bg) ? colors.bg : std::string(DEFAULTS.bg);
    std::string fg = isColorSyntax(colors.fg) ? colors.fg : std::string(DEFAULTS.fg);
    std::optional<std::string> muted = colors.muted;
    // Every text is drawn in the foreground or in the muted colour (secondary and faint text
    // too): both are written at the nearest shade that reads on the background and the fills
    // text stands on. A muted colour a theme leaves out is the foreground's 60 % mix, as readable.
    if (isValidHex(bg) && isValidHex(fg)) {
        const std::string* surface =
            colors.surface && isValidHex(*colors.surface) ? &*colors.surface : nullptr;
        fg = readableTextColor(fg, textBackgrounds(bg, fg, surface));
        // The fills are mixed from the foreground: the shade must also hold on the fills it
        // makes.
        fg = readableTextColor(fg, textBackgrounds(bg, fg, surface));
        const std::vector<std::string> under = textBackgrounds(bg, fg, surface);
        // The 0.6 matches MIX.textSec. White and #27272A mix to #7d7d7f, which readableTextColor
        // may then change. Once muted is set here, the style block's separate secondary, muted and
        // faint mixes no longer apply, since those properties prefer --muted.
        if (!muted)
            muted = readableTextColor(mixHexColors(bg, fg, 0.6), under);
        else if (isValidHex(*muted))
            muted = readableTextColor(*muted, under);
    }
    std::string style = "--bg:" + bg + ";--fg:" + fg;
    // The names carry their own leading semicolon, so a colour that is skipped leaves no gap in
    // the style text. The muted entry points to the adjusted local value and not to the one in
    // colors.
    const std::pair<const char*, const std::optional<std::string>*> optional[] = {
        {";--line:", &colors.line},
        {";--accent:", &colors.accent},
        {";--muted:", &muted},
        {";--surface:", &colors.surface},
        {";--border:", &colors.border}};
    for (const auto& [name, color] : optional)
        if (const std::string* value = checked(*color)) {
            style += name;
            style += *value;
        }
    // A missing flag counts as not transparent, so the background is painted.
    if (!transparent.value_or(false))
        style += ";background:var(--bg)";
    const std::string w = theme::formatDimension(width);
    const std::string h = theme::formatDimension(height);
    // The element is left open; the caller has to append the content and the closing tag. Width
    // and height also set the viewBox, so one user unit equals one pixel at the natural size.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h +
           "\" width=\"" + w + "\" height=\"" + h + "\" style=\"" + theme::escapeAttribute(style) +
           "\">";
}

// Collects the rules as lines and joins them at the end. The colours appear as var() references,
// so the block does not depend on the palette and needs the custom properties that svgOpenTag
// writes.
std::string buildStyleBlock(std::string_view font, bool hasMonoFont,
                            std::string_view fontStylesheetEndpoint) {
    const std::string family(isAllowedFontFamily(font) ? font : DEFAULT_FONT_FAMILY);
    std::vector<std::string> lines;
    lines.emplace_back("<style>");
    // CSS ignores an @import that follows other rules, so the imports must be the first lines
    // inside the style element. An endpoint that is refused is dropped silently and the installed
    // fonts are used.
    if (!fontStylesheetEndpoint.empty() && theme::isAllowedEndpoint(fontStylesheetEndpoint)) {
        const std::string endpoint(fontStylesheetEndpoint);
        // The ampersand is written as an entity because SVG is XML, where a bare one is a syntax
        // error.
        std::string imports = "  @import url('" + endpoint +
                              "?family=" + theme::percentEncode(family) +
                              ":wght@400;500;600;700&amp;display=swap');";
        if (hasMonoFont)
            imports += "\n  @import url('" + endpoint +
                       "?family=JetBrains+Mono:wght@400;500&amp;display=swap');";
        lines.push_back(std::move(imports));
    }
    lines.push_back("  text { font-family: '" + family + "', system-ui, sans-serif; }");
    if (hasMonoFont)
        lines.emplace_back("  .mono { font-family: 'JetBrains Mono', 'SF Mono', 'Fira Code', "
                           "ui-monospace, monospace; }");
    std::string svg = "  svg {";
    svg += "    /* Derived from --bg and --fg (overridable via --line, --accent, etc.) */";
    // Where var() has a second part, it applies when svgOpenTag wrote no such override: without
    // --line the line is a 50 percent mix. The group fill, group header, inner stroke and key
    // badge have no override of their own.
    const std::pair<const char*, std::string> derived[] = {
        {"--_text", "var(--fg)"},
        {"--_text-sec", "var(--muted, " + theme::mixOf(MIX.textSec) + ")"},
        {"--_text-muted", "var(--muted, " + theme::mixOf(MIX.textMuted) + ")"},
        {"--_text-faint", "var(--muted, " + theme::mixOf(MIX.textFaint) + ")"},
        {"--_line", "var(--line, " + theme::mixOf(MIX.line) + ")"},
        {"--_arrow", "var(--accent, " + theme::mixOf(MIX.arrow) + ")"},
        {"--_node-fill", "var(--surface, " + theme::mixOf(MIX.nodeFill) + ")"},
        {"--_node-stroke", "var(--border, " + theme::mixOf(MIX.nodeStroke) + ")"},
        {"--_group-fill", "var(--bg)"},
        {"--_group-hdr", theme::mixOf(MIX.groupHeader)},
        {"--_inner-stroke", theme::mixOf(MIX.innerStroke)},
        {"--_key-badge", theme::mixOf(MIX.keyBadge)},
    };
    for (const auto& [property, value] : derived) {
        svg += '\n';
        svg += theme::derivedLine(property, value);
    }
    lines.push_back(std::move(svg));
    lines.emplace_back("  }");
    lines.emplace_back("</style>");
    std::string out;
    // Line feeds go between the lines, so the text ends with the closing tag and no trailing
    // break.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace mermaid
