#pragma once
// How a failed multiplexer request reads to the user, and how a typed answer is read back.
// The daemon reports an error of the multiplexer itself as "panex <code>: <message>"; the user
// sees the message, and the code still decides what the failure means.

#include "agentkit/JSON.hpp"
#include "app/fleet/machines/FleetCall.hpp"
#include "core/panex/PanexJSONBridge.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvan {

inline constexpr const char* kAnswerUnreadable = "panex's answer could not be read";

/// The multiplexer's own code inside "panex <code>: <text>": a non-empty run of letters (of any
/// script) and underscores; nothing when the text has no such form.
std::optional<std::string> panexErrorCode(std::string_view text);
/// The text after "panex <code>: " when the text has that form, else the text unchanged.
std::string panexErrorText(std::string_view text);
/// What a failure shows: its description (its code when the description is empty), read as
/// above.
std::string failureText(const PanexCallFailure& failure);

/// A call's result decoded as the multiplexer type `T`, or the text to show.
template <typename T> std::variant<T, std::string> answerAs(const CallResult& result) {
    if (const auto* failure = callFailure(result))
        return failureText(*failure);
    try {
        return decodedAs<T>(std::get<JSON>(result));
    } catch (const std::exception&) {
        return std::string(kAnswerUnreadable);
    }
}

} // namespace tolvan
