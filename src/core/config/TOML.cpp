#include "core/config/TOML.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <fmt/format.h>

namespace tolvan {

TOMLError::TOMLError(std::int64_t line, std::string message)
    : line_(line), message_(std::move(message)),
      description_(fmt::format("config line {}: {}", line, message_)) {}

namespace TOML {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The Unicode space separators besides the ASCII space, as UTF-8.
constexpr std::string_view wideSpaces[] = {
    "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f", "\u3000"};

std::size_t leadingSpace(std::string_view s) {
    if (s.empty())
        return 0;
    if (s[0] == ' ' || s[0] == '\t')
        return 1;
    for (std::string_view w : wideSpaces)
        if (s.starts_with(w))
            return w.size();
    return 0;
}

std::size_t trailingSpace(std::string_view s) {
    if (s.empty())
        return 0;
    if (s.back() == ' ' || s.back() == '\t')
        return 1;
    for (std::string_view w : wideSpaces)
        if (s.ends_with(w))
            return w.size();
    return 0;
}

std::string_view trimQuotes(std::string_view s) {
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    return s;
}

// How keys are read: trimmed of white space, then of any double quotes at either end.
std::string_view trimKey(std::string_view s) {
    return trimQuotes(trimSpace(s));
}

std::vector<std::string> splitDots(std::string_view s) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t dot = s.find('.', start);
        if (dot == npos)
            dot = s.size();
        if (dot > start)
            pieces.emplace_back(s.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

struct QuoteWalk {
    std::size_t comment = npos; // index of the first comment sign outside a string
    bool inString = false;      // whether the walk ended inside a string
};

// One left-to-right pass over a line. Inside a double-quoted string a backslash escapes the
// character after it, so a doubled backslash right before the closing quote still closes the
// string; outside, a quote right after a backslash does not open one.
QuoteWalk walkQuotes(std::string_view s) {
    QuoteWalk walk;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (walk.inString && c == '\\') {
            ++i;
        } else if (c == '"') {
            if (walk.inString || i == 0 || s[i - 1] != '\\')
                walk.inString = !walk.inString;
        } else if (c == '#' && !walk.inString) {
            walk.comment = i;
            return walk;
        }
    }
    return walk;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<double> parseNumber(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != '_')
            digits.push_back(c);
    // strtod would skip leading white space; the number must be the whole text.
    if (digits.empty() || leadingSpace(digits) != 0 || digits[0] == '\n' || digits[0] == '\r' ||
        digits[0] == '\v' || digits[0] == '\f')
        return std::nullopt;
    char* end = nullptr;
    // Always the C locale: a decimal comma in the user's environment must not change the file.
    const double value = strtod_l(digits.c_str(), &end, cLocale());
    if (end != digits.c_str() + digits.size())
        return std::nullopt;
    return value;
}

std::string unescapeBasic(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == '\\' && i + 1 < inner.size()) {
            const char next = inner[i + 1];
            if (next == '"' || next == '\\') {
                out.push_back(next);
                ++i;
                continue;
            }
            if (next == 'n') {
                out.push_back('\n');
                ++i;
                continue;
            }
        }
        out.push_back(c); // an unknown escape keeps its backslash
    }
    return out;
}

std::optional<JSON> parseValueAt(std::string_view text, std::size_t depth) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return JSON(unescapeBasic(text.substr(1, text.size() - 2)));
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        return JSON(std::string(text.substr(1, text.size() - 2)));
    if (text == "true")
        return JSON(true);
    if (text == "false")
        return JSON(false);
    if (!(text.size() >= 2 && text.front() == '[' && text.back() == ']')) {
        if (auto number = parseNumber(text))
            return JSON(*number);
        return std::nullopt;
    }
    if (depth >= maxDepth)
        return std::nullopt;
    JSON::Array items;
    for (const std::string& piece : splitArray(text.substr(1, text.size() - 2))) {
        std::string_view trimmed = trimSpace(piece);
        if (trimmed.empty())
            continue;
        std::optional<JSON> item = parseValueAt(trimmed, depth + 1);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return JSON(std::move(items));
}

