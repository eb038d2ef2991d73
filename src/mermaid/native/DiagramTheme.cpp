/*
 * Decides the colours and fonts a diagram is drawn with. A theme needs just a background and a
 * foreground; the optional colours override shades otherwise derived from those two, mostly by
 * mixing. Node and edge colours look at the diagram's inline styles first and turn to the theme
 * after that. Built-in themes live in one table made on first use, which the lookup by name and
 * the named accessors read.
 */
#include "mermaid/native/DiagramTheme.hpp"

#include "mermaid/theme/Contrast.hpp"

#include "mermaid/native/DiagramStyle.hpp"
#include "mermaid/theme/Theme.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cctype>

namespace mermaid::native {

namespace {

// Absent stays absent, so the theme goes on deriving that colour. A text that is present always
// sets a value, even when colorFromHex can't read it.
std::optional<QColor> colourOf(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return colorFromHex(*text);
}

// Makes lookups indifferent to case and to blank versus hyphen: "Tokyo Night", "tokyo night" and
// "Tokyo-Night" all become "tokyo-night". The cast to unsigned char is needed because std::tolower
// is undefined for negative values other than EOF.
std::string themeKey(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name)
        key.push_back(c == ' ' ? '-'
                               : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return key;
}

// A null line, accent or muted leaves that colour unset, to be derived on demand. Surface and
// border are not set here, so for built-in themes both come from mixes.
DiagramTheme builtIn(const char* bg, const char* fg, const char* line = nullptr,
                     const char* accent = nullptr, const char* muted = nullptr) {
    // The foreground at the nearest shade that reads on the background and the fills text stands
    // on (a soft foreground such as Solarized's does not on its own).
    // The fills are mixed from the foreground, so they darken (or lighten) with it: a second
    // pass holds the shade against the fills it makes.
    std::string readable = readableTextColor(fg, textBackgrounds(bg, fg));
    readable = readableTextColor(readable, textBackgrounds(bg, readable));
    // The theme keeps the adjusted foreground, not the one passed in, so every mix made later
    // starts from the readable shade.
    DiagramTheme theme(colorFromHex(bg), colorFromHex(readable));
    if (line)
        theme.line = colorFromHex(line);
    if (accent)
        theme.accent = colorFromHex(accent);
    if (muted)
        theme.muted = colorFromHex(muted);
    return theme;
}

// Two unset colours are equal, but a set one never equals an unset one, even if the derived shade
// would look the same.
bool sameOptional(const std::optional<QColor>& a, const std::optional<QColor>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // The check above leaves both set or both unset, so an empty first one means there is nothing
    // to compare.
    return !a || colorEquals(*a, *b);
}

} // namespace

QFont systemFont(double size, int weight) {
    // Pixel sizes keep a label's measure in the drawing's own units on every paint device (an
    // image, a window of any density); the painter's transform does the scaling.
    QFont font = qGuiApp ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
    // Qt takes whole pixel sizes above zero, hence the rounding and the floor of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(fontWeight(weight));
    // Hinting fits glyphs to the pixel grid, which could make text widths change with the scale;
    // without it they stay close to proportional.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

DiagramTheme::DiagramTheme() : DiagramTheme(colorFromHex("#FFFFFF"), colorFromHex("#27272A")) {}

DiagramTheme::DiagramTheme(QColor bg, QColor fg)
    : background(bg), foreground(fg), font(systemFont(14, 400)) {}

// The amount is the foreground's share: 0 gives the background, 1 the foreground. With white and
// #27272A, 0.5 puts red at 255 - 0.5 * 216 = 147.
QColor DiagramTheme::mix(double amount) const {
    return mixed(background, foreground, amount);
}

QColor DiagramTheme::effectiveLine() const {
    return line ? *line : mix(ColorMix::line);
}
QColor DiagramTheme::effectiveAccent() const {
    return accent ? *accent : foreground;
}
QColor DiagramTheme::effectiveMuted() const {
    // Secondary, muted and faint text share one colour, the theme's muted one or the 60 % mix of
    // the foreground, at the nearest shade that reads on the background and the fills under text
    // (as the SVG output writes it).
    const std::string bg = cssHexColor(background).value_or("#FFFFFF");
    const std::string fg = cssHexColor(foreground).value_or("#27272A");
    // A surface of the theme's own is one more fill that text may stand on, so it joins the
    // contrast check; otherwise a null pointer is passed.
    const std::optional<std::string> fill = surface ? cssHexColor(*surface) : std::nullopt;
    const QColor base = muted ? *muted : mix(ColorMix::textSec);
    // The base colour passes through "#RRGGBB", so any alpha it had is lost here.
    return colorFromHex(readableTextColor(cssHexColor(base).value_or(fg),
                                          textBackgrounds(bg, fg, fill ? &*fill : nullptr)));
}
QColor DiagramTheme::effectiveSurface() const {
    return surface ? *surface : mix(ColorMix::nodeFill);
}
QColor DiagramTheme::effectiveBorder() const {
    return border ? *border : mix(ColorMix::nodeStroke);
}
// Mixed straight from background and foreground, so a surface set on the theme does not affect it.
QColor DiagramTheme::subgraphHeaderColor() const {
    return mix(ColorMix::groupHeader);
}
// Arrow heads follow the accent if there is one, while lines do not: effectiveLine looks at line
// alone. Setting only an accent therefore recolours the heads but not the lines.
QColor DiagramTheme::effectiveArrow() const {
    return accent ? *accent : mix(ColorMix::arrow);
}
QColor DiagramTheme::effectiveTextFaint() const {
    return effectiveMuted();
}
QColor DiagramTheme::effectiveTextSecondary() const {
    return effectiveMuted();
}
QColor DiagramTheme::keyBadgeColor() const {
    return mix(ColorMix::keyBadge);
}
QColor DiagramTheme::effectiveInnerStroke() const {
    return mix(ColorMix::innerStroke);
}

// The fill from the styles wins over the theme. nodeTextColor calls this too, so text is checked
// against the same fill the node gets.
QColor DiagramTheme::nodeFillColor(const InlineStyles& styles) const {
    const auto found = styles.find("fill");
    return found != styles.end() ? styleColour(found->second) : effectiveSurface();
}

QColor DiagramTheme::nodeStrokeColor(const InlineStyles& styles) const {
    const auto found = styles.find("stroke");
    return found != styles.end() ? styleColour(found->second) : effectiveBorder();
}

QColor DiagramTheme::nodeTextColor(const InlineStyles& styles) const {
    // The order of the cases matters: a text colour given by the diagram is used as written,
    // without a contrast adjustment, and only then does a fill of its own come into play.
    const auto found = styles.find("color");
    if (found != styles.end())
        return styleColour(found->second);
    // The theme's text on a fill of the diagram's own ("classDef hot fill:#f96") keeps its
    // contrast against that fill: light text of a dark theme on a light fill turns dark.
    if (styles.count("fill")) {
        const std::optional<std::string> fg = cssHexColor(foreground);
        const std::optional<std::string> fill = cssHexColor(nodeFillColor(styles));
        // If either colour is invalid there is no hex text to compare, and the plain foreground
        // below is used.
        if (fg && fill)
            return colorFromHex(readableTextColor(*fg, {*fill}));
    }
    return foreground;
}

QColor DiagramTheme::edgeColor(const EdgeStyle& style) const {
    return style.color ? styleColour(*style.color) : effectiveLine();
}

// Works on a copy, so it can be called on the shared built-in themes without changing them.
DiagramTheme DiagramTheme::withTransparent(bool value) const {
    DiagramTheme copy = *this;
    copy.transparent = value;
    return copy;
}

bool DiagramTheme::operator==(const DiagramTheme& other) const {
    // Colours go through colorEquals because QColor's own operator also compares the colour model,
    // so the same shade held as HSL and as RGB would differ. A new member that affects drawing has
    // to be added to this list as well.
    return colorEquals(background, other.background) && colorEquals(foreground, other.foreground) &&
           sameOptional(line, other.line) && sameOptional(accent, other.accent) &&
           sameOptional(muted, other.muted) && sameOptional(surface, other.surface) &&
           sameOptional(border, other.border) && font == other.font &&
           lineWidth == other.lineWidth && cornerRadius == other.cornerRadius &&
           transparent == other.transparent;
}

const std::vector<std::pair<std::string, DiagramTheme>>& DiagramTheme::allThemes() {
    // Zinc Light and Zinc Dark must stay the first two entries, since zincLight and zincDark fetch
    // them by position. The table is built once, on the first call, and each theme keeps the font
    // systemFont returned then; a first call before the QGuiApplication exists would fix the plain
    // default font for good.
    static const std::vector<std::pair<std::string, DiagramTheme>> themes = {
        {"Zinc Light", builtIn("#FFFFFF", "#27272A")},
        {"Zinc Dark", builtIn("#18181B", "#FAFAFA")},
        {"Tokyo Night", builtIn("#1a1b26", "#a9b1d6", "#3d59a1", "#7aa2f7", "#565f89")},
        {"Tokyo Night Storm", builtIn("#24283b", "#a9b1d6", "#3d59a1", "#7aa2f7", "#565f89")},
        {"Tokyo Night Light", builtIn("#d5d6db", "#343b58", "#34548a", "#34548a", "#9699a3")},
        {"Catppuccin Mocha", builtIn("#1e1e2e", "#cdd6f4", "#585b70", "#cba6f7", "#6c7086")},
        {"Catppuccin Latte", builtIn("#eff1f5", "#4c4f69", "#9ca0b0", "#8839ef", "#9ca0b0")},
        {"Nord", builtIn("#2e3440", "#d8dee9", "#4c566a", "#88c0d0", "#616e88")},
        {"Nord Light", builtIn("#eceff4", "#2e3440", "#aab1c0", "#5e81ac", "#7b88a1")},
        {"Dracula", builtIn("#282a36", "#f8f8f2", "#6272a4", "#bd93f9", "#6272a4")},
        {"GitHub Light", builtIn("#ffffff", "#1f2328", "#d1d9e0", "#0969da", "#59636e")},
        {"GitHub Dark", builtIn("#0d1117", "#e6edf3", "#3d444d", "#4493f8", "#9198a1")},
        {"Solarized Light", builtIn("#fdf6e3", "#657b83", "#93a1a1", "#268bd2", "#93a1a1")},
        {"Solarized Dark", builtIn("#002b36", "#839496", "#586e75", "#268bd2", "#586e75")},
        {"One Dark", builtIn("#282c34", "#abb2bf", "#4b5263", "#c678dd", "#5c6370")},
        {"Gruvbox Dark", builtIn("#282828", "#ebdbb2", "#665c54", "#83a598", "#665c54")},
        {"Gruvbox Light", builtIn("#fbf1c7", "#3c3836", "#a89984", "#458588", "#a89984")},
    };
    return themes;
}

std::optional<DiagramTheme> DiagramTheme::named(std::string_view name) {
    // Both sides go through themeKey, so the display names in the table can keep their blanks and
    // capitals. The theme found is returned as a copy.
    const std::string key = themeKey(name);
    for (const auto& [display, theme] : allThemes())
        if (themeKey(display) == key)
            return theme;
    return std::nullopt;
}

const DiagramTheme& DiagramTheme::zincLight() {
    return allThemes()[0].second;
}
const DiagramTheme& DiagramTheme::zincDark() {
    return allThemes()[1].second;
}

const DiagramTheme& DiagramTheme::defaultTheme() {
    // A separate copy of Zinc Light, so changing the default means changing this line and not the
    // order of the table.
    static const DiagramTheme theme = zincLight();
    return theme;
}

// Takes the foreground exactly as given, where builtIn first shifts it to a readable shade. Muted
// text is still adjusted later, in effectiveMuted.
DiagramTheme DiagramTheme::fromColors(const DiagramColors& colors) {
    DiagramTheme theme(colorFromHex(colors.bg), colorFromHex(colors.fg));
    theme.line = colourOf(colors.line);
    theme.accent = colourOf(colors.accent);
    theme.muted = colourOf(colors.muted);
    theme.surface = colourOf(colors.surface);
    theme.border = colourOf(colors.border);
    return theme;
}

} // namespace mermaid::native
