/*
 * Pins the wire form of Watch messages: requests, artifact chunks and reply envelopes go out
 * through relay::write and come back through relay::read and decode. Many expectations compare
 * exact text, so a change in key order, escaping or omitted members shows up here. The remaining
 * tests cover checks made on decoded values, such as answer refusal and artifact bounds.
 */
#include "core/records/AttachmentTypes.hpp"
#include "core/relay/RelayJSON.hpp"
#include "core/relay/WatchReply.hpp"
#include "core/relay/WatchRequest.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace relay_message_tests {

// Parses and decodes in one call, so a JSONError from either step satisfies the EXPECT_THROW
// checks below.
WatchRequest read(const std::string& text) {
    return WatchRequest::decode(relay::read(text));
}

TEST(RelayJSON, WritesSortedCompactTextWithEscapedSolidus) {
    WatchRequest request;
    request.kind = WatchRequest::Kind::send;
    request.machine = "mini/2";
    request.text = "a/b \"c\"";
    // Keys come out sorted and unset members are left out. The slash is written escaped, but both
    // spellings are accepted when reading, as the two reads below show.
    EXPECT_EQ(relay::write(request.encode()),
              R"({"kind":"send","machine":"mini\/2","text":"a\/b \"c\""})");
    EXPECT_EQ(relay::encodedSize(request.encode()), relay::write(request.encode()).size());
    EXPECT_EQ(read(R"({"kind":"send","machine":"mini\/2"})").machine, "mini/2");
    EXPECT_EQ(read(R"({"kind":"send","machine":"mini/2"})").machine, "mini/2");
    // JSON has no spelling for NaN, so writing must throw instead of producing text no reader
    // could parse.
    EXPECT_THROW(relay::write(JSON(std::numeric_limits<double>::quiet_NaN())), JSONError);
}

TEST(WatchRequest, DecodingRules) {
    // A null member counts as absent and an unknown one is ignored, so the result equals a default
    // request, whose kind is therefore fleet.
    auto fleet = read(R"({"kind":"fleet","machine":null,"unknown":1})");
    EXPECT_EQ(fleet, WatchRequest{});
    // The kind is the exception to the null rule: missing, null and unrecognised values are each
    // refused.
    EXPECT_THROW(read(R"({"kind":"teleport"})"), JSONError);
    EXPECT_THROW(read(R"({"machine":"m"})"), JSONError);
    EXPECT_THROW(read(R"({"kind":null})"), JSONError);
    EXPECT_THROW(read(R"({"kind":"action","action":"explode"})"), JSONError);
    EXPECT_THROW(read(R"({"kind":"answer","selectionScope":"forever"})"), JSONError);
    EXPECT_THROW(read(R"({"kind":"repositoryReview","reviewScope":"all"})"), JSONError);
    EXPECT_THROW(read(R"({"kind":"voice","audio":"@@@"})"), JSONError);
    EXPECT_THROW(read(R"({"kind":"voice","part":1.5})"), JSONError);
    EXPECT_THROW(
        read(
            R"({"kind":"send","devicePresence":{"id":"d","name":"n","kind":"mac","build":"1","cloudStore":"off","links":[],"since":"x"},"fingerprint":{"machine":"m","paneID":"p","stateChangeSeq":1,"kind":"plan","contentHash":"h"},"text":3})"),
        JSONError);
    EXPECT_EQ(read(R"({"kind":"action","action":"splitDown"})").action, WatchAction::splitDown);
    EXPECT_EQ(title(WatchAction::close), "Close pane");
    // Adding or removing an action changes this count, so the test has to be updated with the
    // list.
    EXPECT_EQ(allWatchActions().size(), 14u);
    EXPECT_EQ(WatchRequest::rawValue(WatchRequest::Kind::reviewFeedbackReceipt),
              "reviewFeedbackReceipt");
    EXPECT_EQ(WatchRequest::kindFromRawValue("copyRepairRequest"),
              WatchRequest::Kind::copyRepairRequest);

    WatchRequest full;
    full.kind = WatchRequest::Kind::artifactChunk;
    full.artifact = WatchArtifactRequest{"m", std::string(64, 'a'), 0, 10};
    full.reviewScope = WatchRepositoryReviewScope::branch;
    full.selectionScope = MenuSelectionScope::session;
    full.fingerprint = Fingerprint{"m", "p", 3, AttentionKind::plan, "h"};
    // The draft is held as plain JSON here, so it must survive the round trip member for member.
    full.feedbackDraft = JSON::object({{"id", "d"}});
    EXPECT_EQ(WatchRequest::decode(relay::read(relay::write(full.encode()))), full);
    EXPECT_FALSE(full.answerText);
}

