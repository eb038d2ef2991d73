// Saving a message as a library excerpt and quoting it in review feedback, as the user does it in
// the real main window: "Save Excerpt" from a bubble's own menu says "Saved to Library" in the
// window's notice and the library holds the excerpt under its first line, with where it came
// from and the message's files; "Reply about this" from a pane whose agent has no captured
// session says why nothing opens, and opens nothing.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/conversation/MessageExcerpt.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/library/SavedLibraryController.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <chrono>

using namespace tolvan;
using windowtest::WindowRig;

namespace conversation_window_test {
/// A machine with the agents "database" (p1) and "migrations" (p2) (ConversationWindowTest.cpp).
MachineSnapshot studio();
} // namespace conversation_window_test

namespace messageexcerptwindow {

/// The menu area of the shown bubble that is the user's own (`yours`) or the agent's.
QQuickItem* bubble(WindowRig& rig, bool yours) {
    for (QQuickItem* area :
         windowtest::shownNamed(rig.window()->contentItem(), "conversation-message-menu-area"))
        if (area->parentItem() && area->parentItem()->property("yours").toBool() == yours)
            return area;
    return nullptr;
}

std::vector<SavedLibraryExcerpt> excerpts(WindowRig& rig) {
    std::vector<SavedLibraryExcerpt> out;
    if (SavedLibraryController* library = rig.models().library())
        for (const SavedLibraryItem& item : library->items())
            if (const SavedLibraryExcerpt* excerpt = item.excerpt())
                out.push_back(*excerpt);
    return out;
}

std::string notice(WindowRig& rig) {
    return rig.fleet().notice().value_or("");
}

const SavedLibraryExcerpt* titled(const std::vector<SavedLibraryExcerpt>& all,
                                  const std::string& title) {
    for (const SavedLibraryExcerpt& excerpt : all)
        if (excerpt.title == title)
            return &excerpt;
    return nullptr;
}

} // namespace messageexcerptwindow

