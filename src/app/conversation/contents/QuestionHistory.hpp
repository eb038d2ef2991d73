#pragma once
// The record of follow-up questions an agent asked: while the pane still asks them they are
// answered in the reply strip, so the history says only how many were asked; once they are no
// longer asked it lists each question with its options. Which are still asked is the set of
// keys (instance identifier, else identifier) of the pane's attention entries' questions.

#include "agentkit/RecordEvent.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan::QuestionHistory {

/// A question's key: its instance identifier, else its identifier; none with neither.
std::optional<std::string> key(const Question& question);

/// Whether any of the event's questions is still asked.
bool stillAsking(const RecordEvent& event, const std::set<std::string>& active);

/// "Asked 3 follow-up questions" while still asking, else "Follow-up questions asked".
std::string summary(const RecordEvent& event, const std::set<std::string>& active);

struct Item {
    /// "1. " and the question's text.
    std::string text;
    /// "• " and each option's label.
    std::vector<std::string> options;
    /// "question-history-" and the instance identifier, else the identifier, else the index.
    std::string identifier;
};
/// The questions listed under the summary: none while still asking.
std::vector<Item> items(const RecordEvent& event, const std::set<std::string>& active);

} // namespace tolvan::QuestionHistory
