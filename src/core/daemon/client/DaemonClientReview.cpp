// The client side of repository review: four one-shot calls with fixed deadlines whose results
// decode into the review values.

#include "core/daemon/client/DaemonClient.hpp"

#include "core/review/RepositoryReview.hpp"

namespace tolvan {

// Without a base the key is left out entirely, not sent as null. The 30 seconds include opening
// the channel.
RepositoryReviewSnapshot DaemonClient::repositoryReview(const std::string& pane,
                                                        RepositoryReviewScope scope,
                                                        const std::optional<std::string>& base) {
    JSON::Object params{{"pane", pane}, {"scope", rawValue(scope)}};
    if (base)
        params.insert_or_assign("base", *base);
    return RepositoryReviewSnapshot::decode(call("review.snapshot", params, 30));
}

// Fetches one page per call and keeps nothing in between, so the caller names the pane, snapshot
// and file again for each further offset.
RepositoryReviewPage DaemonClient::repositoryReviewFile(const std::string& pane,
                                                        const std::string& snapshotID,
                                                        const std::string& fileID,
                                                        std::int64_t offset) {
    // No page size: the daemon's own applies.
    return RepositoryReviewPage::decode(
        call("review.file",
             JSON::Object{
                 {"pane", pane}, {"snapshot", snapshotID}, {"file", fileID}, {"offset", offset}},
             30));
}

// "refresh" is sent even when false, so the daemon gets an explicit choice each time.
RepositoryPRSummary DaemonClient::repositoryReviewPR(const std::string& pane,
                                                     const std::string& snapshotID, bool refresh) {
    return RepositoryPRSummary::decode(
        call("review.pr",
             JSON::Object{{"pane", pane}, {"snapshot", snapshotID}, {"refresh", refresh}}, 15));
}

std::optional<CommandReply> DaemonClient::reviewFeedbackReceipt(const std::string& id) {
    JSON result = call("review.receipt", JSON::Object{{"id", id}}, 15);
    // Has to come before decoding, since null means there is no receipt. A reply without a
    // "result" member ends here as well, because call() turns it into null; an error reply throws
    // instead.
    if (result.isNull())
        return std::nullopt;
    return CommandReply::decode(result);
}

} // namespace tolvan
