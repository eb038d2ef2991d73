// Numbered menus read from screen text: grouping, choosing an option for an answer, counters,
// question text and question screens.

#include "AnswerFixtures.hpp"

#include "core/plugins/AgentMenuReading.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using tolvan::testing::q;
namespace mr = tolvan::AgentMenuReading;

namespace {

std::vector<std::int64_t> numbers(const std::vector<AgentMenuOption>& options) {
    std::vector<std::int64_t> out;
    for (const auto& o : options)
        out.push_back(o.number);
    return out;
}

// Two labels begin with "yes", so these options show whether an exact match is preferred to a
// longer label with the same start.
std::vector<AgentMenuOption> yesAlwaysNo() {
    return {{1, "Yes", true}, {2, "Yes, and don't ask again", false}, {3, "No", false}};
}

} // namespace

TEST(AgentMenuReading, TheLowestMenuOfTwoOrMoreOptionsWins) {
    // The lone "1. only" at the bottom is no menu, so the search falls back to the group above it.
    // When both groups have two or more options, as in the next screen, the lower one is taken,
    // which is the one still open in a terminal that scrolls upwards.
    std::string screen = "1. alpha\n2. beta\n\ntext\n1. only\n";
    EXPECT_EQ(numbers(mr::menu(screen)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(mr::menu(screen)[0].label, "alpha");

    std::string two = "1. a\n2. b\nx\n1. c\n2. d\n3. e\n";
    EXPECT_EQ(mr::menu(two)[0].label, "c");
    EXPECT_EQ(mr::menu(two).size(), 3u);
}

TEST(AgentMenuReading, NumberingGapsAndDescriptionLines) {
    // 1, 2, 4: the 4 closes the menu without starting one; a later 1 starts a new menu.
    EXPECT_EQ(numbers(mr::menu("1. a\n2. b\n4. d\n")), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(mr::menu("1. a\n2. b\n4. d\n1. x\n2. y\n")[0].label, "x");
    // Three description lines keep the menu open; a fourth closes it.
    EXPECT_EQ(mr::menu("1. a\n d1\n d2\n d3\n2. b\n").size(), 2u);
    // The fourth description line closes the group while it holds a single option, and "2. b"
    // cannot open a new one because a menu starts at 1. Neither half is a menu, so the result is
    // empty.
    EXPECT_TRUE(mr::menu("1. a\n d1\n d2\n d3\n d4\n2. b\n").empty());
    EXPECT_TRUE(mr::menu("1. lonely\n").empty());
}

TEST(AgentMenuReading, OptionLines) {
    // Box borders are removed on both sides before the number is looked for, and the cursor mark
    // becomes the selected flag instead of part of the label. The next screen shows that › and a
    // closing parenthesis work too, also on a last line without a newline.
    auto menu = mr::menu("│   1. Yes, go on │\n│ ❯ 2. No, keep planning │\n");
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1], (AgentMenuOption{2, "No, keep planning", true}));
    EXPECT_EQ(menu[0], (AgentMenuOption{1, "Yes, go on", false}));
    EXPECT_EQ(mr::menu(" › 1) one\n   2) two")[0], (AgentMenuOption{1, "one", true}));

    // In each screen the second line fails to count as an option. That leaves "1. a" alone, one
    // short of a menu, so an empty result proves the line was not read.
    struct Case {
        const char* screen;
    } notMenus[] = {
        {"1. a\n100. b\n"}, // three digits
        {"1. a\n2.b\n"},    // no blank after the stop
        {"1. a\n★ 2. b\n"}, // unknown cursor mark
        {"1. a\n٢. b\n"},   // digits of another script do not parse
    };
    for (const auto& c : notMenus)
        EXPECT_TRUE(mr::menu(c.screen).empty()) << c.screen;
}

TEST(AgentMenuReading, ChoosingAnOption) {
    auto options = yesAlwaysNo();
    // A missing number means that no option may be chosen. The choice "2" is such a case: a choice
    // is matched by its wording and never by the number of an option.
    struct Case {
        const char* choice;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"allow", 1},
        {"yes", 1},
        {"allow for session", 2},
        {"deny", 3},
        {"Yes (recommended)", 1},    // exact after normalising
        {"yes for this session", 1}, // prefix: it starts with the label "yes"
        {"", 1},                     // empty choice: prefix of every label
        {"2", std::nullopt},
        {"yes please", 1}, // long choice starting with a label
        {"maybe", std::nullopt},
        {"dont", 2}, // contained
    };
    for (const auto& c : cases) {
        auto found = mr::option(c.choice, options);
        // This has to be fatal: if an option were found where none is expected, the comparison
        // below would read an empty optional.
        ASSERT_EQ(found.has_value(), c.number.has_value()) << c.choice;
        if (found) {
            EXPECT_EQ(found->number, *c.number) << c.choice;
        }
    }
    // Short choices match only labels that start with them.
    std::vector<AgentMenuOption> words{{1, "Ok", false}, {2, "No", false}};
    // "oka" starts with the label "ok", which would be enough for a long choice such as "yes
    // please", but is too weak a sign for so short a word.
    EXPECT_FALSE(mr::option("oka", words));
    EXPECT_EQ(mr::option("no", words)->number, 2);

    // Neither choice below occurs in the label it picks. "revise" stands for refusing the plan and
    // "implement the plan" for accepting it, although "plan" also occurs inside "planning" in the
    // other label.
    std::vector<AgentMenuOption> plan{{1, "Yes, and auto-accept", false},
                                      {2, "No, keep planning", false}};
    EXPECT_EQ(mr::option("revise", plan)->number, 2);
    EXPECT_EQ(mr::option("implement the plan", plan)->number, 1);
}

