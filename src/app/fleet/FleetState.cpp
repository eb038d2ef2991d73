// Question drafts.

#include "app/fleet/Fleet.hpp"

#include "platform/Text.hpp"

#include <algorithm>

namespace tolvan {

// Question drafts ------------------------------------------------------------------------------

QuestionDraftKey Fleet::questionDraftKey(const AttentionEntry& entry) const {
    QuestionDraftKey key;
    key.ref = entry.ref();
    if (MachineState* state = machine(entry.machine))
        key.machineInstanceID = state->instanceID();
    if (std::optional<PanexAgent> found = agent(key.ref))
        key.sessionID = found->sessionID;
    key.identity = entry.item.fingerprint.description();
    if (const auto& pending = entry.item.card.pending)
        if (const auto* questions = std::get_if<PendingQuestion>(&pending->value))
            if (!questions->questions.empty()) {
                const Question& first = questions->questions.front();
                if (first.instanceID)
                    key.identity = *first.instanceID;
                else if (first.id)
                    key.identity = *first.id;
            }
    return key;
}

std::string Fleet::questionDraft(const AttentionEntry& entry) const {
    auto found = questionDrafts_.find(questionDraftKey(entry));
    return found == questionDrafts_.end() ? std::string() : found->second;
}

void Fleet::setQuestionDraft(const std::string& text, const AttentionEntry& entry) {
    QuestionDraftKey key = questionDraftKey(entry);
    if (text.empty())
        questionDrafts_.erase(key);
    else
        questionDrafts_[key] = text;
    notify(FleetProperty::questionDrafts);
}

void Fleet::clearQuestionDraft(const QuestionDraftKey& key, const std::string& sent) {
    auto found = questionDrafts_.find(key);
    const std::string stored = found == questionDrafts_.end() ? std::string() : found->second;
    if (stored != sent || found == questionDrafts_.end())
        return;
    questionDrafts_.erase(found);
    notify(FleetProperty::questionDrafts);
}

} // namespace tolvan
