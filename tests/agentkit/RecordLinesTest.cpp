#include "agentkit/RecordLines.hpp"
#include "agentkit/RecordFile.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tolvan;

namespace {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/rlXXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name, const std::string& contents) const {
        std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

private:
    std::string path_;
};

std::string line(int n, std::size_t pad = 0) {
    return "{\"n\":" + std::to_string(n) + ",\"p\":\"" + std::string(pad, 'x') + "\"}\n";
}

std::vector<int> numbers(const std::vector<JSON>& lines) {
    std::vector<int> out;
    for (const JSON& l : lines)
        out.push_back(static_cast<int>(l.intMember("n").value_or(-1)));
    return out;
}

TEST(CompleteLines, DecodesOnlyFinishedValidLines) {
    CompleteLines split = completeLines("{\"n\":1}\n\nnot json\n{\"n\":2}\r\n{\"n\":3}");
    EXPECT_EQ(numbers(split.lines), (std::vector<int>{1, 2}));
    EXPECT_EQ(split.consumed, 27u);
    EXPECT_EQ(completeLines("{\"n\":1}").consumed, 0u);
    EXPECT_TRUE(completeLines("").lines.empty());
}

// A long text read into a record's buffer is unescaped where it lies and keeps the buffer's block,
// so its line's bytes are not held beside it; what the buffer reads next goes elsewhere, and the
// 4096 bytes a check window is taken of (those before the end of the last line) stay as read.
// Where that cannot be, the text is decoded as any other, and the bytes stay as read.
TEST(CompleteLines, ALongTextIsUnescapedWhereItWasRead) {
    std::string table; // 8,000 rows, each ending in an escaped line feed
    for (int row = 0; row < 8000; ++row)
        table += "| " + std::to_string(row) + " | \\\"value\\\" \\u00e9 |\\n";
    std::string tableText;
    for (int row = 0; row < 8000; ++row)
        tableText += "| " + std::to_string(row) + " | \"value\" \xc3\xa9 |\n";
    const std::string plain(200000, 'a');
    const std::string tail = R"({"n":2,"p":"after"})"
                             "\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string text; // what the first line's "t" reads; empty when the line is refused
        bool keepTexts;
        bool inPlace;
    };
    const Case cases[] = {
        {"a table", "{\"n\":1,\"t\":\"" + table + "\"}\n" + tail, tableText, true, true},
        {"a table as the last line", "{\"n\":1,\"t\":\"" + table + "\"}\n", tableText, true, true},
        {"a table, not asked to", "{\"n\":1,\"t\":\"" + table + "\"}\n", tableText, false, false},
        // Its one escape is in the last 4096 bytes: unescaped there it would change them.
        {"a text whose one escape is near its end",
         "{\"n\":1,\"t\":\"" + plain + "\\n" + std::string(100, 'b') + "\"}\n",
         plain + "\n" + std::string(100, 'b'), true, false},
        {"a table beside a line longer than it",
         "{\"n\":1,\"t\":\"" + table + "\"}\n{\"n\":2,\"p\":\"" + std::string(600000, 'c') +
             "\"}\n",
         tableText, true, false},
        {"an escape the parser refuses", "{\"n\":1,\"t\":\"" + table + "\\q\"}\n" + tail, "", true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("record.jsonl", c.bytes + "{\"n\":3,\"unfinished");
        detail::FileHandle handle;
        FileStat stat;
        ASSERT_EQ(detail::openRegularFile(path, handle, stat), detail::OpenResult::opened);
        detail::ReadBuffer buffer;
        ASSERT_TRUE(buffer.readFrom(handle.get(), 0, static_cast<std::size_t>(stat.size)));
        CompleteLines complete = detail::completeLinesInPlace(buffer, 0, c.keepTexts);
        ASSERT_EQ(complete.consumed, c.bytes.size());
        ASSERT_FALSE(complete.lines.empty());
        const SharedString* text = complete.lines[0].stringMember("t");
        if (c.text.empty()) {
            EXPECT_EQ(complete.lines[0].intMember("n"), 2) << "the refused line was read";
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->view(), c.text);
            const bool inBuffer = text->data() >= buffer.data() &&
                                  text->data() + text->size() <= buffer.data() + buffer.size();
            EXPECT_EQ(inBuffer, c.inPlace);
            EXPECT_EQ(text->c_str()[text->size()], '\0');
        }
        // The check window, and whatever else was not written over, is the file's.
        EXPECT_EQ(prefixWindow(complete.consumed, buffer.view(), 0),
                  prefixWindow(complete.consumed, c.bytes, 0));
        if (!c.inPlace)
            EXPECT_EQ(buffer.view().substr(0, c.bytes.size()), c.bytes);
        // What the buffer reads next does not touch the text.
        buffer.dropFront(static_cast<std::size_t>(complete.consumed));
        EXPECT_EQ(buffer.view(), "{\"n\":3,\"unfinished");
        ASSERT_TRUE(buffer.readFrom(handle.get(), 0, static_cast<std::size_t>(stat.size)));
        EXPECT_EQ(buffer.view().substr(0, c.bytes.size()), c.bytes);
        if (text != nullptr)
            EXPECT_EQ(text->view(), c.text);
    }
}

