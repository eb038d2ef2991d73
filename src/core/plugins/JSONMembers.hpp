#pragma once
// Small readers of record members that the agent extensions share: records are loose JSON, and a
// missing or mistyped member is simply absent.

#include <optional>
#include <string>
#include <string_view>

#include "agentkit/JSON.hpp"

namespace tolvan::JSONMembers {

/// The member `key` of `value`, or a null value when `value` has no such member.
inline const JSON& memberOrNull(const JSON& value, std::string_view key) {
    static const JSON null;
    const JSON* found = value.member(key);
    return found ? *found : null;
}

/// The text of the member `key`, or nothing when it is missing or not text.
inline std::optional<std::string> stringOf(const JSON& value, std::string_view key) {
    if (const auto* text = value.stringMember(key))
        return *text;
    return std::nullopt;
}

} // namespace tolvan::JSONMembers
