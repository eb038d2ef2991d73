#pragma once
// Rules for keeping review feedback drafts in a map from a text key to a draft: the key of a
// draft, re-keying a stored map, whether a receipt clears or updates the draft being edited, and
// the drafts to keep after a failed submission and for a retry. The draft type is the review
// area's; any type with `id`, `machine`, `target`, `comments`, `attachments`, `state` and
// `allowsStaleRepositoryContext` members works.

#include "core/commands/ReviewTarget.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct WatchReviewFeedbackDraftPersistence {
    /// The Base64 of machine, pane, session and agent, joined by ":" (always three of them).
    static std::string key(const std::string& machine, const ReviewTarget& target);
    static bool shouldClear(const std::optional<std::string>& currentDraftID,
                            const std::string& receiptDraftID);
    static bool shouldUpdate(const std::optional<std::string>& currentDraftID,
                             const std::string& receiptDraftID);
    /// "unknown" when the message mentions unknown in any letter case, else "failed".
    static std::string failedState(const std::string& message);
    /// A fresh draft identifier.
    static std::string newDraftID();
    /// True when `a` sorts before `b` by Unicode scalars after canonical normalisation.
    static bool storedKeyBefore(const std::string& a, const std::string& b);

    /// Every draft under its own key; of several with one key, the one stored under exactly that
    /// key, else the one with the smallest stored key.
    template <typename Draft>
    static std::map<std::string, Draft> restoring(const std::map<std::string, Draft>& stored) {
        std::vector<const std::pair<const std::string, Draft>*> pairs;
        for (const auto& entry : stored)
            pairs.push_back(&entry);
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto* a, const auto* b) {
            return storedKeyBefore(a->first, b->first);
        });
        std::map<std::string, Draft> out;
        for (const auto* entry : pairs) {
            std::string k = key(entry->second.machine, entry->second.target);
            auto found = out.find(k);
            if (found == out.end())
                out.emplace(k, entry->second);
            else if (entry->first == k)
                found->second = entry->second;
        }
        return out;
    }

    template <typename Draft> static Draft failedDraft(Draft draft, const std::string& message) {
        draft.state = failedState(message);
        return draft;
    }

    /// A new draft with the same machine, target and comments, nothing else.
    template <typename Draft> static Draft retryDraft(const Draft& draft) {
        Draft out;
        out.id = newDraftID();
        out.machine = draft.machine;
        out.target = draft.target;
        out.comments = draft.comments;
        out.attachments = {};
        out.state.reset();
        out.allowsStaleRepositoryContext.reset();
        return out;
    }
};

} // namespace tolvan
