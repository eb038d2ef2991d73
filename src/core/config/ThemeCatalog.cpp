/*
 * Holds the built-in colour themes as one constant table and answers lookups by id over it. The
 * table is built inside a function-local static on the first lookup, and the lookups hand out
 * pointers or references into that one vector instead of copies. A light theme refers to its dark
 * counterpart by id, so the link is resolved by a fresh lookup each time it is asked for.
 * TolvanConfig resolves the theme setting here and then uses the key-to-field table to turn the
 * chosen palette into setting values.
 */
#include "core/config/ThemeCatalog.hpp"

namespace tolvan {

namespace {

// Each row fills ThemePalette by position, so the values must follow the field order of the
// struct. The colours are all strings: two swapped ones still compile and simply show up in the
// wrong place. The first row must stay the one whose id is ThemeCatalog::defaultID, because
// resolve falls back to the front of the list, not to that constant. Ids must be unique, since
// lookup stops at the first match and palettes compare equal by id alone.
std::vector<ThemePalette> makeCatalog() {
    // id, name, light, dark sibling, background, text, secondary, faint, accent, blocked,
    // working, done, idle, success, then the code colours keyword, string, number, comment,
    // function, type, variable, constant.
    return {
    {"one-dark-darker", "One Dark Pro Darker", false, std::nullopt,
     "#0b0d10", "#abb2bf", "#7f848e", "#5c6370", "#56b6c2", "#e06c75", "#e5c07b", "#56b6c2", "#5c6370", "#98c379",
     {"#c678dd", "#98c379", "#d19a66", "#7f848e", "#61afef", "#e5c07b", "#e06c75", "#d19a66"}},
    {"matrix", "Matrix", false, std::nullopt,
     "#000000", "#39ff14", "#2edb12", "#21b810", "#00ff41", "#8aff80", "#59ef30", "#00e83a", "#21b810", "#00ff41",
     {"#00ff41", "#7dff65", "#59ef30", "#21b810", "#39ff14", "#8aff80", "#2edb12", "#00e83a"}},
    {"one-dark", "One Dark", false, std::nullopt,
     "#282c34", "#abb2bf", "#7f848e", "#5c6370", "#61afef", "#e06c75", "#e5c07b", "#56b6c2", "#5c6370", "#98c379",
     {"#c678dd", "#98c379", "#d19a66", "#7f848e", "#61afef", "#e5c07b", "#e06c75", "#d19a66"}},
    {"vscode-dark", "VS Code Dark+", false, std::nullopt,
     "#1e1e1e", "#d4d4d4", "#9d9d9d", "#6e6e6e", "#3794ff", "#f14c4c", "#cca700", "#4fc1ff", "#6e6e6e", "#89d185",
     {"#569cd6", "#ce9178", "#b5cea8", "#6a9955", "#dcdcaa", "#4ec9b0", "#9cdcfe", "#4fc1ff"}},
    {"xcode-dark", "Xcode Dark", false, std::nullopt,
     "#1f1f24", "#dfdfe0", "#a0a0a8", "#6c7986", "#0a84ff", "#fc6a5d", "#d0bf69", "#5dd8ff", "#6c7986", "#78c2b3",
     {"#fc5fa3", "#fc6a5d", "#d0bf69", "#6c7986", "#67b7a4", "#5dd8ff", "#41a1c0", "#a167e6"}},
    {"github-dark", "GitHub Dark", false, std::nullopt,
     "#0d1117", "#e6edf3", "#9198a1", "#6e7681", "#4493f8", "#f85149", "#d29922", "#39c5cf", "#6e7681", "#3fb950",
     {"#ff7b72", "#a5d6ff", "#79c0ff", "#8b949e", "#d2a8ff", "#ffa657", "#ffa657", "#79c0ff"}},
    {"dracula", "Dracula", false, std::nullopt,
     "#282a36", "#f8f8f2", "#a4a9c8", "#6272a4", "#bd93f9", "#ff5555", "#f1fa8c", "#8be9fd", "#6272a4", "#50fa7b",
     {"#ff79c6", "#f1fa8c", "#bd93f9", "#6272a4", "#50fa7b", "#8be9fd", "#f8f8f2", "#bd93f9"}},
    {"monokai", "Monokai", false, std::nullopt,
     "#272822", "#f8f8f2", "#a59f85", "#75715e", "#66d9ef", "#f92672", "#e6db74", "#66d9ef", "#75715e", "#a6e22e",
     {"#f92672", "#e6db74", "#ae81ff", "#75715e", "#a6e22e", "#66d9ef", "#f8f8f2", "#ae81ff"}},
    {"solarized-dark", "Solarized Dark", false, std::nullopt,
     "#002b36", "#93a1a1", "#839496", "#586e75", "#268bd2", "#dc322f", "#b58900", "#2aa198", "#586e75", "#859900",
     {"#859900", "#2aa198", "#d33682", "#586e75", "#268bd2", "#b58900", "#93a1a1", "#cb4b16"}},
    {"nord", "Nord", false, std::nullopt,
     "#2e3440", "#d8dee9", "#a0a8b7", "#616e88", "#88c0d0", "#bf616a", "#ebcb8b", "#88c0d0", "#616e88", "#a3be8c",
     {"#81a1c1", "#a3be8c", "#b48ead", "#616e88", "#88c0d0", "#8fbcbb", "#d8dee9", "#b48ead"}},
    {"gruvbox-dark", "Gruvbox Dark", false, std::nullopt,
     "#282828", "#ebdbb2", "#a89984", "#7c6f64", "#83a598", "#fb4934", "#fabd2f", "#8ec07c", "#7c6f64", "#b8bb26",
     {"#fb4934", "#b8bb26", "#d3869b", "#928374", "#8ec07c", "#fabd2f", "#83a598", "#d3869b"}},
    {"tokyo-night", "Tokyo Night", false, std::nullopt,
     "#1a1b26", "#c0caf5", "#a9b1d6", "#565f89", "#7aa2f7", "#f7768e", "#e0af68", "#7dcfff", "#565f89", "#9ece6a",
     {"#bb9af7", "#9ece6a", "#ff9e64", "#565f89", "#7aa2f7", "#2ac3de", "#c0caf5", "#ff9e64"}},
    {"catppuccin-mocha", "Catppuccin Mocha", false, std::nullopt,
     "#1e1e2e", "#cdd6f4", "#a6adc8", "#6c7086", "#cba6f7", "#f38ba8", "#f9e2af", "#89dceb", "#6c7086", "#a6e3a1",
     {"#cba6f7", "#a6e3a1", "#fab387", "#9399b2", "#89b4fa", "#f9e2af", "#cdd6f4", "#fab387"}},
    {"rose-pine", "Rosé Pine", false, std::nullopt,
     "#191724", "#e0def4", "#908caa", "#6e6a86", "#c4a7e7", "#eb6f92", "#f6c177", "#9ccfd8", "#6e6a86", "#9ccfd8",
     {"#31748f", "#f6c177", "#ebbcba", "#6e6a86", "#ebbcba", "#9ccfd8", "#e0def4", "#c4a7e7"}},
    {"material-palenight", "Material Palenight", false, std::nullopt,
     "#292d3e", "#a6accd", "#8a90b3", "#676e95", "#82aaff", "#ff5370", "#ffcb6b", "#89ddff", "#676e95", "#c3e88d",
     {"#c792ea", "#c3e88d", "#f78c6c", "#676e95", "#82aaff", "#ffcb6b", "#f07178", "#f78c6c"}},
    {"night-owl", "Night Owl", false, std::nullopt,
     "#011627", "#d6deeb", "#a1b0c6", "#637777", "#82aaff", "#ef5350", "#ecc48d", "#7fdbca", "#5f7e97", "#addb67",
     {"#c792ea", "#ecc48d", "#f78c6c", "#637777", "#82aaff", "#ffcb8b", "#d6deeb", "#82aaff"}},
    {"ayu-dark", "Ayu Dark", false, std::nullopt,
     "#0b0e14", "#bfbdb6", "#8a8986", "#565b66", "#e6b450", "#d95757", "#ffb454", "#39bae6", "#565b66", "#aad94c",
     {"#ff8f40", "#aad94c", "#d2a6ff", "#626a73", "#ffb454", "#59c2ff", "#bfbdb6", "#d2a6ff"}},
    {"vscode-light", "VS Code Light+", true, "vscode-dark",
     "#ffffff", "#3b3b3b", "#616161", "#a0a0a0", "#005fb8", "#e51400", "#bf8803", "#0070c1", "#a0a0a0", "#388a34",
     {"#0000ff", "#a31515", "#098658", "#008000", "#795e26", "#267f99", "#001080", "#0070c1"}},
    {"xcode-light", "Xcode Light", true, "xcode-dark",
     "#ffffff", "#262626", "#6c6c70", "#8a99a6", "#007aff", "#c41a16", "#815f03", "#0f68a0", "#8a99a6", "#326d74",
     {"#9b2393", "#c41a16", "#1c00cf", "#5d6c79", "#326d74", "#0b4f79", "#0f68a0", "#1c00cf"}},
    {"github-light", "GitHub Light", true, "github-dark",
     "#ffffff", "#1f2328", "#59636e", "#818b98", "#0969da", "#cf222e", "#9a6700", "#1b7c83", "#818b98", "#1a7f37",
     {"#cf222e", "#0a3069", "#0550ae", "#6e7781", "#8250df", "#953800", "#1f2328", "#0550ae"}},
    {"solarized-light", "Solarized Light", true, "solarized-dark",
     "#fdf6e3", "#073642", "#586e75", "#93a1a1", "#268bd2", "#dc322f", "#b58900", "#2aa198", "#93a1a1", "#859900",
     {"#859900", "#2aa198", "#d33682", "#93a1a1", "#268bd2", "#b58900", "#073642", "#cb4b16"}},
    {"gruvbox-light", "Gruvbox Light", true, "gruvbox-dark",
     "#fbf1c7", "#3c3836", "#7c6f64", "#a89984", "#076678", "#9d0006", "#b57614", "#427b58", "#a89984", "#79740e",
     {"#9d0006", "#79740e", "#8f3f71", "#928374", "#427b58", "#b57614", "#076678", "#8f3f71"}},
    {"catppuccin-latte", "Catppuccin Latte", true, "catppuccin-mocha",
     "#eff1f5", "#4c4f69", "#6c6f85", "#9ca0b0", "#8839ef", "#d20f39", "#df8e1d", "#04a5e5", "#9ca0b0", "#40a02b",
     {"#8839ef", "#40a02b", "#fe640b", "#8c8fa1", "#1e66f5", "#df8e1d", "#4c4f69", "#fe640b"}},
    {"ayu-light", "Ayu Light", true, "ayu-dark",
     "#fcfcfc", "#5c6166", "#787b80", "#adaeb1", "#fa8d3e", "#e65050", "#d9920b", "#399ee6", "#adaeb1", "#6cbf43",
     {"#fa8d3e", "#86b300", "#a37acc", "#8a9199", "#eba400", "#399ee6", "#5c6166", "#a37acc"}},
    };
}

} // namespace

// Follows a single step: vscode-light gives vscode-dark, and the result is not asked for a sibling
// of its own. One step is enough while every sibling named in the table is a dark row without a
// sibling.
const ThemePalette& ThemePalette::dark() const {
    if (darkSibling)
        if (const ThemePalette* sibling = ThemeCatalog::palette(*darkSibling)) return *sibling;
    // Reached both when no sibling is named and when the named id is not in the catalogue. The
    // reference is then to the object the call was made on, so for a copied palette it lasts only
    // as long as that copy.
    return *this;
}

// TolvanConfig::colors walks these pairs and reads each field through its member pointer; for nord
// the first pair yields appearance.accent with #88c0d0. TolvanConfig::set keeps its own list of
// the same names without the "appearance." prefix, to erase them from the file when a theme is
// chosen. A key added here must be added there too, or an old explicit colour stays in the file
// and overrides the new theme at the next load.
const std::vector<std::pair<std::string, std::string ThemePalette::*>>& ThemePalette::colorKeys() {
    static const std::vector<std::pair<std::string, std::string ThemePalette::*>> keys = {
        {"appearance.accent", &ThemePalette::accent},
        {"appearance.color_blocked", &ThemePalette::blocked},
        {"appearance.color_working", &ThemePalette::working},
        {"appearance.color_done", &ThemePalette::done},
        {"appearance.color_idle", &ThemePalette::idle},
        {"appearance.background", &ThemePalette::background},
    };
    return keys;
}

namespace ThemeCatalog {

const std::vector<ThemePalette>& all() {
    // The language guarantees that this initialisation runs once even when several threads arrive
    // together. The vector is const and never resized, so pointers and references to its elements
    // stay valid until static objects are destroyed at exit.
    static const std::vector<ThemePalette> catalog = makeCatalog();
    return catalog;
}

const ThemePalette* palette(std::string_view id) {
    // The loop variable has to be a reference: its address is returned, and the address of a
    // by-value copy would dangle.
    for (const ThemePalette& p : all())
        if (p.id == id) return &p;
    return nullptr;
}

const ThemePalette& resolve(std::string_view id) {
    if (const ThemePalette* p = palette(id)) return *p;
    // Calling front() needs a non-empty catalogue, which the literal table provides. An unknown id
    // such as "Nord", which differs from "nord" in case, ends up here and gives one-dark-darker.
    return all().front();
}

} // namespace ThemeCatalog

} // namespace tolvan
