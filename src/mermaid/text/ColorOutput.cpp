/*
 * Turns colour texts and character roles into terminal escape sequences or HTML spans. Channel
 * values come from parseHexRgb, ansiSequence picks the encoder for the three terminal modes, and
 * htmlSpan serves the html mode. The colorize functions look a role up with roleColor and wrap the
 * text between a start and an end mark. Apart from the constant default theme no state is kept, so
 * calls may come in any order.
 */
#include "mermaid/text/ColorOutput.hpp"

#include "mermaid/text/Canvas.hpp"
#include "mermaid/theme/Theme.hpp"
#include "platform/Numbers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mermaid::text {

namespace color_output_cpp {

// Shares of the foreground in per cent, handed to blendHexColors; the background supplies the
// rest.
constexpr double kMixLine = 50;
constexpr double kMixArrow = 85;
constexpr double kMixNodeStroke = 20;

// A pair of characters read as a hexadecimal number; a sign before one digit is allowed.
int readPair(const std::string& a, const std::string& b) {
    // A character longer than one byte is no digit and makes the whole pair 0.
    if (a.size() != 1 || b.size() != 1)
        return 0;
    const int low = tolvan::hexDigitValue(b[0]);
    if (low < 0)
        return 0;
    if (a[0] == '+')
        return low;
    if (a[0] == '-')
        return -low;
    // "f" and "f" give 15 * 16 + 15 = 255. An unreadable first digit voids the pair even when the
    // second is good.
    const int high = tolvan::hexDigitValue(a[0]);
    return high < 0 ? 0 : high * 16 + low;
}

// Only "#" and three or six hexadecimal digits may be written into markup.
bool isHexColor(std::string_view color) {
    // The lengths are "#" plus three or six digits, so the four-digit form that parseHexRgb reads
    // gets no span.
    if (color.size() != 4 && color.size() != 7)
        return false;
    if (color[0] != '#')
        return false;
    return std::all_of(color.begin() + 1, color.end(),
                       [](char c) { return tolvan::hexDigitValue(c) >= 0; });
}

// Codes 30 to 37 are the plain colours and an offset of 60 turns them into the bright ones, 90 to
// 97. "#ff0000" has a luminance of about 76, so it takes offset 60 and base 31 and becomes 91;
// "#71717a" has about 114 and becomes 37.
std::string hexToAnsi16(std::string_view color) {
    const Rgb c = parseHexRgb(color);
    const double luminance = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const int offset = luminance > 100 ? 0 : 60;
    int base = 37;
    // The luminance test has to stay last: pure blue has a luminance of about 29 and would come
    // out as black if that test ran first.
    if (c.r > 180 && c.g < 100 && c.b < 100)
        base = 31;
    else if (c.g > 180 && c.r < 100 && c.b < 100)
        base = 32;
    else if (c.b > 180 && c.r < 100 && c.g < 100)
        base = 34;
    else if (c.r > 150 && c.g > 150 && c.b < 100)
        base = 33;
    else if (c.r > 150 && c.b > 150 && c.g < 100)
        base = 35;
    else if (c.g > 150 && c.b > 150 && c.r < 100)
        base = 36;
    else if (luminance < 50)
        base = 30;
    return "\x1b[" + std::to_string(offset + base) + "m";
}

// Nearest of the six levels 0, 95, 135, 175, 215 and 255 of the 256-colour cube. The first gaps
// are uneven and need their own limits; from 115 on the levels lie 40 apart, so 128 gives 93 / 40
// = 2 and 255 gives 5.
int ansiCubeStep(int v) {
    if (v < 48)
        return 0;
    if (v < 115)
        return 1;
    return std::min((v - 35) / 40, 5);
}

std::string hexToAnsi256(std::string_view color) {
    const Rgb c = parseHexRgb(color);
    const double average = (c.r + c.g + c.b) / 3.0;
    const double spread =
        std::max({std::fabs(c.r - average), std::fabs(c.g - average), std::fabs(c.b - average)});
    long long index;
    // Nearly equal channels go to the 24-step grey ramp, which is finer than the cube's greys.
    // "#71717a" averages 116 with a spread of 6: 116 / 255 * 23 rounds to 10, which gives index
    // 242.
    if (spread < 10) {
        index = 232 + std::clamp(static_cast<long long>(std::round(average / 255 * 23)), 0LL, 23LL);
    } else {
        // The cube starts at 16 with red as the slowest digit in base 6. "#ff8000" has the steps
        // 5, 2 and 0, so its index is 16 + 180 + 12 = 208.
        index = 16 + 36 * ansiCubeStep(c.r) + 6 * ansiCubeStep(c.g) + ansiCubeStep(c.b);
    }
    return "\x1b[38;5;" + std::to_string(index) + "m";
}

std::string hexToTruecolor(std::string_view color) {
    const Rgb c = parseHexRgb(color);
    return "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
}

std::string ansiSequence(std::string_view color, ColorMode mode) {
    switch (mode) {
    case ColorMode::ansi16:
        return hexToAnsi16(color);
    case ColorMode::ansi256:
        return hexToAnsi256(color);
    case ColorMode::truecolor:
        return hexToTruecolor(color);
    // The modes none and html have no escape sequence.
    default:
        return {};
    }
}

std::string htmlSpan(std::string_view text, std::string_view color) {
    // The colour is written into an attribute unescaped, hence the check first. A refused colour
    // loses only the span; the text is escaped either way.
    if (!isHexColor(color))
        return escapeHtml(text);
    return "<span style=\"color:" + std::string(color) + "\">" + escapeHtml(text) + "</span>";
}

} // namespace color_output_cpp

