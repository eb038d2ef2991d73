#pragma once
// What an agent waits for when it stops for the user: questions with options, a plan to approve,
// or a permission to run a tool. The attention engine identifies an asking by identityText(), so
// an answer to an old question is recognised as stale.

#include "agentkit/JSON.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvan {

/// How far an answer picked from an agent's menu reaches: this once, or the rest of the session.
enum class MenuSelectionScope { defaultScope, session };

/// "default" or "session".
std::string_view menuSelectionScopeText(MenuSelectionScope scope);
/// Reads "default" or "session"; throws JSONError for any other text.
MenuSelectionScope decodeMenuSelectionScope(const JSON& value);

/// One choice of a question as the agent shows it.
struct QuestionOption {
    std::string label;
    std::optional<std::string> detail;

    bool operator==(const QuestionOption&) const = default;
    JSON encode() const;
    /// Throws JSONError when "label" is missing or a member has the wrong type.
    static QuestionOption decode(const JSON& json);
};

/// One question of an agent.
struct Question {
    std::optional<std::string> id;
    std::optional<std::string> instanceID;
    std::optional<std::string> header;
    std::string text;
    std::vector<QuestionOption> options;
    bool multiSelect = false;
    std::optional<std::vector<MenuSelectionScope>> selectionScopes;
    std::optional<bool> answerIndependently;

    bool operator==(const Question&) const = default;
    JSON encode() const;
    /// Throws JSONError when "text", "options" or "multiSelect" is missing or a member is
    /// ill-typed (a selection scope other than "default" or "session" included).
    static Question decode(const JSON& json);
};

/// The agent asks these questions, in order.
struct PendingQuestion {
    std::vector<Question> questions;
    /// How many questions of the agent's form stand answered before these (the part of a form
    /// still to be answered), so that the one asked now can be told as the second of two.
    std::size_t answered = 0;
    bool operator==(const PendingQuestion&) const = default;
};
/// The agent presents this plan (usually Markdown) for approval.
struct PendingPlan {
    std::string plan;
    bool operator==(const PendingPlan&) const = default;
};
/// The agent asks to run `tool`; `detail` says in one line what it would do.
struct PendingPermission {
    std::string tool;
    std::string detail;
    bool operator==(const PendingPermission&) const = default;
};

/// What a transcript waits for.
struct Pending {
    std::variant<PendingQuestion, PendingPlan, PendingPermission> value;

    bool operator==(const Pending&) const = default;

    /// One line about what is pending.
    std::string summary() const;
    /// A text equal for equal askings and different whenever what is asked changes.
    std::string identityText() const;

    /// {"question":{"_0":[...]}}, {"plan":{"_0":"..."}} or {"permission":{"tool":..,"detail":..}}.
    JSON encode() const;
    /// Throws JSONError("Invalid number of keys found, expected one.") unless exactly one of
    /// the case members is present, or the decoder's error for an ill-formed payload.
    static Pending decode(const JSON& json);
};

/// The first line of a text with every "#" removed and spaces and tabs trimmed.
std::string firstLine(std::string_view text);

} // namespace tolvan