TEST(PrefixWindow, AtMost4096BytesEndingAtTheOffset) {
    std::string data(5000, 'a');
    data[999] = 'b';
    EXPECT_EQ(prefixWindow(100, data, 100), "");
    EXPECT_EQ(prefixWindow(6000, data, 100), ""); // the data does not reach the offset
    EXPECT_EQ(prefixWindow(1100, data, 100).size(), 1000u);
    EXPECT_EQ(prefixWindow(1100, data, 100).back(), 'b');
    EXPECT_EQ(prefixWindow(5100, data, 100), data.substr(904));
}

TEST(ReadJSONLines, WholeOrHeadAndTail) {
    TempFolder folder;
    std::string small = line(1) + "\n" + "garbage\n" + line(2) + "{\"n\":3}";
    EXPECT_EQ(numbers(readJSONLines(folder.file("small", small))), (std::vector<int>{1, 2, 3}));

    std::string big;
    for (int i = 10; i < 100; ++i)
        big += line(i, 16); // 32 bytes a line
    std::string path = folder.file("big", big);
    // Head: 95 bytes hold two lines and a cut one, which is skipped; tail: 200 bytes start
    // inside a line, which is read from its start.
    std::vector<int> headAndTail = numbers(readJSONLines(path, 95, 200));
    EXPECT_EQ(headAndTail, (std::vector<int>{10, 11, 93, 94, 95, 96, 97, 98, 99}));
    EXPECT_EQ(numbers(readJSONLines(path, 0, 70)), (std::vector<int>{97, 98, 99}));
    EXPECT_TRUE(readJSONLines(path + ".missing").empty());
    EXPECT_TRUE(readJSONLines("/dev/zero").empty()); // not a regular file: refused, not read
}

TEST(ParseDate, FractionOrNot) {
    using namespace std::chrono;
    const Date base = sys_days(year{2025} / 1 / 2) + hours(3) + minutes(4) + seconds(5);
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"2025-01-02T03:04:05.123Z", base + milliseconds(123)},
        {"2025-01-02T03:04:05Z", base},
        {"2025-01-02T04:04:05+01:00", base},
        {"2025-01-02T03:04:05.5-00:30", base + minutes(30) + milliseconds(500)},
        {"2025-01-02", std::nullopt},
        {"", std::nullopt},
        {"2025-01-02T03:04:05.Z", std::nullopt},
        {"2025-13-02T03:04:05Z", std::nullopt},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(parseDate(std::string_view(text)), expected) << text;
    EXPECT_EQ(parseDate(std::optional<std::string>()), std::nullopt);
}

TEST(CleanUserText, RemovesInjectedBlocksAndRejoinsCommands) {
    const std::pair<const char*, const char*> cases[] = {
        {"fix it\n<system-reminder>be nice</system-reminder>", "fix it"},
        {"<system-reminder a=\"1\">x</system-reminder>fix<system-reminder>y</system-reminder> it",
         "fix it"},
        {"fix <system-reminder>never closed", "fix <system-reminder>never closed"},
        {"<user_info>u</user_info> context <user_query>\n what now? \n</user_query> tail",
         "what now?"},
        {"</user_query>x<user_query>", "</user_query>x<user_query>"},
        {"<command-message>review is "
         "running</command-message>\n<command-name>/review</command-name>\n"
         "<command-args>12</command-args>",
         "/review 12"},
        {"<command-name>/clear</command-name><command-args></command-args>", "/clear"},
        {"</command-name>x<command-name>", "</command-name>x<command-name>"},
        {"  <git_status>M a</git_status>  <rules>r</rules> plain  ", "plain"},
    };
    for (auto [input, expected] : cases)
        EXPECT_EQ(cleanUserText(input), expected) << input;
}

} // namespace