const AsciiTheme& defaultAsciiTheme() {
    // Built once, on the first call, so the returned reference stays valid. The values are
    // positional and must follow the field order of AsciiTheme.
    static const AsciiTheme theme{"#27272a", "#a1a1aa", "#71717a",    "#52525b",
                                  "#71717a", "#a1a1aa", std::nullopt, std::nullopt};
    return theme;
}

ColorMode detectColorMode() {
    if (!isatty(1))
        return ColorMode::none;
    // An unset variable reads as empty, and lower case lets "TrueColor" match. The unsigned char
    // parameter keeps bytes above 127 valid for tolower.
    auto read = [](const char* name) {
        const char* value = std::getenv(name);
        std::string text = value ? value : "";
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    const std::string colorTerm = read("COLORTERM");
    const std::string term = read("TERM");
    // COLORTERM outranks TERM: "truecolor" together with "xterm-256color" gives truecolor.
    if (colorTerm == "truecolor" || colorTerm == "24bit")
        return ColorMode::truecolor;
    if (term.find("256") != std::string::npos)
        return ColorMode::ansi256;
    if (!term.empty() && term != "dumb")
        return ColorMode::ansi16;
    return ColorMode::none;
}

AsciiTheme diagramColorsToAsciiTheme(const DiagramColors& colors) {
    AsciiTheme theme;
    theme.fg = colors.fg;
    // With fg "#000000" and bg "#ffffff" the mixed border is 0.2 * 0 + 0.8 * 255 = 204 in each
    // channel, "#cccccc".
    theme.border = colors.border
                       ? *colors.border
                       : blendHexColors(colors.fg, colors.bg, color_output_cpp::kMixNodeStroke);
    theme.line = colors.line ? *colors.line
                             : blendHexColors(colors.fg, colors.bg, color_output_cpp::kMixLine);
    theme.arrow = colors.accent ? *colors.accent
                                : blendHexColors(colors.fg, colors.bg, color_output_cpp::kMixArrow);
    // Copies of the colours settled above, so these two lines must come after them.
    theme.corner = theme.line;
    theme.junction = theme.border;
    return theme;
}

// The reference points into the theme passed in, which must outlive its use.
const std::string& roleColor(CharRole role, const AsciiTheme& theme) {
    switch (role) {
    case CharRole::text:
        return theme.fg;
    case CharRole::border:
        return theme.border;
    case CharRole::line:
        return theme.line;
    case CharRole::arrow:
        return theme.arrow;
    case CharRole::corner:
        return theme.corner ? *theme.corner : theme.line;
    case CharRole::junction:
        return theme.junction ? *theme.junction : theme.border;
    }
    return theme.fg;
}

std::string getAnsiColor(CharRole role, const AsciiTheme& theme, ColorMode mode) {
    if (mode == ColorMode::none || mode == ColorMode::html)
        return {};
    return color_output_cpp::ansiSequence(roleColor(role, theme), mode);
}

std::string getAnsiReset(ColorMode mode) {
    return mode == ColorMode::none ? "" : "\x1b[0m";
}

std::string colorizeChar(std::string_view ch, std::optional<CharRole> role, const AsciiTheme& theme,
                         ColorMode mode) {
    // The role is tested here because the lines below dereference it. Html text needs escaping
    // even when it gets no colour.
    if (mode == ColorMode::none || ch == " " || !role)
        return mode == ColorMode::html ? escapeHtml(ch) : std::string(ch);
    if (mode == ColorMode::html)
        return color_output_cpp::htmlSpan(ch, roleColor(*role, theme));
    return getAnsiColor(*role, theme, mode) + std::string(ch) + "\x1b[0m";
}

std::string colorizeLine(const std::vector<std::string>& chars,
                         const std::vector<std::optional<CharRole>>& roles, const AsciiTheme& theme,
                         ColorMode mode) {
    std::string out;
    if (mode == ColorMode::none) {
        for (const std::string& ch : chars)
            out += ch;
        return out;
    }
    const bool html = mode == ColorMode::html;
    // Roles may be fewer than characters; the surplus characters are appended uncoloured at the
    // end.
    const std::size_t n = std::min(chars.size(), roles.size());
    std::string run;
    std::optional<CharRole> runRole;
    // Writes the pending run in its role's colour and empties it. An empty run writes nothing, so
    // no bare sequences appear.
    auto flush = [&] {
        if (run.empty())
            return;
        if (!runRole)
            out += html ? escapeHtml(run) : run;
        else if (html)
            out += color_output_cpp::htmlSpan(run, roleColor(*runRole, theme));
        else
            out += getAnsiColor(*runRole, theme, mode) + run + "\x1b[0m";
        run.clear();
    };
    for (std::size_t i = 0; i < n; ++i) {
        // A space ends the run and stands outside any colour: "ab cd" in one role becomes two
        // coloured runs with a plain space between them.
        if (chars[i] == " ") {
            flush();
            out += ' ';
            runRole.reset();
        } else if (roles[i] == runRole) {
            run += chars[i];
        } else {
            flush();
            run = chars[i];
            runRole = roles[i];
        }
    }
    // The last run is still pending here and must go out before the surplus characters, or the
    // order would change.
    flush();
    for (std::size_t i = n; i < chars.size(); ++i)
        out += html ? escapeHtml(chars[i]) : chars[i];
    return out;
}

std::string colorizeText(std::string_view text, std::string_view color, ColorMode mode) {
    switch (mode) {
    case ColorMode::none:
        return std::string(text);
    case ColorMode::html:
        return color_output_cpp::htmlSpan(text, color);
    default:
        return color_output_cpp::ansiSequence(color, mode) + std::string(text) + "\x1b[0m";
    }
}

Rgb parseHexRgb(std::string_view color) {
    std::vector<std::string> chars;
    // "#" is dropped wherever it stands, so the colour may come without it.
    for (std::string& ch : characters(color))
        if (ch != "#")
            chars.push_back(std::move(ch));
    using color_output_cpp::readPair;
    // The CSS short forms #RGB and #RGBA (a terminal shows no alpha).
    if (chars.size() == 3 || chars.size() == 4)
        return {readPair(chars[0], chars[0]), readPair(chars[1], chars[1]),
                readPair(chars[2], chars[2])};
    // Too few characters give black; characters after the sixth, such as an alpha pair, are
    // ignored.
    if (chars.size() < 6)
        return {};
    return {readPair(chars[0], chars[1]), readPair(chars[2], chars[3]),
            readPair(chars[4], chars[5])};
}

std::string blendHexColors(std::string_view first, std::string_view second, double percent) {
    const double t = percent / 100;
    const Rgb a = parseHexRgb(first);
    const Rgb b = parseHexRgb(second);
    // The clamp holds each channel to two hexadecimal digits, even for a percentage outside 0 to
    // 100.
    auto mix = [t](int x, int y) {
        return static_cast<int>(std::clamp(std::round(t * x + (1 - t) * y), 0.0, 255.0));
    };
    // Exactly "#", six digits and the closing null; a wider channel would be cut off.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", mix(a.r, b.r), mix(a.g, b.g),
                  mix(a.b, b.b));
    return buffer;
}

// Works character by character on the input, so "&lt;" becomes "&amp;lt;". Quotes pass through:
// the result suits element content, not attribute values.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace mermaid::text
