#pragma once
// Delivering an answer to an agent that shows, or may soon show, a numbered menu: the option's
// number is typed, and Enter follows only when the same question and option still show after
// the number was typed; free text goes where the menu takes it; without a menu the answer is
// sent as an ordinary prompt. The generic answerer for every agent without an answer plugin.

#include "core/plugins/AgentAnswerPlugin.hpp"
#include "core/plugins/AgentMenuReading.hpp"

#include <optional>
#include <string>

namespace tolvan::AgentMenuAnswer {

/// Delivers the answer on the given screen (the caller's fresh reading) or, without one, on a
/// reading of the pane (a collapsed question opened first). Refusals come back as `rejected`;
/// the transport's errors are thrown.
AgentAnswerSubmission submit(const AgentAnswerContext& context, AgentAnswerTransport& transport,
                             const std::optional<std::string>& screen);
/// Types the option's number and confirms it with Enter when the question, its counter and the
/// option are unchanged on a fresh reading. Throws what the transport throws while typing.
void select(const AgentMenuOption& option, const std::string& screen,
            AgentAnswerTransport& transport);
/// The screen on which a question menu is open: the given one, or a fresh reading after the keys
/// that open a collapsed question. Throws what the transport throws.
std::string activeQuestionScreen(const std::string& screen, AgentAnswerTransport& transport);

} // namespace tolvan::AgentMenuAnswer
