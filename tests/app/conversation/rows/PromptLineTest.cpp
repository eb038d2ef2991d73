// The prompt header's line for the user's message: the first line with visible characters,
// whichever of Unicode's line breaks ends the lines before it.

#include "app/conversation/rows/PromptLine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace promptlinetest {

using namespace tolvan;

TEST(PromptLine, TheFirstLineWithVisibleCharactersTrimmedAtEveryKindOfLineBreak) {
    // Next line, line separator, paragraph separator and a no-break space, in UTF-8.
    const std::string nel = "\xC2\x85", ls = "\xE2\x80\xA8", ps = "\xE2\x80\xA9", nbsp = "\xC2\xA0";
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> line;
    } cases[] = {
        {"one line", "Rename the notes table", "Rename the notes table"},
        {"blank lines and a line of spaces first", "\n\n   \n  Tidy the parser  \nthen test",
         "Tidy the parser"},
        {"tabs and no-break spaces trimmed", "\t" + nbsp + "Fix it" + nbsp + "\t\nmore", "Fix it"},
        {"a carriage return alone", "\r\rFirst\rSecond", "First"},
        {"a Windows line end", "First\r\nSecond", "First"},
        {"a vertical tab", "\vFirst\vSecond", "First"},
        {"a form feed", "\f  \fFirst\fSecond", "First"},
        {"next line", nel + "First" + nel + "Second", "First"},
        {"line separator", "   " + ls + "First" + ls + "Second", "First"},
        {"paragraph separator", ps + "First" + ps + "Second", "First"},
        {"a separator inside a line's last character is no break", "Caf\xC3\xA9\nnext",
         "Caf\xC3\xA9"},
        {"nothing but breaks and spaces", " \n\r" + ls + "\t" + nel + " ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PromptLine::firstLine(c.text), c.line);
    }
}

} // namespace promptlinetest
