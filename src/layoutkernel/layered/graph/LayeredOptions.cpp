/*
 * Readers that look up the stored value by option id, convert it, and fall back to the option's
 * default when it has the wrong kind. So a stored text under a numeric option acts like an unset
 * option, whereas an unknown enumeration name is refused through throwUnknownCase.
 */
#include "layoutkernel/layered/graph/LayeredOptions.hpp"

#include "layoutkernel/core/DAVError.hpp"
#include "platform/Numbers.hpp"

#include <cmath>

namespace layout {

namespace {
// A double counts only if finite and without fraction: 3.0 gives 3, 2.5 gives nothing.
std::optional<std::int64_t> wholeNumber(const Value& value) {
    if (auto i = value.as<std::int64_t>())
        return i;
    if (auto d = value.as<double>())
        if (std::isfinite(*d) && std::trunc(*d) == *d)
            return tolvan::clampToInteger<std::int64_t>(*d);
    return std::nullopt;
}
} // namespace

std::optional<std::int64_t> readInt(const IPropertyHolder& holder, const IProperty& option) {
    if (const Value* stored = holder.find(option.id()))
        if (auto n = wholeNumber(*stored))
            return n;
    return wholeNumber(option.defaultValue());
}

std::optional<double> readDouble(const IPropertyHolder& holder, const IProperty& option) {
    auto number = [](const Value& v) -> std::optional<double> {
        if (auto d = v.as<double>())
            return d;
        if (auto i = v.as<std::int64_t>())
            return static_cast<double>(*i);
        return std::nullopt;
    };
    if (const Value* stored = holder.find(option.id()))
        if (auto n = number(*stored))
            return n;
    return number(option.defaultValue());
}

// Touches only a to z, so the result does not depend on the locale.
std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void throwUnknownCase(const IProperty& option, const std::string& text) {
    throw DAVError::runtimeError("The value \"" + text + "\" of the option " + option.idText() +
                                 " names no known case.");
}

} // namespace layout