// Where a key is written: before " = " on a value line, or as a piece of a table header.
enum class KeyPlace { valueLine, firstHeaderPiece, laterHeaderPiece };

// Whether `form`, written where a key goes, keeps the line readable: no dot or equals sign of
// its own, no comment sign outside a string, no string left open, no header look-alike.
bool keyFormFits(std::string_view form, KeyPlace place) {
    if (form.empty() || form.find_first_of(".\n") != npos)
        return false;
    if (place == KeyPlace::valueLine && form.find('=') != npos)
        return false;
    const QuoteWalk walk = walkQuotes(form);
    if (walk.comment != npos || walk.inString)
        return false;
    // An empty key on a value line would put the value in place of its whole table.
    if (place == KeyPlace::valueLine && trimKey(form).empty())
        return false;
    return place == KeyPlace::laterHeaderPiece || !trimSpace(form).starts_with('[');
}

// Keys are written as they are; only a key that would not read back bare (white space at an
// end, a comment sign, an opening bracket, an odd number of quotes) gets the quotes that make it
// read back. A key no form reads back (a piece of a dotted key that begins or ends with a
// quote) still gets a form that keeps the file readable.
std::string keyText(std::string_view key, KeyPlace place) {
    // Quotes at either end are dropped when the key is read, so they only serve to open and
    // close strings where the key needs them.
    static constexpr std::pair<std::string_view, std::string_view> quotings[] = {
        {"", ""},       {"\"", "\""}, {"", "\""},     {"\"", ""},      {"", "\"\""},
        {"\"", "\"\""}, {"\"\"", ""}, {"\"\"", "\""}, {"\"\"", "\"\""}};
    std::optional<std::string> fallback;
    for (const auto& [prefix, suffix] : quotings) {
        std::string form = std::string(prefix) + std::string(key) + std::string(suffix);
        if (!keyFormFits(form, place))
            continue;
        if (trimKey(form) == key)
            return form;
        if (!fallback)
            fallback = std::move(form);
    }
    if (fallback)
        return *fallback;
    // Nothing fits: drop the characters no key form can carry, so that the file stays readable
    // (a file that no longer parses would cost every other setting at the next load).
    std::string kept = "\"";
    for (char c : key)
        if (std::string_view("\"#.=\n\\").find(c) == npos ||
            (c == '=' && place != KeyPlace::valueLine))
            kept += c;
    if (kept.size() == 1 && place == KeyPlace::valueLine)
        kept += '_';
    kept += '"';
    return kept;
}

void appendValueLines(std::string& out, const TOMLDocument& table) {
    for (const auto& [key, value] : table) {
        if (value.asObject())
            continue;
        out += keyText(key, KeyPlace::valueLine);
        out += " = ";
        out += render(value);
        out += '\n';
    }
}

void appendTable(std::string& out, const TOMLDocument& table, std::vector<std::string>& path) {
    out += "\n[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0)
            out += '.';
        out += keyText(path[i], i == 0 ? KeyPlace::firstHeaderPiece : KeyPlace::laterHeaderPiece);
    }
    out += "]\n";
    appendValueLines(out, table);
    for (const auto& [key, value] : table) {
        const TOMLDocument* inner = value.asObject();
        if (!inner)
            continue;
        path.push_back(key);
        appendTable(out, *inner, path);
        path.pop_back();
    }
}

void setAt(TOMLDocument& document, const std::vector<std::string>& path, std::size_t index,
           JSON value) {
    if (index + 1 == path.size()) {
        document.insert_or_assign(path[index], std::move(value));
        return;
    }
    JSON& slot = document[path[index]];
    if (!slot.asObject())
        slot = JSON(TOMLDocument());
    setAt(*slot.asObject(), path, index + 1, std::move(value));
}

} // namespace

