#pragma once
// Answering the questions Codex queues while it works. Codex lists them under "Queued follow-up
// inputs" and lets the user open a small editor, step between them ("2 of 3"), pick an option
// or type into the answer field, and skip; an answer shows up in the conversation as
// "> question answer" and the queue shrinks by one.

#include "core/plugins/AgentAnswerPlugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan::CodexAsyncQuestionAnswer {

/// The editor is open: the heading and the skip hint are both on screen.
bool isEditor(std::string_view screen);
/// The text after the last heading (the whole screen without one).
std::string editor(std::string_view screen);
/// (current, total) of the open editor; (1, 1) when it shows no position; nothing when closed.
std::optional<std::pair<std::int64_t, std::int64_t>> position(std::string_view screen);
/// Opens the editor, moves to the question and answers it, then waits for Codex's echo.
/// Refusals are rejected submissions; transport errors pass through.
AgentAnswerSubmission answer(const AgentAnswerContext& context, const std::string& screen,
                             AgentAnswerTransport& transport);

} // namespace tolvan::CodexAsyncQuestionAnswer