TEST(MessageExcerptWindow, SaveExcerptKeepsTheMessageInTheLibraryAndQuotingNeedsASession) {
    using namespace messageexcerptwindow;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // "database" (p1) has no captured session.
    rig.addMachine(conversation_window_test::studio());
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);

    // The user's prompt carries a pasted text (no file behind it); the reply's first line is
    // empty, then comes its title line.
    // The prompt went at a quarter past a whole second, the reply at no whole millisecond.
    const Date asked = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                                std::chrono::minutes(3)) +
                       std::chrono::milliseconds(250);
    const Date answered = std::chrono::system_clock::now() - std::chrono::minutes(2);
    const std::string prompt = "Move the notes into one file";
    const std::string reply = "\nThe notes now live in notes.db\nEvery table moved with them.";
    Transcript t;
    TranscriptEntry user(EntryRole::user, prompt, std::nullopt, asked);
    MessageAttachment pasted;
    pasted.kind = MessageAttachment::Kind::text;
    pasted.label = "schema.sql";
    pasted.text = "CREATE TABLE notes (id INTEGER);";
    user.attachments = std::vector<MessageAttachment>{pasted};
    t.entries.push_back(user);
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, reply, std::nullopt, answered));
    t.lastActivity = answered;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), {"studio", "p1"});
    rig.click(rig.item("agent-p1"));
    ASSERT_TRUE(rig.settleUntil(
        [&] { return bubble(rig, false) != nullptr && bubble(rig, true) != nullptr; }, 10));
    windowtest::UserRoad road(rig);

    // The agent's reply, saved whole: titled by its first line that holds anything.
    road.openMenu(bubble(rig, false));
    ASSERT_TRUE(road.choose("Save Excerpt"));
    ASSERT_TRUE(rig.settleUntil([&] { return notice(rig) == "Saved to Library"; }, 10))
        << notice(rig);
    EXPECT_TRUE(rig.visibleText("Saved to Library"));
    rig.pictures("message-excerpt-saved");
    {
        std::vector<SavedLibraryExcerpt> saved = excerpts(rig);
        ASSERT_EQ(saved.size(), 1u);
        const SavedLibraryExcerpt& excerpt = saved[0];
        EXPECT_EQ(excerpt.title, "The notes now live in notes.db");
        EXPECT_EQ(excerpt.text, reply);
        EXPECT_EQ(excerpt.provenance.machine, std::optional<std::string>("studio"));
        EXPECT_EQ(excerpt.provenance.paneID, std::optional<std::string>("p1"));
        EXPECT_EQ(excerpt.provenance.messageID,
                  std::optional<std::string>(MessageExcerpt::messageID(reply, answered)));
        EXPECT_EQ(excerpt.provenance.sourceTitle, std::optional<std::string>("database"));
        EXPECT_FALSE(excerpt.provenance.conversationID);
        EXPECT_FALSE(excerpt.provenance.recordID);
        EXPECT_TRUE(excerpt.attachments.empty());
    }

    // The user's prompt: its pasted text goes along, named by the message and its place.
    road.openMenu(bubble(rig, true));
    ASSERT_TRUE(road.choose("Save Excerpt"));
    ASSERT_TRUE(rig.settleUntil([&] { return excerpts(rig).size() == 2; }, 10));
    EXPECT_EQ(notice(rig), "Saved to Library");
    {
        std::vector<SavedLibraryExcerpt> saved = excerpts(rig);
        const SavedLibraryExcerpt* excerpt = titled(saved, prompt);
        ASSERT_TRUE(excerpt);
        const std::string id = MessageExcerpt::messageID(prompt, asked);
        EXPECT_EQ(excerpt->provenance.messageID, std::optional<std::string>(id));
        ASSERT_EQ(excerpt->attachments.size(), 1u);
        const SavedLibraryAttachmentReference& file = excerpt->attachments[0];
        EXPECT_EQ(file.identifier, id + "#attachment-0");
        EXPECT_EQ(file.filename, std::optional<std::string>("schema.sql"));
        EXPECT_EQ(file.contentType, std::optional<std::string>("text/plain"));
        EXPECT_EQ(file.byteCount, std::optional<std::int64_t>(pasted.text->size()));
    }

    // A word of the reply, selected with a double click: saved alone, under the reply's own
    // identifier.
    QQuickItem* words =
        windowtest::findItem(bubble(rig, false)->parentItem(), [](QQuickItem* item) {
            return item->isVisible() && item->inherits("QQuickTextEdit") &&
                   item->property("text").toString().contains("notes.db");
        });
    ASSERT_TRUE(words);
    const QPoint word = words->mapToScene(QPointF(12, 8)).toPoint();
    QTest::mouseDClick(rig.window(), Qt::LeftButton, Qt::NoModifier, word);
    ASSERT_TRUE(
        rig.settleUntil([&] { return !words->property("selectedText").toString().isEmpty(); }, 10));
    const std::string selected = words->property("selectedText").toString().toStdString();
    const std::vector<std::string> offered = windowtest::labels(road.openMenu(bubble(rig, false)));
    EXPECT_NE(std::find(offered.begin(), offered.end(), "Save Selection as Excerpt"),
              offered.end());
    ASSERT_TRUE(road.choose("Save Selection as Excerpt"));
    ASSERT_TRUE(rig.settleUntil([&] { return excerpts(rig).size() == 3; }, 10));
    {
        std::vector<SavedLibraryExcerpt> saved = excerpts(rig);
        const SavedLibraryExcerpt* excerpt = titled(saved, selected);
        ASSERT_TRUE(excerpt) << selected;
        EXPECT_EQ(excerpt->text, selected);
        EXPECT_EQ(excerpt->provenance.messageID,
                  std::optional<std::string>(MessageExcerpt::messageID(reply, answered)));
    }
    QTest::mouseClick(rig.window(), Qt::LeftButton, Qt::NoModifier, word);

    // Quoting needs the agent's session: the notice says so and no feedback sheet opens.
    road.openMenu(bubble(rig, false));
    ASSERT_TRUE(road.choose("Reply about this"));
    ASSERT_TRUE(rig.settleUntil([&] { return notice(rig) == MessageExcerpt::noSessionNotice; }, 10))
        << notice(rig);
    EXPECT_TRUE(rig.visibleText(MessageExcerpt::noSessionNotice));
    rig.settle(0.2);
    EXPECT_FALSE(rig.visible("review-feedback-cancel"));
    rig.window()->resize(2560, 1440);
    rig.pictures("message-excerpt-no-session");
}

#endif
