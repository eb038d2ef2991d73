#include "agentkit/RecordLines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