std::string_view trimSpace(std::string_view text) {
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

TOMLDocument parse(std::string_view text) {
    TOMLDocument document;
    std::vector<std::string> tablePath;
    std::int64_t lineNumber = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == npos)
            end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        const std::string_view line = trimSpace(stripComment(raw));
        if (line.empty())
            continue;

        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']' || line.starts_with("[["))
                throw TOMLError(lineNumber, "unsupported table header");
            std::vector<std::string> path;
            for (const std::string& piece : splitDots(line.substr(1, line.size() - 2)))
                path.emplace_back(trimKey(piece));
            if (path.size() > maxDepth)
                throw TOMLError(lineNumber, "tables nest too deeply");
            tablePath = std::move(path);
            continue;
        }

        const std::size_t equals = line.find('=');
        if (equals == npos)
            throw TOMLError(lineNumber, "expected key = value");
        const std::string_view key = trimKey(line.substr(0, equals));
        std::optional<JSON> value = parseValue(trimSpace(line.substr(equals + 1)));
        if (!value)
            throw TOMLError(lineNumber, fmt::format("cannot read value for {}", key));

        std::vector<std::string> path = tablePath;
        for (std::string& piece : splitDots(key))
            path.push_back(std::move(piece));
        if (path.size() > maxDepth)
            throw TOMLError(lineNumber, "tables nest too deeply");
        set(document, path, std::move(*value));
    }
    return document;
}

std::optional<JSON> parseValue(std::string_view text) {
    return parseValueAt(text, 0);
}

std::string_view stripComment(std::string_view line) {
    const QuoteWalk walk = walkQuotes(line);
    return walk.comment == npos ? line : line.substr(0, walk.comment);
}

std::vector<std::string> splitArray(std::string_view inside) {
    std::vector<std::string> pieces;
    std::string current;
    bool inString = false;
    int depth = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (inString && c == '\\' && i + 1 < inside.size()) {
            // An escaped character never ends the string: "a\"b" and "a\\" stay whole.
            current += c;
            current += inside[++i];
            continue;
        }
        if (c == '"') {
            inString = !inString;
        } else if (!inString) {
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == ',' && depth == 0) {
                pieces.push_back(std::move(current));
                current.clear();
                continue;
            }
        }
        current += c;
    }
    pieces.push_back(std::move(current));
    return pieces;
}

void set(TOMLDocument& document, const std::vector<std::string>& path, JSON value) {
    if (path.empty())
        return;
    setAt(document, path, 0, std::move(value));
}

std::string serialize(const TOMLDocument& document) {
    std::string out;
    appendValueLines(out, document);
    std::vector<std::string> path;
    for (const auto& [key, value] : document) {
        const TOMLDocument* table = value.asObject();
        if (!table)
            continue;
        path.assign(1, key);
        appendTable(out, *table, path);
    }
    return out;
}

std::string serializeTable(const TOMLDocument& table, const std::vector<std::string>& path) {
    std::string out;
    std::vector<std::string> copy = path;
    appendTable(out, table, copy);
    return out;
}

std::string render(const JSON& value) {
    switch (value.kind()) {
    case JSON::Kind::boolean:
        return *value.asBool() ? "true" : "false";
    case JSON::Kind::number: {
        const double number = *value.asDouble();
        if (std::trunc(number) == number && std::fabs(number) < 1e15)
            return fmt::format("{}", static_cast<std::int64_t>(number));
        char buffer[64];
        // Shortest text that reads back as the same double; never locale-dependent.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        return std::string(buffer, result.ptr);
    }
    case JSON::Kind::string: {
        const std::string& text = *value.asString();
        std::string out = "\"";
        out.reserve(text.size() + 2);
        for (char c : text) {
            if (c == '\\') {
                out += "\\\\";
            } else if (c == '"') {
                out += "\\\"";
            } else if (c == '\n') {
                out += "\\n";
            } else {
                out += c;
            }
        }
        out += '"';
        return out;
    }
    case JSON::Kind::array: {
        std::string out = "[";
        bool first = true;
        for (const JSON& item : *value.asArray()) {
            if (!first)
                out += ", ";
            first = false;
            out += render(item);
        }
        out += ']';
        return out;
    }
    case JSON::Kind::object:
        return "{}";
    case JSON::Kind::null:
        return "\"\"";
    }
    return "\"\"";
}

} // namespace TOML

} // namespace tolvan
