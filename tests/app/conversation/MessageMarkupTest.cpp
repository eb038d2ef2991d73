// A message's text brought to new rich text in place: the document ends up as a fresh one of the
// new text would be, and a text that only grows at its end (a streaming reply) changes nothing
// before its last paragraph, table or code block.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/ui/MessageMarkup.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextDocument>

#include <climits>

namespace windowtest::window_rig {
void ensureApplication();
} // namespace windowtest::window_rig

namespace messagemarkuptest {

using namespace tolvan;

TEST(MessageMarkup, ShowingNewTextInPlaceMatchesAFreshDocumentAndKeepsTheUnchangedStart) {
    windowtest::window_rig::ensureApplication();
    MessageStyle style;
    const QString lead = "The parser now **skips** blank lines.\n\nIt keeps the offsets.\n\n";
    struct Case {
        const char* what;
        QString before;
        QString after;
        bool keepsStart;
    };
    const Case cases[] = {
        {"a paragraph grows", lead + "Next the", lead + "Next the tests run", true},
        {"a paragraph comes", lead + "Done.", lead + "Done.\n\nThen more.", true},
        {"a code block grows", lead + "```cpp\nint a;\n", lead + "```cpp\nint a;\nint b;\n```\n",
         true},
        {"a table grows", lead + "| a | b |\n|---|---|\n| 1 | 2 |\n",
         lead + "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nAfter.", true},
        {"a list grows", lead + "- one\n- two", lead + "- one\n- two\n- three", true},
        {"the first line changes", "Hello\n\nworld", "Goodbye\n\nworld", false},
        {"the text shrinks", lead + "A long ending", "The parser", false},
        {"from nothing", "", lead, false},
    };
    for (const Case& c : cases) {
        QTextDocument target;
        MessageMarkup::show(target, MessageMarkup::html(c.before, style, false));
        QSignalSpy spy(&target, &QTextDocument::contentsChange);
        const QString after = MessageMarkup::html(c.after, style, false);
        MessageMarkup::show(target, after);
        QTextDocument fresh;
        fresh.setHtml(after);
        EXPECT_EQ(target.toHtml().toStdString(), fresh.toHtml().toStdString()) << c.what;
        int first = INT_MAX;
        for (const auto& change : spy)
            first = std::min(first, change.at(0).toInt());
        // The lead's two paragraphs stay when only the end changes.
        if (c.keepsStart)
            EXPECT_GE(first, 60) << c.what;
        else
            EXPECT_EQ(first, 0) << c.what;
    }
}

} // namespace messagemarkuptest

#endif
