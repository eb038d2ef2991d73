/*
 * Replaces the CSS var() and color-mix() calls in a finished SVG by literal colours, for viewers
 * that evaluate neither. resolveLiteralColours cuts the document into markup and text, collects
 * custom properties from the root tag and style contents, and then rewrites the markup through one
 * Resolver, leaving visible text as it was. The collecting pass must finish first, since a
 * property may be used before it is defined. The render functions run this on freshly rendered SVG
 * and, unless transparency is asked for, add a painted background.
 */
#include "mermaid/svg/LiteralColours.hpp"

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/SvgEntry.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mermaid {

namespace {

// Takes the place of any reference or mix that cannot be worked out, so the attribute still holds
// a literal colour.
constexpr std::string_view neutral = "#666666";
// Bounds how deeply references may nest, and with it the recursion between resolve and reference.
constexpr int maxDepth = 16;
constexpr std::size_t maxValueLength = 128;

using Table = std::map<std::string, std::string, std::less<>>;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Serves both to find the end of a property name and to tell whether a match begins inside a
// longer name, so the hyphen has to count.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The result is a view into the given text and lives no longer than that text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// The index of the ")" closing the "(" just before `from`, or npos.
std::size_t closingParen(std::string_view text, std::size_t from) {
    // Starts at 1 because the opening parenthesis is already behind. In "var(--a, var(--b))",
    // searched from 4, the inner pair raises the depth to 2 and back, and the result is 17.
    int depth = 1;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

/// The top-level comma of a function's arguments, or npos.
std::size_t topLevelComma(std::string_view text) {
    // Commas inside nested calls are passed over: in "rgb(1,2,3), #fff" only the one after the
    // closing parenthesis counts.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(')
            ++depth;
        else if (text[i] == ')')
            --depth;
        else if (text[i] == ',' && depth == 0)
            return i;
    }
    return std::string_view::npos;
}

// Accepts 3, 4, 6 or 8 digits. In the forms with 4 and 8 the alpha digits must be valid but do not
// enter the result.
std::optional<std::array<double, 3>> readHex(std::string_view text) {
    text = trim(text);
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    text.remove_prefix(1);
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // All digits are checked first, so the arithmetic below never meets the -1 of a bad one.
    for (char c : text)
        if (digit(c) < 0)
            return std::nullopt;
    std::array<double, 3> rgb{};
    if (text.size() == 3 || text.size() == 4) {
        // Multiplying by 17 doubles the digit, as CSS does for short colours: "a" is 10 and gives
        // 170, the same as "aa".
        for (int i = 0; i < 3; ++i)
            rgb[i] = digit(text[i]) * 17;
    } else if (text.size() == 6 || text.size() == 8) {
        for (int i = 0; i < 3; ++i)
            rgb[i] = digit(text[2 * i]) * 16 + digit(text[2 * i + 1]);
    } else {
        return std::nullopt;
    }
    return rgb;
}

// Replaces calls in text using one fixed table of properties. resolve scans text and hands each
// var() to reference, which calls resolve again on the definition or fallback it finds. Results
// are remembered across calls, so one object should serve a whole document; because const calls
// change that memory, threads must not share an object without locking.
class Resolver {
public:
    explicit Resolver(Table table) : table_(std::move(table)) {}

    // Copies text character by character until a call begins, then writes the call's result and
    // continues after its closing parenthesis.
    std::string resolve(std::string_view text, int depth) const {
        std::string out;
        out.reserve(text.size());
        std::size_t i = 0;
        while (i < text.size()) {
            if (startsWith(text, i, "var(")) {
                const std::size_t open = i + 4;
                const std::size_t close = closingParen(text, open);
                // A call that is never closed ends the scan; the append after the loop then copies
                // it and everything behind it unchanged.
                if (close == std::string_view::npos)
                    break;
                out += reference(text.substr(open, close - open), depth);
                i = close + 1;
            } else if (startsWith(text, i, "color-mix(")) {
                const std::size_t open = i + 10;
                const std::size_t close = closingParen(text, open);
                if (close == std::string_view::npos)
                    break;
                // The arguments are resolved before mixing because mixHexColours reads only
                // hexadecimal colours: "in srgb, var(--a) 60%, #fff" must first have its reference
                // replaced.
                const std::string arguments = resolve(text.substr(open, close - open), depth + 1);
                const std::string mixed = mixHexColours(arguments);
                out += mixed.empty() ? std::string(neutral) : mixed;
                i = close + 1;
            } else {
                out.push_back(text[i++]);
            }
        }
        out.append(text.substr(std::min(i, text.size())));
        return out;
    }

private:
    static bool startsWith(std::string_view text, std::size_t at, std::string_view word) {
        if (text.compare(at, word.size(), word) != 0)
            return false;
        // "var(" inside a longer name (a "--my-var(" would be no CSS anyway) is not a call.
        return at == 0 || !isNameChar(text[at - 1]);
    }

    // Tries in turn the remembered result, the definition and the fallback, and ends with the
    // neutral grey. Keys are stored without the leading "--", as readDefinitions writes them.
    std::string reference(std::string_view inner, int depth) const {
        if (depth >= maxDepth)
            return std::string(neutral);
        const std::size_t comma = topLevelComma(inner);
        // Without a comma the position is npos, and substr then takes the whole text as the name.
        const std::string_view name = trim(inner.substr(0, comma));
        if (name.size() > 2 && name.substr(0, 2) == "--") {
            const std::string key(name.substr(2));
            if (const auto done = resolved_.find(key); done != resolved_.end())
                return done->second;
            if (const auto found = table_.find(key); found != table_.end()) {
                // Each definition is resolved once, so definitions that refer to each other many
                // times cost no more than their text; one met again while being resolved is a
                // cycle.
                if (!resolving_.insert(key).second)
                    return std::string(neutral);
                std::string value = resolve(found->second, depth + 1);
                // The name counts as a cycle only while its own definition is being worked out, so
                // it must be released before later uses.
                resolving_.erase(key);
                // A colour is a short text; a value that grows past one (definitions that repeat
                // each other) is no colour, and would multiply the document's size.
                if (value.size() > maxValueLength)
                    value = std::string(neutral);
                return resolved_[key] = std::move(value);
            }
        }
        // The fallback applies only to names without a definition. It starts after the first
        // top-level comma and may contain further commas, as CSS allows: "var(--x, #123456)" gives
        // "#123456" when x is not defined.
        if (comma != std::string_view::npos) {
            const std::string_view fallback = trim(inner.substr(comma + 1));
            if (!fallback.empty())
                return resolve(fallback, depth + 1);
        }
        return std::string(neutral);
    }

    Table table_;
    // Finished values by property name, filled as references are met.
    mutable Table resolved_;
    // Names whose definitions are being resolved at this moment, used to notice cycles.
    mutable std::set<std::string, std::less<>> resolving_;
};

/// Custom property definitions in one declaration list ("--a: #fff; --b: var(--a)").
void readDefinitions(std::string_view text, Table& table) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        // A pair of hyphens inside a longer name, as in "a--b", does not begin a property.
        if (text[i] != '-' || text[i + 1] != '-' || (i > 0 && isNameChar(text[i - 1])))
            continue;
        std::size_t end = i + 2;
        while (end < text.size() && isNameChar(text[end]))
            ++end;
        if (end == i + 2)
            continue;
        std::size_t colon = end;
        while (colon < text.size() && isBlank(text[colon]))
            ++colon;
        // Tells definitions from uses: in "var(--a)" the name is followed by a parenthesis, not a
        // colon, and is passed over.
        if (colon >= text.size() || text[colon] != ':')
            continue;
        std::size_t valueEnd = colon + 1;
        // Separators inside parentheses belong to the value. Outside them a quote also ends it,
        // because in the root tag the list sits within a style attribute.
        int depth = 0;
        while (valueEnd < text.size()) {
            const char c = text[valueEnd];
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            else if (depth <= 0 && (c == ';' || c == '}' || c == '"'))
                break;
            ++valueEnd;
        }
        // A later definition of the same name replaces the earlier one. From "--a: #fff; --b:
        // var(--a)" the table gets a as "#fff" and b as "var(--a)", still unresolved.
        table[std::string(text.substr(i + 2, end - i - 2))] =
            std::string(trim(text.substr(colon + 1, valueEnd - colon - 1)));
        i = valueEnd;
    }
}

