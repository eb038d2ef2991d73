#pragma once
// Reading a one-shot method's parameters: a value of the wrong kind counts as absent, and an
// absent required one is refused with the name the method gives it.

#include "agentkit/JSON.hpp"
#include "core/daemon/DaemonError.hpp"
#include "platform/Base64.hpp"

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
