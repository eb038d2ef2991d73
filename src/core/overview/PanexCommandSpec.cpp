#include "core/overview/PanexCommandSpec.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/overview/PanexCatalog.hpp"

namespace tolvan {
namespace {

const std::string* selected(const PanexSelection& selection, PanexField::Fill fill) {
    const std::optional<std::string>* value = nullptr;
    switch (fill) {
    case PanexField::Fill::pane:
        value = &selection.pane;
        break;
    case PanexField::Fill::tab:
        value = &selection.tab;
        break;
    case PanexField::Fill::space:
        value = &selection.space;
        break;
    case PanexField::Fill::cwd:
        value = &selection.cwd;
        break;
    }
    return value && *value && !(*value)->empty() ? &**value : nullptr;
}

std::optional<std::int64_t> waitFor(const std::string& method) {
    const auto known = panex::panexMethodFromRawValue(method);
    if (!known)
        return std::nullopt;
    const auto& waits = PanexCatalog::waitingMethods();
    const auto found = waits.find(*known);
    if (found == waits.end())
        return std::nullopt;
    return found->second;
}

// A default as the form shows it; nothing for a default of another kind.
std::optional<std::string> defaultText(const JSON& value) {
    if (const auto flag = value.asBool())
        return *flag ? "true" : "false";
    if (const auto number = value.asDouble()) {
        // Whole numbers read as integers ("5", not "5.0"); 2^63 itself is out of range.
        if (std::isfinite(*number) && std::trunc(*number) == *number && *number >= -0x1p63 &&
            *number < 0x1p63)
            return fmt::format("{}", static_cast<std::int64_t>(*number));
        return fmt::format("{}", *number);
    }
    if (const auto* text = value.asString())
        return *text;
    return std::nullopt;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text, bool (*drop)(char)) {
    while (!text.empty() && drop(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && drop(text.back()))
        text.remove_suffix(1);
    return text;
}

// A leading "+" is accepted as people write it; from_chars takes only "-".
std::string_view unsigned_(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    text = unsigned_(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Numbers that JSON cannot carry (infinities, NaN) are refused like any other non-number.
std::optional<double> readNumber(std::string_view text) {
    text = unsigned_(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

JSON listOf(std::string_view text) {
    JSON::Array out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto piece =
            trimmed(text.substr(start, end - start), [](char c) { return c == ' ' || c == '\t'; });
        if (!piece.empty())
            out.emplace_back(piece);
        start = end + 1;
    }
    return out;
}

struct Converter {
    const PanexField& field;
    std::string_view text;

    [[noreturn]] void fail(std::string_view ending) const {
        throw PanexCommandProblem(field.label() + std::string(ending));
    }
    JSON operator()(const PanexField::Choice& choice) const {
        for (const auto& value : choice.values)
            if (value == text)
                return value;
        std::string allowed;
        for (std::size_t i = 0; i < choice.values.size(); ++i)
            allowed += (i ? ", " : "") + choice.values[i];
        fail(" is one of " + allowed);
    }
    JSON operator()(const PanexField::Json&) const {
        auto value = JSON::parse(text, std::nothrow);
        if (!value)
            fail(" is not valid JSON");
        return std::move(*value);
    }
    JSON operator()(const PanexField::Text&) const { return text; }
    JSON operator()(const PanexField::Integer&) const {
        const auto value = readInteger(text);
        if (!value)
            fail(" is a whole number");
        return *value;
    }
    JSON operator()(const PanexField::Number&) const {
        const auto value = readNumber(text);
        if (!value)
            fail(" is a number");
        return *value;
    }
    JSON operator()(const PanexField::Toggle&) const { return text == "true"; }
    JSON operator()(const PanexField::List&) const { return listOf(text); }
};

} // namespace

std::string PanexField::label() const {
    std::string out = name;
    for (char& c : out)
        if (c == '_')
            c = ' ';
    return out;
}

std::map<std::string, std::string>
PanexCommandSpec::startingValues(const PanexSelection& selection) const {
    // At most one optional field takes the selection: the most specific one, so an optional
    // pane, tab and space are not all filled when a pane is selected.
    const PanexField* chosen = nullptr;
    for (const auto& field : fields)
        if (!field.required && field.fill && selected(selection, *field.fill) &&
            (!chosen || *field.fill < *chosen->fill))
            chosen = &field;

    std::map<std::string, std::string> out;
    const auto wait = waitFor(method);
    for (const auto& field : fields) {
        if (field.fill && (field.required || &field == chosen))
            if (const std::string* value = selected(selection, *field.fill)) {
                out[field.name] = *value;
                continue;
            }
        if (const auto* json = std::get_if<PanexField::Json>(&field.kind); json && field.required) {
            out[field.name] = PanexCatalog::filling(json->templateText, selection);
            continue;
        }
        if (field.name == "timeout_ms" && wait) {
            out[field.name] = std::to_string(*wait);
            continue;
        }
        if (field.defaultValue)
            if (auto text = defaultText(*field.defaultValue)) {
                out[field.name] = std::move(*text);
                continue;
            }
        if (std::holds_alternative<PanexField::Toggle>(field.kind))
            out[field.name] = "false";
    }
    return out;
}

JSON::Object PanexCommandSpec::params(const std::map<std::string, std::string>& values) const {
    JSON::Object out;
    for (const auto& field : fields) {
        const auto entered = values.find(field.name);
        const std::string_view text =
            entered == values.end() ? std::string_view() : trimmed(entered->second, isSpace);
        if (text.empty()) {
            if (field.required)
                throw PanexCommandProblem(field.label() + " is needed");
            continue;
        }
        JSON value = std::visit(Converter{field, text}, field.kind);
        if (!field.required) {
            if (field.defaultValue && value == *field.defaultValue)
                continue;
            if (!field.defaultValue && std::holds_alternative<PanexField::Toggle>(field.kind) &&
                value == JSON(false))
                continue;
        }
        out.insert_or_assign(field.name, std::move(value));
    }
    if (const auto wait = waitFor(method); wait && !out.contains("timeout_ms"))
        for (const auto& field : fields)
            if (field.name == "timeout_ms") {
                out.insert_or_assign("timeout_ms", *wait);
                break;
            }
    return out;
}

} // namespace tolvan