// The text is a view into the document, which must outlive the pieces.
struct Piece {
    std::string_view text;
    bool markup; ///< a tag or style content: colours resolve here
};

/// The document cut into markup (tags, style element contents) and text content. The writers
/// escape "<" in text and attribute values, so every "<" opens a tag.
std::vector<Piece> cut(std::string_view svg) {
    // The pieces cover the document without gaps or overlap, so joining them unchanged gives it
    // back exactly.
    std::vector<Piece> pieces;
    std::size_t i = 0;
    bool inStyle = false;
    while (i < svg.size()) {
        if (svg[i] == '<') {
            std::size_t close = svg.find('>', i);
            // A tag that is never closed takes the rest of the document as its piece.
            if (close == std::string_view::npos)
                close = svg.size() - 1;
            const std::string_view tag = svg.substr(i, close - i + 1);
            pieces.push_back({tag, true});
            // A self-closing style element has no content, so the text after it must not be taken
            // for CSS; the character before ">" shows which form it is.
            if (tag.substr(0, 6) == "<style")
                inStyle = tag.size() < 2 || tag[tag.size() - 2] != '/';
            else if (tag.substr(0, 7) == "</style")
                inStyle = false;
            i = close + 1;
        } else {
            const std::size_t next = std::min(svg.find('<', i), svg.size());
            pieces.push_back({svg.substr(i, next - i), inStyle});
            i = next;
        }
    }
    return pieces;
}

} // namespace

