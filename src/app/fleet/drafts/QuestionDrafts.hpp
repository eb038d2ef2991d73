#pragma once
// Question drafts: what the user typed as the answer to a question, kept under the question it
// answers so a draft never carries over to another question, another conversation of the pane or
// a restarted machine. The reply strips write them, answering clears them.

#include "app/fleet/conversations/FleetMessages.hpp"

#include <functional>
#include <map>
#include <string>

namespace tolvan {

class Fleet;

class QuestionDrafts {
public:
    /// `changed` runs after every change (the fleet's notification of its question drafts).
    QuestionDrafts(const Fleet& fleet, std::function<void()> changed)
        : fleet_(fleet), changed_(std::move(changed)) {}
    QuestionDrafts(const QuestionDrafts&) = delete;
    QuestionDrafts& operator=(const QuestionDrafts&) = delete;

    /// What the entry's draft is kept under, from the fleet's machines and agents now.
    QuestionDraftKey key(const AttentionEntry& entry) const;
    /// The entry's draft; empty when there is none.
    std::string draft(const AttentionEntry& entry) const;
    /// Stores the entry's draft (empty text: none).
    void set(const std::string& text, const AttentionEntry& entry);
    /// Drops the draft kept under `key` when it is still the text that was sent.
    void clear(const QuestionDraftKey& key, const std::string& sent);

private:
    const Fleet& fleet_;
    std::function<void()> changed_;
    std::map<QuestionDraftKey, std::string> drafts_;
};

} // namespace tolvan
