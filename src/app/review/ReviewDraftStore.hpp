#pragma once
// Review feedback drafts kept between the moment a comment is written and the reply that confirms
// delivery: across sheet closes, restarts and uncertain submissions. Each draft is kept under the
// session it was written for (the one the review screen resumes with its next comment) and under
// its own identifier (its last saved form, also after a newer draft took the session over).
//
// The app's remembered values cannot list their keys, so the drafts live as one object under the
// store's prefix whose members are the two kinds of keys.
//
// Threads: main thread only.

#include "app/fleet/FleetDefaults.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

class ReviewDraftStore {
public:
    ReviewDraftStore(FleetDefaults& defaults, std::string prefix = "review.feedback.draft")
        : defaults_(defaults), prefix_(std::move(prefix)) {}

    /// The draft being written for that session; nothing when none is kept or it does not read.
    std::optional<ReviewFeedbackDraft> load(const std::string& machine, const std::string& pane,
                                            const std::string& sessionID) const;
    /// Keeps the draft as its session's current one and under its identifier.
    void save(const ReviewFeedbackDraft& draft);
    /// Keeps the draft under its identifier, and as its session's current one only while the
    /// session still holds this draft (a newer draft written meanwhile stays current).
    void update(const ReviewFeedbackDraft& draft);
    /// Forgets every copy of the draft with that identifier.
    void remove(const std::string& id);

    std::string activeKey(const std::string& machine, const std::string& pane,
                          const std::string& sessionID) const;
    std::string idKey(const std::string& id) const;
    /// One key component: the text's bytes in URL-safe Base64 without padding, so no separator
    /// of a machine, pane or session name reaches the key.
    static std::string keyComponent(std::string_view text);

private:
    JSON::Object entries() const;
    void store(JSON::Object entries);
    static std::optional<ReviewFeedbackDraft> read(const JSON& value);

    FleetDefaults& defaults_;
    std::string prefix_;
};

} // namespace tolvan