TEST(WatchRequest, VoiceParts) {
    // An empty recording still yields one part marked last; with no parts, nothing would tell the
    // receiver that the clip had ended.
    auto empty = WatchRequest::voice("", "clip", 4);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(relay::write(empty[0].encode()),
              R"({"audio":"","clip":"clip","kind":"voice","last":true,"part":0})");
    // Ten bytes at four per part give 4, 4 and 2, and just the final part is marked last.
    auto parts = WatchRequest::voice("0123456789", "c", 4);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].audio, "0123");
    EXPECT_EQ(parts[2].audio, "89");
    EXPECT_EQ(parts[1].last, false);
    // A false flag is written out, unlike an unset member, which is dropped.
    EXPECT_NE(relay::write(parts[0].encode()).find(R"("last":false)"), std::string::npos);
    EXPECT_EQ(parts[2].last, true);
    // A length that divides evenly gets no empty part at the end.
    EXPECT_EQ(WatchRequest::voice("abcd", "c", 4).size(), 1u);
}

TEST(WatchRequest, AnswerRefusal) {
    Fingerprint current{"m", "p", 3, AttentionKind::question, "h"};
    WatchRequest request;
    request.kind = WatchRequest::Kind::answer;
    // A request without a fingerprint cannot be matched to a question, so it fails outright and is
    // not reported as stale.
    EXPECT_EQ(request.answerRefusal(std::nullopt),
              AnswerOutcome::failed("Refresh the question before answering."));
    request.fingerprint = current;
    // An empty result means the answer may go ahead.
    EXPECT_FALSE(request.answerRefusal(current));
    EXPECT_EQ(request.answerRefusal(std::nullopt), AnswerOutcome::stale(std::nullopt));
    auto moved = current;
    // The sequence number alone is enough to make an answer stale, even with the content hash
    // unchanged. The outcome carries the current fingerprint.
    moved.stateChangeSeq = 4;
    EXPECT_EQ(request.answerRefusal(moved), AnswerOutcome::stale(moved));
}