TEST(AgentMenuReading, FreeTextOption) {
    std::vector<AgentMenuOption> options{{1, "Red", false}, {2, "Type something.", false}};
    EXPECT_EQ(mr::freeTextOption(options)->number, 2);
    // The option is recognised by its label wherever it stands, here in first place; a menu of
    // fixed answers yields none.
    EXPECT_EQ(mr::freeTextOption({{1, "Other answer", false}, {2, "x", false}})->number, 1);
    EXPECT_FALSE(mr::freeTextOption(yesAlwaysNo()));
}

TEST(AgentMenuReading, Normalize) {
    EXPECT_EQ(mr::normalize("Yes, and don't ask again (recommended)"), "yes and dont ask again");
    // The tab is dropped without leaving a space, which joins the two words, while the blanks
    // around the removed dash shrink to one. Lowercasing also covers the accented É.
    EXPECT_EQ(mr::normalize("  Élan\tvital — 2 "), "élanvital 2");
    EXPECT_EQ(mr::normalize("Recommended"), "");
}

TEST(AgentMenuReading, QuestionPlace) {
    EXPECT_EQ(mr::questionPlace("x\n│ Question 2/3 │\nmore"),
              (std::pair<std::int64_t, std::int64_t>{2, 3}));
    // The capital letter is required. Further down, the last counter on the screen wins, a number
    // too large for 64 bits gives no value instead of an error, and a letter directly after the
    // total spoils the match.
    EXPECT_FALSE(mr::questionPlace("question 2/3"));
    EXPECT_EQ(mr::questionPlace("Question 1/2\nQuestion 2/2\n")->first, 2);
    EXPECT_FALSE(mr::questionPlace("Question 99999999999999999999/2"));
    EXPECT_FALSE(mr::questionPlace("Question 2/3x"));
}

