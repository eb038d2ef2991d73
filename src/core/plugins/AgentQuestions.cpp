/*
 * Builds question records from loose JSON, replacing what is absent with an empty text, an absent
 * optional or false instead of rejecting the input.
 */
#include "core/plugins/AgentQuestions.hpp"
#include "core/plugins/JSONMembers.hpp"

namespace tolvan::AgentQuestions {

namespace {

using JSONMembers::stringOf;

} // namespace

std::vector<Question> parse(const JSON& input) {
    std::vector<Question> questions;
    const JSON::Array* list = input.arrayMember("questions");
    if (!list)
        return questions;
    // No element is skipped, so a question's index in the result is its index in the input array.
    // Without an "options" array, the question simply has no options.
    for (const JSON& element : *list) {
        Question question;
        question.id = stringOf(element, "id");
        question.header = stringOf(element, "header");
        question.text = stringOf(element, "question").value_or("");
        if (const JSON::Array* options = element.arrayMember("options")) {
            for (const JSON& option : *options) {
                question.options.push_back(QuestionOption{stringOf(option, "label").value_or(""),
                                                          stringOf(option, "description")});
            }
        }
        question.multiSelect = element.boolMember("multiSelect").value_or(false);
        questions.push_back(std::move(question));
    }
    return questions;
}

} // namespace tolvan::AgentQuestions
