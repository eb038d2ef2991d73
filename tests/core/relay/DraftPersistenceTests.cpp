/*
 * Pins how review drafts are keyed, restored, failed and retried, by calling the static rules on a
 * local Draft that holds the fields they work on. One target and its derived key run through the
 * first test; one draft in the "sending" state runs through the second.
 */
#include "core/relay/WatchReviewFeedbackDraftPersistence.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace draft_persistence_tests {

/// The draft's shape as the review area keeps it.
struct Draft {
    std::string id;
    std::string machine;
    ReviewTarget target;
    std::vector<std::string> comments;
    std::vector<std::string> attachments;
    std::optional<std::string> state;
    std::optional<bool> allowsStaleRepositoryContext;
    bool operator==(const Draft&) const = default;
};

using Rules = WatchReviewFeedbackDraftPersistence;

TEST(WatchReviewFeedbackDraftPersistence, KeysAndRestoring) {
    ReviewTarget target{"p:1", "s", "claude"};
    // Each part is base64-encoded before joining with colons, so the colon inside "p:1" cannot be
    // taken for a separator.
    EXPECT_EQ(Rules::key("m", target), "bQ==:cDox:cw==:Y2xhdWRl");
    EXPECT_EQ(Rules::key("", ReviewTarget{"", "", ""}), ":::");
    Draft proper{"proper", "m", target, {}, {}, {}, {}};
    Draft stray{"stray", "m", target, {}, {}, {}, {}};
    std::string properKey = Rules::key("m", target);
    // Both drafts derive the same key. The entry already stored under it wins, although "!" sorts
    // first in the map.
    auto restored =
        Rules::restoring(std::map<std::string, Draft>{{properKey, proper}, {"!", stray}});
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored.at(properKey).id, "proper");
    // With neither stored under the derived key, the smaller stored key decides: "a" beats "b", so
    // stray survives.
    auto neither = Rules::restoring(std::map<std::string, Draft>{{"b", proper}, {"a", stray}});
    EXPECT_EQ(neither.at(properKey).id, "stray");
    EXPECT_TRUE(Rules::restoring(std::map<std::string, Draft>{}).empty());
}

TEST(WatchReviewFeedbackDraftPersistence, ReceiptsFailuresAndRetries) {
    // Without a receipt nothing is cleared, yet an update is still allowed.
    EXPECT_FALSE(Rules::shouldClear(std::nullopt, "a"));
    EXPECT_TRUE(Rules::shouldUpdate(std::nullopt, "a"));
    EXPECT_FALSE(Rules::shouldClear(std::string("A"), "a"));
    EXPECT_TRUE(Rules::shouldClear(std::string("a"), "a"));
    EXPECT_FALSE(Rules::shouldUpdate(std::string("b"), "a"));

    Draft draft{"d1", "m", {"p", "s", "a"}, {"fix this"}, {"shot.png"}, std::string("sending"),
                true};
    EXPECT_EQ(Rules::failedDraft(draft, "Delivery unknown. Check the original conversation before "
                                        "sending new feedback.")
                  .state,
              "unknown");
    // The word is matched in either case, and a message without it means "failed".
    EXPECT_EQ(Rules::failedDraft(draft, "UNKNOWN").state, "unknown");
    EXPECT_EQ(Rules::failedDraft(draft, "").state, "failed");
    auto retry = Rules::retryDraft(draft);
    EXPECT_NE(retry.id, draft.id);
    EXPECT_EQ(retry.comments, draft.comments);
    EXPECT_TRUE(retry.attachments.empty());
    EXPECT_FALSE(retry.state);
    EXPECT_FALSE(retry.allowsStaleRepositoryContext);
}

} // namespace draft_persistence_tests
} // namespace tolvan
