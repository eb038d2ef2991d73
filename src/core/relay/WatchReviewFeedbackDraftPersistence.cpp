/*
 * Supplies the non-template rules that the header's templates build on: how a draft's key is
 * formed, how stored keys are ordered, and how a receipt or failure message bears on a draft.
 */
#include "core/relay/WatchReviewFeedbackDraftPersistence.hpp"

#include "platform/Base64.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

namespace tolvan {

std::string WatchReviewFeedbackDraftPersistence::key(const std::string& machine,
                                                     const ReviewTarget& target) {
    // Base64 text has no ":", so names containing one can't run together: "a:b" with "c" and "a"
    // with "b:c" give different keys.
    return base64Encode(machine) + ":" + base64Encode(target.pane) + ":" +
           base64Encode(target.sessionID) + ":" + base64Encode(target.agent);
}

bool WatchReviewFeedbackDraftPersistence::shouldClear(
    const std::optional<std::string>& currentDraftID, const std::string& receiptDraftID) {
    return currentDraftID && *currentDraftID == receiptDraftID;
}

bool WatchReviewFeedbackDraftPersistence::shouldUpdate(
    const std::optional<std::string>& currentDraftID, const std::string& receiptDraftID) {
    // Differs from shouldClear only when no draft is current: then a receipt may update but has
    // nothing to clear.
    return !currentDraftID || *currentDraftID == receiptDraftID;
}

std::string WatchReviewFeedbackDraftPersistence::failedState(const std::string& message) {
    return text::caseFold(message).find("unknown") != std::string::npos ? "unknown" : "failed";
}

std::string WatchReviewFeedbackDraftPersistence::newDraftID() {
    return randomUUID();
}

bool WatchReviewFeedbackDraftPersistence::storedKeyBefore(const std::string& a,
                                                          const std::string& b) {
    // Comparing UTF-8 bytes gives the same order as comparing scalars.
    return text::nfc(a) < text::nfc(b);
}

} // namespace tolvan
