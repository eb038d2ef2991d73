#include "core/records/Characters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace tolvan;

namespace {

struct Cut {
    std::string text;
    std::vector<std::string> characters;
};

// Screen lines as the readers meet them: ASCII, box drawing, combining marks, emoji sequences
// and CR LF, one after another so that each cut starts from what the previous one left behind.
const std::vector<Cut>& cuts() {
    static const std::vector<Cut> table = {
        {"ab", {"a", "b"}},
        {"\u256d\u2500 e\u0301", {"\u256d", "\u2500", " ", "e\u0301"}},
        {"x\r\ny", {"x", "\r\n", "y"}},
        {"\U0001F469\u200D\U0001F4BB!", {"\U0001F469\u200D\U0001F4BB", "!"}},
        {"\U0001F1F8\U0001F1EA\u00e9", {"\U0001F1F8\U0001F1EA", "\u00e9"}},
        {"", {}},
        {"\u276F 1. Yes", {"\u276F", " ", "1", ".", " ", "Y", "e", "s"}},
    };
    return table;
}

void expectCuts() {
    for (int round = 0; round < 3; ++round)
        for (const Cut& cut : cuts()) {
            std::vector<std::string> got;
            for (std::string_view character : characters::split(cut.text))
                got.emplace_back(character);
            EXPECT_EQ(got, cut.characters) << cut.text;
        }
}

} // namespace

TEST(Characters, SplitCutsEveryTextAfterAnotherOnEveryThread) {
    expectCuts();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(expectCuts);
    for (std::thread& thread : threads)
        thread.join();
}

// The cells a pane's grid gives a text, as the agents measure the rows they wrap.
TEST(Characters, CellsOfATextAreThoseOfThePanesGrid) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"sits at 217 km/h", 16},
        {"\u884c 70", 5},                // a CJK character takes two
        {"e\u0301t\u00E9", 3},           // a combining mark takes none
        {"\u2500\u2500\u2500\u2500", 4}, // the prompt box's rule
        {"\xff", 1},                     // a malformed byte shows as one replacement
    };
    for (const auto& [text, cells] : cases)
        EXPECT_EQ(characters::cells(text), cells) << text;
}
