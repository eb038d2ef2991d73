#pragma once
// Reading a one-shot method's parameters: a value of the wrong kind counts as absent, and an
// absent required one is refused with the name the method gives it.

#include "agentkit/JSON.hpp"
#include "core/editor/DaemonError.hpp"
#include "platform/Base64.hpp"
#include "platform/Numbers.hpp"

#include <cmath>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::DaemonParams {

/// The string member, else DaemonError::missing(`name`).
inline std::string required(const JSON& params, std::string_view key, std::string_view name) {
    const auto* value = params.stringMember(key);
    if (value == nullptr)
        throw DaemonError::missing(std::string(name));
    return *value;
}
inline std::string required(const JSON& params, std::string_view key) {
    return required(params, key, key);
}

/// The whole-number member, else DaemonError::missing(`name`); a number with a fraction is
/// refused as invalid, and a whole number beyond 64 bits is clamped (so a huge size meets the
/// size limit's own refusal).
inline std::int64_t integer(const JSON& params, std::string_view key, std::string_view name) {
    const JSON* value = params.member(key);
    std::optional<double> number = value ? value->asDouble() : std::nullopt;
    if (!number)
        throw DaemonError::missing(std::string(name));
    if (!std::isfinite(*number) || std::trunc(*number) != *number)
        throw DaemonError::invalid(std::string(key), "not a whole number");
    return clampToInteger<std::int64_t>(*number);
}

/// The whole-number member (see integer); nothing when absent or null. A member of another kind
/// is refused as invalid, as a fraction is: read as absent, "3" would silently mean the default.
inline std::optional<std::int64_t> optionalInteger(const JSON& params, std::string_view key) {
    const JSON* value = params.member(key);
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->asDouble())
        throw DaemonError::invalid(std::string(key), "not a whole number");
    return integer(params, key, key);
}

/// The string member when it is one.
inline std::optional<std::string> optional(const JSON& params, std::string_view key) {
    const auto* value = params.stringMember(key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

/// The bytes of a Base64 string member; text that does not decode counts as absent and is
/// refused with `name`.
inline std::string bytes(const JSON& params, std::string_view key, std::string_view name) {
    const auto* value = params.stringMember(key);
    std::optional<std::string> decoded = value ? base64Decode(*value) : std::nullopt;
    if (!decoded)
        throw DaemonError::missing(std::string(name));
    return std::move(*decoded);
}

} // namespace tolvan::DaemonParams