TEST(AgentMenuReading, MenuQuestion) {
    // The lines above the first option are joined with a space once their borders are gone. The
    // blank line before the menu does not end the question, but the top border does.
    std::string boxed = "╭────────╮\n│ Pick a colour │\n│ for the wall  │\n\n│ 1. Red │\n"
                        "│ 2. Blue │\n╰────╯";
    EXPECT_EQ(mr::menuQuestion(boxed), "Pick a colour for the wall");
    // The counter line is left out of the question, so the text can be compared with what the
    // agent asked.
    std::string counted = " Question 1/2\n Which one?\n\n\n 1. a\n 2. b\n";
    EXPECT_EQ(mr::menuQuestion(counted), "Which one?");
    EXPECT_FALSE(mr::menuQuestion("1. a\n2. b\n"));
    EXPECT_FALSE(mr::menuQuestion("no menu here"));
    // A rule ends the walk upwards, which keeps older output out of the question.
    std::string ruled = "Old text\n────────\nNew question\n1. a\n2. b";
    EXPECT_EQ(mr::menuQuestion(ruled), "New question");
}

TEST(AgentMenuReading, QuestionScreensAndOpeningKeys) {
    // Case and line breaks are levelled before the markers are searched, so a phrase wrapped by
    // the terminal still matches. With an empty marker list no screen is a question.
    EXPECT_TRUE(mr::isQuestionScreen("Do you want\n   to PROCEED?", mr::defaultQuestionMarkers()));
    EXPECT_TRUE(mr::isQuestionScreen("Press Enter to continue", mr::defaultQuestionMarkers()));
    EXPECT_FALSE(mr::isQuestionScreen("all good", mr::defaultQuestionMarkers()));
    EXPECT_FALSE(mr::isQuestionScreen("do you want to proceed?", {}));

    // Symbols and words give the same key name, in the form the pane is sent. Both the key and "to
    // answer" must be present: either alone may be ordinary text.
    EXPECT_EQ(mr::openQuestionKeys("Press ⌥ + ↑ to answer"), (std::vector<std::string>{"alt+up"}));
    EXPECT_EQ(mr::openQuestionKeys("ALT+UP TO ANSWER"), (std::vector<std::string>{"alt+up"}));
    EXPECT_FALSE(mr::openQuestionKeys("press alt+up"));
    EXPECT_FALSE(mr::openQuestionKeys("to answer, scroll"));
}

TEST(AgentMenuReading, UnansweredQuestionsFollowTheCounter) {
    Pending three{PendingQuestion{{q("a"), q("b"), q("c")}}};
    // Counter 2/3 drops one question and records that 1 was dropped; 3/3 drops two and records 2.
    // The count keeps the original positions known after the cut.
    auto cut = mr::unanswered(three, std::string("Question 2/3"));
    // The questions before the one shown count as answered.
    EXPECT_EQ(cut, (Pending{PendingQuestion{{q("b"), q("c")}, 1}}));
    EXPECT_EQ(mr::unanswered(three, std::string("Question 3/3")),
              (Pending{PendingQuestion{{q("c")}, 2}}));
    // Nothing is cut when the first question is shown, when the position lies past the total, when
    // the total differs from the three questions held, or when there is no counter.
    for (const char* screen : {"Question 1/3", "Question 4/3", "Question 2/4", "nothing"})
        EXPECT_EQ(mr::unanswered(three, std::string(screen)), three) << screen;
    EXPECT_EQ(mr::unanswered(three, std::nullopt), three);
    Pending one{PendingQuestion{{q("a")}}};
    EXPECT_EQ(mr::unanswered(one, std::string("Question 1/1")), one);
    Pending plan{PendingPlan{"p"}};
    EXPECT_EQ(mr::unanswered(plan, std::string("Question 2/2")), plan);
    EXPECT_EQ(mr::unanswered(std::nullopt, std::string("Question 2/2")), std::nullopt);
}

TEST(AgentMenuReading, OptionJSON) {
    AgentMenuOption option{2, "No", true};
    EXPECT_EQ(option.encode().serialized(), R"({"label":"No","number":2,"selected":true})");
    EXPECT_EQ(AgentMenuOption::decode(option.encode()), option);
    // The selected field is missing, and decoding throws instead of assuming false.
    EXPECT_THROW(AgentMenuOption::decode(JSON::object({{"label", "x"}, {"number", 1}})), JSONError);
}