// Mixes two hexadecimal colours channel by channel; empty text means the arguments are not of that
// form, and the caller decides what to write instead. "in srgb, #FFFFFF 25%, #000000" gives 255 ×
// 0.25 = 63.75, rounded to 64, hence "#404040".
std::string mixHexColours(std::string_view arguments) {
    arguments = trim(arguments);
    if (arguments.substr(0, 7) != "in srgb")
        return {};
    arguments.remove_prefix(7);
    arguments = trim(arguments);
    if (arguments.empty() || arguments[0] != ',')
        return {};
    arguments.remove_prefix(1);
    const std::size_t comma = topLevelComma(arguments);
    if (comma == std::string_view::npos)
        return {};
    // Each side is a colour with an optional percentage; CSS scales two given shares to a whole
    // and gives a missing one what the other leaves.
    const auto side = [](std::string_view text, std::optional<double>& share) {
        text = trim(text);
        share.reset();
        // A percentage is recognised only as the last word, after a space. For "#fff 60%" the
        // space is at 4, and cutting off both it and the "%" leaves "60".
        if (const std::size_t space = text.rfind(' ');
            space != std::string_view::npos && !text.empty() && text.back() == '%') {
            const std::string_view number = text.substr(space + 1, text.size() - space - 2);
            double value = 0;
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), value);
            // The number must be used up entirely and lie within 0 to 100; otherwise the whole mix
            // is refused.
            if (error != std::errc{} || end != number.data() + number.size() || value < 0 ||
                value > 100)
                return std::optional<std::array<double, 3>>{};
            share = value;
            text = trim(text.substr(0, space));
        }
        return readHex(text);
    };
    std::optional<double> firstShare, secondShare;
    const auto a = side(arguments.substr(0, comma), firstShare);
    const auto b = side(arguments.substr(comma + 1), secondShare);
    if (!a || !b)
        return {};
    double share = 50;
    if (firstShare && secondShare) {
        // Two zero shares leave nothing to scale, and the division below would be by zero.
        if (*firstShare + *secondShare <= 0)
            return {};
        // Scales the pair to a whole: 30% and 10% give the first colour 75. If only the second has
        // a share, say 20%, the first gets 80.
        share = *firstShare * 100 / (*firstShare + *secondShare);
    } else if (firstShare) {
        share = *firstShare;
    } else if (secondShare) {
        share = 100 - *secondShare;
    }
    const double p = share / 100;
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<int>(std::lround((*a)[i] * p + (*b)[i] * (1 - p)));
    // Holds "#", six digits and the terminating zero.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", rgb[0] & 0xFF, rgb[1] & 0xFF,
                  rgb[2] & 0xFF);
    return buffer;
}

