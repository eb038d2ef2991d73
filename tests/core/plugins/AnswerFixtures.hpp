#pragma once
// The questions and answer contexts the plugin tests build over and over.

#include "agentkit/Pending.hpp"
#include "core/plugins/AgentAnswerPlugin.hpp"

#include <optional>
#include <string>

namespace tolvan::testing {

/// A question with only its text set.
inline Question q(std::string text) {
    Question question;
    question.text = std::move(text);
    return question;
}

/// An answer choosing `choice`, with free `text` when given.
inline AgentAnswerContext choose(std::string choice,
                                 std::optional<std::string> text = std::nullopt) {
    AgentAnswerContext context;
    context.choice = std::move(choice);
    context.text = std::move(text);
    return context;
}

} // namespace tolvan::testing
