/*
 * Checks the ledger that keeps one receipt file per feedback identifier so the same feedback is
 * not delivered twice. prepare comes before delivery and record stores the reply after it; receipt
 * reads the current state without changing it.
 */
#include <gtest/gtest.h>

#include "CommandFixtures.hpp"
#include "core/commands/ReviewSubmissionLedger.hpp"
#include "platform/Files.hpp"

namespace tolvan {
namespace {

using testing::modeOf;
using testing::promptCommand;
using testing::TempFolder;

Command feedback(const std::string& id, const std::string& text = "fix it") {
    Command command = promptCommand(id, "w1", text);
    command.expectedReviewTarget = ReviewTarget{"w1", "s-1", "claude"};
    return command;
}

TEST(ReviewSubmissionLedger, FileNamesAreURLSafeBase64) {
    ReviewSubmissionLedger ledger("/r");
    // The whole identifier is encoded and padding is kept: two bytes give "YWI=". The inputs "~~~"
    // and "?>?" produce the values 62 and 63, which must appear as "-" and "_" because "/" would
    // split the path.
    EXPECT_EQ(ledger.file("abc"), "/r/YWJj.json");
    EXPECT_EQ(ledger.file("ab"), "/r/YWI=.json");
    EXPECT_EQ(ledger.file("~~~"), "/r/fn5-.json");
    EXPECT_EQ(ledger.file("?>?"), "/r/Pz4_.json");
    EXPECT_NO_THROW(ledger.file(std::string(128, 'x')));
    // The limit of 128 counts bytes, not characters, so these 43 characters are refused.
    std::string euros; // 43 characters of three UTF-8 bytes each: 129 bytes
    for (int i = 0; i < 43; ++i)
        euros += "\xe2\x82\xac";
    for (const std::string& bad : {std::string(), std::string(129, 'x'), euros})
        EXPECT_THROW(ledger.file(bad), ReviewSubmissionLedger::Failure);
}

TEST(ReviewSubmissionLedger, OneDeliveryPerIdentifierAndContent) {
    TempFolder folder;
    ReviewSubmissionLedger ledger(folder.file("review-receipts"));
    EXPECT_EQ(ledger.receipt("f"), std::nullopt);
    // An empty result means go ahead. The pending record is on disk before the caller delivers, so
    // a repeat after an interruption gets "unknown" instead of a second go-ahead.
    EXPECT_EQ(ledger.prepare(feedback("f")), std::nullopt);
    EXPECT_EQ(modeOf(folder.file("review-receipts")), 0700u);
    EXPECT_EQ(modeOf(ledger.file("f")), 0600u);
    EXPECT_EQ(ledger.prepare(feedback("f")), ReviewSubmissionLedger::unknown("f"));
    EXPECT_EQ(ledger.receipt("f"), ReviewSubmissionLedger::unknown("f"));
    // Same identifier, other text: an error comes back and the stored record is kept, as the next
    // prepare with the first text shows.
    EXPECT_EQ(ledger.prepare(feedback("f", "other"))->error,
              "This feedback identifier already belongs to different content");

    CommandReply done{"f", CommandReply::Status::done, JSON(1), std::nullopt};
    ledger.record(done);
    EXPECT_EQ(ledger.prepare(feedback("f")), done);
    EXPECT_EQ(ledger.receipt("f"), done);
    // Held is not an outcome, so the receipt reads as unknown again, even after done was recorded.
    ledger.record(CommandReply::held("f"));
    EXPECT_EQ(ledger.receipt("f"), ReviewSubmissionLedger::unknown("f"));

    // Without an earlier prepare, record creates no file.
    ledger.record(CommandReply::failed("never", "x"));
    EXPECT_FALSE(fileExists(ledger.file("never")));
}

TEST(ReviewSubmissionLedger, AnUnreadableReceiptFailsEveryOperation) {
    TempFolder folder;
    ReviewSubmissionLedger ledger(folder.path());
    writeFileAtomically(ledger.file("f"), "not a record", 0600);
    // A damaged record must not pass for a missing one, since that would allow another delivery.
    // The file is also left as found.
    EXPECT_ANY_THROW(ledger.prepare(feedback("f")));
    EXPECT_ANY_THROW(ledger.record(CommandReply::failed("f", "x")));
    EXPECT_ANY_THROW(ledger.receipt("f"));
    EXPECT_EQ(readFile(ledger.file("f")), "not a record");
}

} // namespace
} // namespace tolvan
