/*
 * Words the history of an event's questions according to which keys are still active.
 * `stillAsking` looks up each question's `key` in that set, and its answer switches both outputs:
 * while it holds, `summary` gives a count and `items` is empty; afterwards `summary` is a fixed
 * text and `items` lists the questions.
 */
#include "app/conversation/contents/QuestionHistory.hpp"

namespace tolvan::QuestionHistory {

std::optional<std::string> key(const Question& question) {
    return question.instanceID ? question.instanceID : question.id;
}

bool stillAsking(const RecordEvent& event, const std::set<std::string>& active) {
    if (!event.questions)
        return false;
    // One active question keeps the whole event asking; a question without a key never matches.
    for (const Question& question : *event.questions)
        if (const auto k = key(question); k && active.contains(*k))
            return true;
    return false;
}

std::string summary(const RecordEvent& event, const std::set<std::string>& active) {
    if (!stillAsking(event, active))
        return "Follow-up questions asked";
    // Reached only when `stillAsking` found a question, so `questions` is set and the count is at
    // least 1.
    const std::size_t count = event.questions->size();
    return "Asked " + std::to_string(count) + " follow-up question" + (count == 1 ? "" : "s");
}

std::vector<Item> items(const RecordEvent& event, const std::set<std::string>& active) {
    std::vector<Item> out;
    if (!event.questions || stillAsking(event, active))
        return out;
    std::size_t index = 0;
    for (const Question& question : *event.questions) {
        Item item;
        item.text = std::to_string(index + 1) + ". " + question.text;
        for (const QuestionOption& option : question.options)
            item.options.push_back("\u2022 " + option.label);
        const auto k = key(question);
        // The fallback counts from zero while the text counts from one: a first question without a
        // key reads "1. " and gets "question-history-0".
        item.identifier = "question-history-" + (k ? *k : std::to_string(index));
        out.push_back(std::move(item));
        ++index;
    }
    return out;
}

} // namespace tolvan::QuestionHistory
