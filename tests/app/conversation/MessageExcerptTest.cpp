// Excerpts and feedback quotes of a message without a window: the message's identifier, the
// excerpt's title, the attachments found for the message and the references and provenance they
// become.

#include "app/conversation/MessageExcerpt.hpp"
#include "core/records/Attachments.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace message_excerpt_test {

// Builds a fixed time from whole seconds plus milliseconds, so expected keys can be written by
// hand: at(1734300000, 250) is a quarter second past 1734300000.
Date at(std::int64_t seconds, std::int64_t milliseconds = 0) {
    return Date(std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds));
}

TEST(MessageExcerptTest, MessageKeyWritesTheSentTimeWithAFraction) {
    // The key is the sent time in seconds, a newline, then the text. A whole second still gets
    // ".0", and 250 ms gives ".25" with no trailing zero.
    EXPECT_EQ(MessageExcerpt::messageKey("hi", at(1734300000)), "1734300000.0\nhi");
    EXPECT_EQ(MessageExcerpt::messageKey("hi", at(1734300000, 250)), "1734300000.25\nhi");
    EXPECT_EQ(MessageExcerpt::messageKey("hi", at(1700000000)), "1700000000.0\nhi");
    // Without a time the part before the newline is empty, but the newline stays.
    EXPECT_EQ(MessageExcerpt::messageKey("hi", std::nullopt), "\nhi");
    std::string id = MessageExcerpt::messageID("hi", std::nullopt);
    // The identifier is the SHA-256 of that key written in hex, hence 64 characters. Any change to
    // how the key writes its time changes the identifier of every timed message.
    EXPECT_EQ(id, Attachments::sha256("\nhi"));
    EXPECT_EQ(id.size(), 64u);
}

TEST(MessageExcerptTest, TitleIsTheFirstNonEmptyLineCutTo80Characters) {
    // Only lines with no characters at all are skipped: the line of two spaces counts as the first
    // non-empty one and comes back untrimmed.
    EXPECT_EQ(MessageExcerpt::title("\n\n  \ntext"), "  ");
    EXPECT_EQ(MessageExcerpt::title("\n\n\n"), "Excerpt");
    EXPECT_EQ(MessageExcerpt::title(""), "Excerpt");
    EXPECT_EQ(MessageExcerpt::title(std::string(100, 'a')), std::string(80, 'a'));
    // User-perceived characters, not bytes: 81 flags keep 80 whole.
    std::string flag = "\U0001F1F8\U0001F1EA";
    std::string flags;
    for (int i = 0; i < 81; ++i)
        flags += flag;
    // Each flag is two code points and 8 bytes in UTF-8, so 80 flags are 640 bytes. A cut at 80
    // bytes would keep 10 flags, and one at 80 code points 40.
    EXPECT_EQ(MessageExcerpt::title(flags), flags.substr(0, 80 * flag.size()));
}

TEST(MessageExcerptTest, AttachmentsComeFromTheNewestEntryOfTheSameTextAndTime) {
    auto attached = [](const std::string& label) {
        MessageAttachment attachment;
        attachment.label = label;
        return std::vector<MessageAttachment>{attachment};
    };
    Transcript transcript;
    std::vector<TranscriptEntry> entries;
    // Two entries share text and time and differ only in their attachment's label, so the label
    // tells which one was picked; the later in the list must win.
    entries.emplace_back(EntryRole::user, "same", std::nullopt, at(10));
    entries.back().attachments = attached("old");
    entries.emplace_back(EntryRole::user, "same", std::nullopt, at(10));
    entries.back().attachments = attached("new");
    entries.emplace_back(EntryRole::user, "untimed");
    entries.back().attachments = attached("untimed");
    transcript.entries = EntryList(std::move(entries));
    // Turns an empty result into "none", so front() is never called on an empty vector.
    auto label = [&](const std::string& text, std::optional<Date> sent) {
        std::vector<MessageAttachment> found = MessageExcerpt::attachments(transcript, text, sent);
        return found.empty() ? std::string("none") : found.front().label;
    };
    EXPECT_EQ(label("same", at(10)), "new");
    // A missing time is no wildcard: it matches only an entry that has no time itself, and a given
    // time does not match an untimed entry.
    EXPECT_EQ(label("same", std::nullopt), "none");
    EXPECT_EQ(label("untimed", std::nullopt), "untimed");
    EXPECT_EQ(label("untimed", at(10)), "none");
    EXPECT_TRUE(MessageExcerpt::attachments(std::nullopt, "same", at(10)).empty());
}

