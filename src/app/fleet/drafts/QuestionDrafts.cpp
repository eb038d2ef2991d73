/*
 * Keeps half-typed answers in a map whose key is worked out afresh from the fleet on each read and
 * write, so once the session or machine instance changes, the old text is simply no longer found.
 * draft() and set() take the queue entry and go through key(). clear() takes a finished key and
 * the sent text instead, so it does not depend on what the entry resolves to by then.
 */
#include "app/fleet/drafts/QuestionDrafts.hpp"

#include "app/fleet/Fleet.hpp"

namespace tolvan {

QuestionDraftKey QuestionDrafts::key(const AttentionEntry& entry) const {
    QuestionDraftKey key;
    key.ref = entry.ref();
    if (MachineState* state = fleet_.machine(entry.machine))
        key.machineInstanceID = state->instanceID();
    if (std::optional<PanexAgent> found = fleet_.agent(key.ref))
        key.sessionID = found->sessionID;
    key.identity = entry.item.fingerprint.description();
    // The first question's instanceID wins over its id, and either replaces the fingerprint.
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

std::string QuestionDrafts::draft(const AttentionEntry& entry) const {
    auto found = drafts_.find(key(entry));
    return found == drafts_.end() ? std::string() : found->second;
}

void QuestionDrafts::set(const std::string& text, const AttentionEntry& entry) {
    QuestionDraftKey kept = key(entry);
    if (text.empty())
        drafts_.erase(kept);
    else
        drafts_[kept] = text;
    changed_();
}

void QuestionDrafts::clear(const QuestionDraftKey& key, const std::string& sent) {
    auto found = drafts_.find(key);
    const std::string stored = found == drafts_.end() ? std::string() : found->second;
    if (stored != sent || found == drafts_.end())
        return;
    drafts_.erase(found);
    changed_();
}

} // namespace tolvan
