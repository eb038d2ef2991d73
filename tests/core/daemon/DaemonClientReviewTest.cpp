// The client's review calls: the exact parameters and deadline of each method, and results
// decoded into the review values (a null receipt being no receipt).

#include "core/daemon/client/DaemonClient.hpp"
#include "core/review/RepositoryReview.hpp"
#include "panexkit/PanexError.hpp"

#include <gtest/gtest.h>

#include <deque>

using namespace tolvan;

namespace daemonclientreviewtest {

// A request as the channel received it: method and params are copied out of the JSON line, while
// timeout comes from the open() call, since the line itself does not carry it. Tests read these
// after the calls to check what was sent.
struct Request {
    std::string method;
    JSON params;
    double timeout = 0;
};

/// A daemon stand-in that notes each request with the deadline its channel was opened with and
/// answers with the next canned result (or error).
class Recorder : public LineChannelOpener {
public:
    // Mutable because open() is const and its channels hold the recorder by const reference, yet
    // every write appends here and takes from the results.
    mutable std::vector<Request> requests;
    // Taken from the front, one per request, so a test must queue a result for each call before
    // making it: front() on an empty deque is undefined.
    mutable std::deque<JSON> results;

    // The channel keeps a reference, not ownership, so the recorder has to outlive it; the tests
    // hold a shared_ptr for their whole body.
    std::shared_ptr<LineChannel> open(double timeout) const override {
        return std::make_shared<Channel>(*this, timeout);
    }
    std::string label() const override { return "recorder"; }

private:
    class Channel : public LineChannel {
    public:
        Channel(const Recorder& owner, double timeout) : owner_(owner), timeout_(timeout) {}
        // The reply is built during the write and kept for the next readLine(), so a read must
        // follow a write to get anything.
        void writeLine(const std::string& bytes) override {
            JSON request = JSON::parse(bytes);
            owner_.requests.push_back(
                {*request.stringMember("method"), *request.member("params"), timeout_});
            JSON result = owner_.results.front();
            owner_.results.pop_front();
            JSON::Object reply{{"id", *request.member("id")}};
            // A canned object with an "error" member becomes an error reply; anything else, a null
            // value included, is sent as the result. The request's own id is echoed in both cases.
            if (result.member("error"))
                reply.insert_or_assign("error", *result.member("error"));
            else
                reply.insert_or_assign("result", result);
            line_ = JSON(reply).serialized();
        }
        // Empties line_ as it hands it over, so a second read without a new write gives nullopt
        // rather than the same reply again.
        std::optional<std::string> readLine() override { return std::exchange(line_, {}); }
        void close() override {}

    private:
        const Recorder& owner_;
        double timeout_;
        std::optional<std::string> line_;
    };
};

} // namespace daemonclientreviewtest

TEST(DaemonClientReview, EachCallSendsItsParametersWithItsDeadline) {
    using daemonclientreviewtest::Recorder;
    auto recorder = std::make_shared<Recorder>();
    DaemonClient client(recorder);

    RepositoryReviewSnapshot snapshot;
    snapshot.id = "S";
    snapshot.branch = "main";
    snapshot.fingerprint = "cbf29ce484222325";
    RepositoryReviewPage page{"S", "F", {{1, std::nullopt, 1, "added", "x"}}, 200};
    RepositoryPRSummary summary;
    summary.state = "no_pr";
    summary.problem = "No pull request found for branch main";
    CommandReply receipt{"f1", CommandReply::Status::done, std::nullopt, std::nullopt};
    // Queued in the order of the calls below, because the recorder does not match results to
    // methods. The closing null JSON is the answer for the id "never", which must decode to no
    // receipt.
    for (JSON result : {snapshot.encode(), snapshot.encode(), page.encode(), summary.encode(),
                        receipt.encode(), JSON()})
        recorder->results.push_back(result);

    // With no base given, the expected params below have no "base" key at all, rather than a null
    // one.
    EXPECT_EQ(client.repositoryReview("w1:p1", RepositoryReviewScope::uncommitted, std::nullopt),
              snapshot);
    EXPECT_EQ(client.repositoryReview("w1:p1", RepositoryReviewScope::branch, "origin/main"),
              snapshot);
    EXPECT_EQ(client.repositoryReviewFile("w1:p1", "S", "F", 0), page);
    EXPECT_EQ(client.repositoryReviewPR("w1:p1", "S", false), summary);
    EXPECT_EQ(client.reviewFeedbackReceipt("f1"), receipt);
    EXPECT_EQ(client.reviewFeedbackReceipt("never"), std::nullopt);

    // Each request is flattened to "method params timeout", so a missing, extra or renamed
    // parameter shows up as a text difference. The cast drops any fraction of the deadline.
    std::vector<std::string> sent;
    for (const daemonclientreviewtest::Request& request : recorder->requests)
        sent.push_back(request.method + " " + request.params.serialized() + " " +
                       std::to_string(static_cast<int>(request.timeout)));
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  R"(review.snapshot {"pane":"w1:p1","scope":"uncommitted"} 30)",
                  R"(review.snapshot {"base":"origin/main","pane":"w1:p1","scope":"branch"} 30)",
                  R"(review.file {"file":"F","offset":0,"pane":"w1:p1","snapshot":"S"} 30)",
                  R"(review.pr {"pane":"w1:p1","refresh":false,"snapshot":"S"} 15)",
                  R"(review.receipt {"id":"f1"} 15)",
                  R"(review.receipt {"id":"never"} 15)",
              }));
}

TEST(DaemonClientReview, ErrorsAndUndecodableResultsReachTheCaller) {
    using daemonclientreviewtest::Recorder;
    auto recorder = std::make_shared<Recorder>();
    DaemonClient client(recorder);
    // The three results serve the three calls in turn: an error reply, a summary that lacks
    // members it needs, and a receipt with an unknown status.
    recorder->results.push_back(JSON::parse(
        R"({"error":{"code":"failed","message":"Review snapshot S is no longer available."}})"));
    recorder->results.push_back(JSON::parse(R"({"state":"available"})"));
    recorder->results.push_back(JSON::parse(R"({"id":"f1","status":"sideways"})"));
    // A try block rather than EXPECT_THROW, because the daemon's message has to arrive word for
    // word; ADD_FAILURE is reached only if nothing was thrown.
    try {
        client.repositoryReviewFile("w1:p1", "S", "F", 0);
        ADD_FAILURE() << "no error";
    } catch (const panex::PanexError& error) {
        EXPECT_EQ(error.message(), "Review snapshot S is no longer available.");
    }
    // Here the reply itself is a normal result, so the exception comes from decoding it and has a
    // different type from the daemon's error above.
    EXPECT_THROW(client.repositoryReviewPR("w1:p1", "S", true), JSONError);
    EXPECT_THROW(client.reviewFeedbackReceipt("f1"), JSONError);
}