// The window holds a bubble's time to the millisecond; the action takes the message's own.
TEST(MessageExcerptTest, SentTimeIsTheEntrysOwnTimeBehindTheShownMillisecond) {
    // Lies 437 microseconds past the millisecond in `shown`, so comparing the two for equality
    // would fail; the match has to be made at millisecond precision.
    const Date exact = at(1734300000) + std::chrono::microseconds(250'437);
    Transcript transcript;
    std::vector<TranscriptEntry> entries;
    entries.emplace_back(EntryRole::user, "asked", std::nullopt, exact);
    entries.emplace_back(EntryRole::user, "asked", std::nullopt, at(1734300000, 251));
    entries.emplace_back(EntryRole::assistant, "untimed");
    transcript.entries = EntryList(std::move(entries));
    const std::int64_t shown = 1734300000250;
    struct Case {
        const char* label;
        std::optional<Transcript> transcript;
        std::string text;
        std::optional<std::int64_t> millis;
        std::optional<Date> sent;
    };
    const std::vector<Case> cases = {
        {"the entry of that text and millisecond", transcript, "asked", shown, exact},
        {"another millisecond is another entry", transcript, "asked", shown + 1,
         at(1734300000, 251)},
        {"no entry of the text: the millisecond", transcript, "other", shown, at(1734300000, 250)},
        {"no conversation: the millisecond", std::nullopt, "asked", shown, at(1734300000, 250)},
        {"no shown time: none", transcript, "untimed", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With a match the entry's full time comes back, microseconds included; without one, the
        // shown millisecond itself becomes the time.
        EXPECT_EQ(MessageExcerpt::sentTime(c.transcript, c.text, c.millis), c.sent);
    }
    // So the identifier is the message's own, and its files are found.
    EXPECT_EQ(MessageExcerpt::messageKey("hi", MessageExcerpt::sentTime(std::nullopt, "hi", shown)),
              "1734300000.25\nhi");
}

TEST(MessageExcerptTest, ReferencesNameAttachmentsByPathElseByMessageAndNumber) {
    MessageAttachment text;
    text.kind = MessageAttachment::Kind::text;
    text.label = "notes.txt";
    // Five characters but 6 bytes in UTF-8, since the accented letter takes two; the reference
    // below counts bytes.
    text.text = "héllo";
    MessageAttachment image;
    image.kind = MessageAttachment::Kind::image;
    image.label = "shot.png";
    image.path = "/tmp/shot.png";
    std::vector<SavedLibraryAttachmentReference> refs =
        MessageExcerpt::references({text, image}, "abc");
    ASSERT_EQ(refs.size(), 2u);
    // With no path, the identifier is the message's identifier, "#attachment-" and the position
    // counted from 0. The image uses its path instead, and its type and size stay unset.
    EXPECT_EQ(refs[0],
              (SavedLibraryAttachmentReference{"abc#attachment-0", "notes.txt", "text/plain", 6}));
    EXPECT_EQ(refs[1], (SavedLibraryAttachmentReference{"/tmp/shot.png", "shot.png", std::nullopt,
                                                        std::nullopt}));
}

TEST(MessageExcerptTest, ProvenanceAndReviewTargetNeedTheAgentsSession) {
    AgentRef pane{"m", "p1"};
    PanexAgent agent;
    agent.paneID = "p1";
    agent.agent = "claude";
    agent.name = "fix tests";
    Date now = at(5);
    // A missing session leaves only the conversation unset; the agent's name still becomes the
    // source title. A review target, in contrast, cannot be made at all.
    SavedLibraryProvenance unsessioned = MessageExcerpt::provenance(pane, agent, "id", now);
    EXPECT_EQ(unsessioned.conversationID, std::nullopt);
    EXPECT_EQ(unsessioned.sourceTitle, "fix tests");
    EXPECT_EQ(unsessioned.recordID, std::nullopt);
    EXPECT_EQ(MessageExcerpt::reviewTarget(pane, agent), std::nullopt);
    EXPECT_EQ(MessageExcerpt::provenance(pane, std::nullopt, "id", now).sourceTitle, std::nullopt);

    // From here the same agent has a session, which fills the conversation and makes the target
    // that the quote needs.
    agent.sessionID = "s-1";
    EXPECT_EQ(MessageExcerpt::provenance(pane, agent, "id", now).conversationID, "s-1");
    std::optional<ReviewTarget> target = MessageExcerpt::reviewTarget(pane, agent);
    ASSERT_TRUE(target);
    ReviewFeedbackDraft draft =
        MessageExcerpt::conversationQuote("m", *target, "whole", "part", at(10));
    ASSERT_EQ(draft.comments.size(), 1u);
    // The context carries the first 16 of the identifier's 64 characters. It is computed from the
    // whole message, not the quoted part, so quotes of different parts point to the same message.
    EXPECT_EQ(draft.comments[0].context,
              "Conversation quote - session s-1 - message " +
                  MessageExcerpt::messageID("whole", at(10)).substr(0, 16));
    EXPECT_EQ(draft.comments[0].quote, "part");
    EXPECT_EQ(draft.comments[0].text, "");
    EXPECT_NE(draft.id, draft.comments[0].id);
}

} // namespace message_excerpt_test
