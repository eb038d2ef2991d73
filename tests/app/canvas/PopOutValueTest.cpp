// What a pop-out window shows, in its encoded form: each case's one member and its values, what
// reads back, what fails and with which message; and the list of windows kept for the next
// launch, where one unreadable value leaves the others to open.

#include "app/canvas/PopOutView.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvan;

namespace popoutvalue {

PopOutOrigin besideP3() {
    PopOutOrigin origin;
    origin.workspace = "w1";
    origin.tab = "w1:t2";
    origin.index = 1;
    origin.neighbor = "w1:p3";
    origin.direction = "right";
    origin.ratio = 0.4;
    return origin;
}

const PopOut moved = PopOuts::Moved{"mini", "w7", besideP3()};

} // namespace popoutvalue

using namespace popoutvalue;

TEST(PopOutValue, EachCaseEncodesAsOneMemberAndReadsBack) {
    struct Case {
        const char* name;
        PopOut value;
        const char* encoded;
    };
    const std::vector<Case> cases = {
        {"space", PopOuts::Space{"mini", "w1"}, R"({"space":{"machine":"mini","id":"w1"}})"},
        {"pane", PopOuts::Pane{"mini", "w1:p2"}, R"({"pane":{"machine":"mini","id":"w1:p2"}})"},
        {"moved", moved,
         R"({"moved":{"machine":"mini","space":"w7","from":{"workspace":"w1","tab":"w1:t2",
             "index":1,"neighbor":"w1:p3","direction":"right","ratio":0.4,"first":false}}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodePopOut(c.value), JSON::parse(c.encoded)) << c.name;
        EXPECT_EQ(decodePopOut(JSON::parse(c.encoded)), c.value) << c.name;
        EXPECT_EQ(decodePopOut(JSON::parse(encodePopOut(c.value).serialized())), c.value) << c.name;
    }
    // Members of other names are not looked at.
    EXPECT_EQ(decodePopOut(JSON::parse(R"({"pane":{"machine":"mini","id":"p2"},"frame":[1,2]})")),
              (PopOut{PopOuts::Pane{"mini", "p2"}}));
}

TEST(PopOutValue, ReadingFailsWithoutExactlyOneCaseOrAValue) {
    const std::string wrongCount = "Invalid number of keys found, expected one.";
    struct Case {
        const char* encoded;
        std::string message; // the error's text, or a word it names
        bool exact;
    };
    const std::vector<Case> cases = {
        {R"({"space":{"machine":"m","id":"w1"},"pane":{"machine":"m","id":"p1"}})", wrongCount,
         true},
        {R"({})", wrongCount, true},
        {R"({"window":{"machine":"m","id":"w1"}})", wrongCount, true},
        {R"({"space":{"machine":"m"}})", "id", false},
        {R"({"pane":{"id":"p1"}})", "machine", false},
        {R"({"pane":"p1"})", "pane", false},
        {R"({"moved":{"machine":"m","space":"w7"}})", "from", false},
        {R"({"moved":{"machine":"m","space":"w7","from":{"workspace":"w1","tab":"t1"}}})", "index",
         false},
        {R"({"space":{"machine":"m","id":7}})", "id", false},
        {R"(["space"])", "not a JSON object", false},
    };
    for (const Case& c : cases) {
        try {
            decodePopOut(JSON::parse(c.encoded));
            ADD_FAILURE() << c.encoded << " read";
        } catch (const JSONError& error) {
            if (c.exact)
                EXPECT_EQ(std::string(error.what()), c.message) << c.encoded;
            else
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                    << c.encoded << ": " << error.what();
        }
    }
}

TEST(PopOutValue, TheKeptWindowsOpenAgainAndAnUnreadableOneIsReportedAlone) {
    const std::vector<PopOut> open = {PopOuts::Space{"mini", "w1"}, moved,
                                      PopOuts::Pane{"studio", "p4"}};
    PopOutRestoration::Restored back =
        PopOutRestoration::restored(JSON::parse(PopOutRestoration::stored(open).serialized()));
    EXPECT_EQ(back.popOuts, open);
    EXPECT_TRUE(back.errors.empty());

    // Nothing kept: nothing to open, nothing to say.
    back = PopOutRestoration::restored(JSON());
    EXPECT_TRUE(back.popOuts.empty());
    EXPECT_TRUE(back.errors.empty());

    // The second of three has two cases: the first and the third still open, in order.
    back = PopOutRestoration::restored(JSON::parse(
        R"([{"space":{"machine":"mini","id":"w1"}},
            {"space":{"machine":"mini","id":"w2"},"pane":{"machine":"mini","id":"p1"}},
            {"pane":{"machine":"studio","id":"p4"}}])"));
    EXPECT_EQ(back.popOuts,
              (std::vector<PopOut>{PopOuts::Space{"mini", "w1"}, PopOuts::Pane{"studio", "p4"}}));
    ASSERT_EQ(back.errors.size(), 1u);
    EXPECT_NE(back.errors[0].find("window 2"), std::string::npos) << back.errors[0];
    EXPECT_NE(back.errors[0].find("Invalid number of keys found, expected one."), std::string::npos)
        << back.errors[0];

    // A value that is no list at all opens nothing and says so.
    back = PopOutRestoration::restored(JSON::parse(R"({"space":{"machine":"mini","id":"w1"}})"));
    EXPECT_TRUE(back.popOuts.empty());
    ASSERT_EQ(back.errors.size(), 1u);
    EXPECT_NE(back.errors[0].find("not a list"), std::string::npos) << back.errors[0];
}