std::string resolveLiteralColours(std::string_view svg) {
    const std::vector<Piece> pieces = cut(svg);
    Table table;
    bool seenRoot = false;
    for (const Piece& piece : pieces) {
        if (!piece.markup)
            continue;
        const bool isTag = !piece.text.empty() && piece.text[0] == '<';
        // Only the first svg tag counts as the root; definitions on nested ones are not read.
        if (isTag && piece.text.substr(0, 4) == "<svg" && !seenRoot) {
            seenRoot = true;
            readDefinitions(piece.text, table);
        } else if (!isTag) {
            readDefinitions(piece.text, table);
        }
    }
    // A document that defines no custom property is not one of ours, or was resolved already:
    // what it says is left exactly as written, its mixes and references included.
    if (table.empty())
        return std::string(svg);
    const Resolver resolver(std::move(table));
    std::string out;
    out.reserve(svg.size());
    for (const Piece& piece : pieces)
        out += piece.markup ? resolver.resolve(piece.text, 0) : std::string(piece.text);
    return out;
}

// Copies the colours into render options and lets the other overload do the work. Since
// transparency is set to false, a background may be painted here.
std::string renderLiteralColourSVG(std::string_view text, const DiagramColors& colors,
                                   const ParseLimits& limits, const LayoutControl& control) {
    RenderOptions options;
    options.bg = colors.bg;
    options.fg = colors.fg;
    options.line = colors.line;
    options.accent = colors.accent;
    options.muted = colors.muted;
    options.surface = colors.surface;
    options.border = colors.border;
    options.transparent = false;
    return renderLiteralColourSVG(text, options, limits, control);
}

std::string renderLiteralColourSVG(std::string_view text, const RenderOptions& options,
                                   const ParseLimits& limits, const LayoutControl& control) {
    std::string svg = resolveLiteralColours(renderMermaidSVG(text, options, limits, control));
    // Transparency that was not set counts as opaque.
    if (options.transparent.value_or(false))
        return svg;
    // The opening element's CSS background is not painted by viewers that read no CSS (librsvg
    // leaves it transparent, so a dark theme's light text lands on white): the background is
    // also the first thing drawn.
    const std::string bg = diagramColors(options).bg;
    // If no root is found, npos is carried over into rootEnd, so a single test covers both
    // searches.
    const std::size_t root = svg.find("<svg");
    const std::size_t rootEnd = root == std::string::npos ? root : svg.find('>', root);
    // The colour goes into the attribute unescaped, so it must first pass as hexadecimal colour
    // syntax. Inserting right after the root tag makes the rectangle the first child, beneath
    // everything else.
    if (rootEnd != std::string::npos && bg.starts_with("#") && isColorSyntax(bg))
        svg.insert(rootEnd + 1, "\n<rect class=\"background\" x=\"0\" y=\"0\" width=\"100%\" "
                                "height=\"100%\" fill=\"" +
                                    bg + "\" stroke=\"none\" />");
    return svg;
}

} // namespace mermaid