TEST(WatchArtifact, RequestAndChunkChecks) {
    std::string id(64, 'a');
    // Returns the error text, or an empty string when the check passes. Other exception types are
    // not caught and fail the test.
    auto message = [](auto&& check) -> std::string {
        try {
            check();
        } catch (const AttachmentTransferError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_EQ(message([&] { WatchArtifactRequest{"m", id, 0, 32768}.validate(); }), "");
    // Each entry breaks one rule: length one over the maximum, zero length, negative offset, empty
    // machine, then an id that is too short, too long, or holds an uppercase letter.
    for (auto bad : {WatchArtifactRequest{"m", id, 0, 32769}, WatchArtifactRequest{"m", id, 0, 0},
                     WatchArtifactRequest{"m", id, -1, 1}, WatchArtifactRequest{"", id, 0, 1},
                     WatchArtifactRequest{"m", std::string(63, 'a'), 0, 1},
                     WatchArtifactRequest{"m", std::string(65, 'a'), 0, 1},
                     WatchArtifactRequest{"m", std::string(63, 'a') + "A", 0, 1}})
        EXPECT_EQ(message([&] { bad.validate(); }),
                  "invalid attachment transfer: invalid Watch artifact request");

    // Asks for at most 4 bytes from offset 10; the chunks below give their own offset, the total
    // size and the data.
    WatchArtifactRequest request{"m", id, 10, 4};
    auto chunkMessage = [&](WatchArtifactChunk chunk, WatchArtifactRequest r) {
        return message([&] { chunk.validate(r); });
    };
    const std::string reply = "invalid attachment transfer: invalid Watch artifact reply";
    // Offset 10 of 10 is the end of the artifact, where an empty chunk is the valid reply. One
    // byte there is too many.
    EXPECT_EQ(chunkMessage({"m", id, 10, 10, ""}, request), "");
    EXPECT_EQ(chunkMessage({"m", id, 10, 10, "x"}, request), reply);
    // Ten bytes remain, so an empty chunk is refused; accepting it would let a reader ask again
    // without advancing.
    EXPECT_EQ(chunkMessage({"m", id, 10, 20, ""}, request), reply);
    // Five bytes would fit in the artifact but exceed the 4 requested.
    EXPECT_EQ(chunkMessage({"m", id, 10, 20, "12345"}, request), reply);
    // A total of 12 leaves 2 bytes after offset 10, so 3 overrun the end.
    EXPECT_EQ(chunkMessage({"m", id, 10, 12, "123"}, request), reply);
    // The largest total accepted is 104857600; one more is refused.
    EXPECT_EQ(chunkMessage({"m", id, 10, 104857601, "1234"}, request), reply);
    EXPECT_EQ(chunkMessage({"m", id, 10, 104857600, "1234"}, request), "");
    // The request is checked as well: 40000 exceeds the 32768 limit, and its message is the one
    // reported.
    EXPECT_EQ(chunkMessage({"m", id, 10, 20, "1"}, WatchArtifactRequest{"m", id, 10, 40000}),
              "invalid attachment transfer: invalid Watch artifact request");
    WatchArtifactChunk chunk{"m", id, 0, 3, "a/b"};
    EXPECT_EQ(WatchArtifactChunk::decode(relay::read(relay::write(chunk.encode()))), chunk);
}

TEST(WatchReply, EnvelopeForms) {
    WatchReply empty;
    EXPECT_EQ(relay::write(empty.encode()), "{}");
    EXPECT_EQ(WatchReply::decode(relay::read("{}")), empty);
    WatchReply page;
    page.reviewPage = WatchRepositoryReviewPage{"s", "f", {}, std::nullopt, std::nullopt};
    // Unset offsets disappear, while an empty list is still written as [].
    EXPECT_EQ(relay::write(page.encode()),
              R"({"reviewPage":{"fileID":"f","lines":[],"snapshotID":"s"}})");
    EXPECT_EQ(WatchReply::decode(relay::read(R"({"outcome":"ok","later":{"x":1}})")).outcome, "ok");
    EXPECT_THROW(WatchReply::decode(relay::read(R"({"answerOutcome":{"won":{}}})")), JSONError);

    WatchReply glance;
    glance.glance = FleetGlance{};
    // A whole number of seconds, because the date format carries no fraction; a finer time could
    // not come back equal.
    glance.glance->at = Date(std::chrono::seconds(1741064767));
    EXPECT_EQ(
        relay::write(glance.encode()),
        R"({"glance":{"at":"2025-03-04T05:06:07Z","queue":[],"sources":[],"state":{"idle":0,"sources":[],"unconfirmedWaiting":0,"waiting":0,"working":0}}})");
    EXPECT_EQ(WatchReply::decode(relay::read(relay::write(glance.encode()))), glance);
    // A fractional date anywhere makes the whole reply unreadable.
    EXPECT_THROW(WatchReply::decode(relay::read(
                     R"({"prSummary":{"checks":[],"observedAt":"2025-03-04T05:06:07.250Z"}})")),
                 JSONError);
    // The title may be missing, but observedAt may not.
    auto summary = WatchReply::decode(
        relay::read(R"({"prSummary":{"checks":[],"observedAt":"2025-03-04T05:06:07Z"}})"));
    EXPECT_FALSE(summary.prSummary->title);
    EXPECT_THROW(WatchReply::decode(relay::read(R"({"prSummary":{"checks":[]}})")), JSONError);
}

TEST(WatchRepositoryReview, ScopesAndLines) {
    EXPECT_TRUE(watchRepositoryReviewScope("branch"));
    EXPECT_FALSE(watchRepositoryReviewScope("all"));
    WatchRepositoryReviewLine line{7,   std::nullopt, 3,           std::nullopt, "add",
                                   "x", std::nullopt, std::nullopt};
    EXPECT_EQ(line.selectionID(), "7:line");
    EXPECT_EQ(line.displayNumber(), 3);
    // Setting the chunk index changes the selection id, so pieces of one long line can be selected
    // separately.
    line.chunkIndex = 2;
    EXPECT_EQ(line.selectionID(), "7:chunk:2");
    WatchRepositoryPRSummary::Check check{"build", "pass", std::nullopt};
    EXPECT_EQ(check.id(), "build:pass");
}

} // namespace relay_message_tests
} // namespace tolvan
