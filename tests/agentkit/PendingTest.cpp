/*
 * Builds the three sorts of pending item (questions, a permission, a plan) and checks the short
 * summary, the identity text and the JSON form of each. The summary is cut down for display, while
 * the identity text keeps what tells one item from another, so the two are checked side by side.
 * The JSON tests compare exact strings, decode them back and then try malformed objects. Every
 * test builds its own items and shares only the small question() helper.
 */
#include "agentkit/Pending.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// Header, multiSelect and selectionScopes keep their defaults; tests that need them set them
// afterwards.
Question question(std::optional<std::string> instance, std::optional<std::string> id,
                  std::string text, std::vector<QuestionOption> options) {
    Question q;
    q.instanceID = std::move(instance);
    q.id = std::move(id);
    q.text = std::move(text);
    q.options = std::move(options);
    return q;
}

TEST(Pending, FirstLineDropsHeadingMarks) {
    // Blank lines before the text are skipped, and "#" is removed wherever it stands in the line,
    // not just at its start. Input of nothing but white space gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"\n\n  ## Plan: do it\nmore lines", "Plan: do it"},
        {"ab#cd", "abcd"},
        {" \t\n ", ""},
        {"one\r\ntwo", "one\r\ntwo"}, // CR LF is one character and does not end the line
    };
    for (auto [input, expected] : cases)
        EXPECT_EQ(firstLine(input), expected) << input;
}

TEST(Pending, SummaryAndIdentityText) {
    Pending none{PendingQuestion{}};
    EXPECT_EQ(none.summary(), "Question");
    Pending permission{PendingPermission{"Bash", "rm -rf build"}};
    EXPECT_EQ(permission.summary(), "Bash: rm -rf build");
    EXPECT_EQ(permission.identityText(), "Bash|rm -rf build");
    Pending plan{PendingPlan{"# Title\nbody"}};
    EXPECT_EQ(plan.summary(), "Title");
    // The identity keeps the whole plan, marks included, so two plans with the same heading but
    // different bodies stay apart.
    EXPECT_EQ(plan.identityText(), "# Title\nbody");

    Question q = question("I", "X", "T", {{"A", "D"}, {"B", std::nullopt}});
    auto identity = [](std::vector<Question> qs) {
        return Pending{PendingQuestion{std::move(qs)}}.identityText();
    };
    // The instance id comes first; the plain id takes its place only when that is absent, and with
    // neither the text leads. An option without a detail is its label alone, with no colon.
    EXPECT_EQ(identity({q}), "I|T|A:D,B");
    q.instanceID.reset();
    EXPECT_EQ(identity({q}), "X|T|A:D,B");
    q.id.reset();
    Question other = question(std::nullopt, std::nullopt, "U", {});
    // Questions are joined by "||". The bar at the end belongs to the second question, whose list
    // of options is empty.
    EXPECT_EQ(identity({q, other}), "T|A:D,B||U|");
    // Header, multiSelect and scopes take no part.
    Question flagged = q;
    flagged.header = "H";
    flagged.multiSelect = true;
    EXPECT_EQ(identity({flagged}), identity({q}));
}

TEST(Pending, JSONFormsAreSingleCaseObjects) {
    EXPECT_EQ(Pending{PendingPlan{"p/q"}}.encode().serialized(), "{\"plan\":{\"_0\":\"p/q\"}}");
    Pending permission{PendingPermission{"t", "d"}};
    // Keys are written in alphabetical order, so "detail" precedes "tool" although the constructor
    // takes them the other way round.
    EXPECT_EQ(permission.encode().serialized(),
              "{\"permission\":{\"detail\":\"d\",\"tool\":\"t\"}}");
    Question q = question(std::nullopt, "id", "T", {{"A", std::nullopt}});
    q.selectionScopes = std::vector{MenuSelectionScope::defaultScope, MenuSelectionScope::session};
    Pending pending{PendingQuestion{std::vector<Question>{q}}};
    // Absent optionals such as the header are left out, but multiSelect is written even when
    // false, since decoding refuses a question without it.
    EXPECT_EQ(pending.encode().serialized(),
              "{\"question\":{\"_0\":[{\"id\":\"id\",\"multiSelect\":false,\"options\":[{\"label\":"
              "\"A\"}],\"selectionScopes\":[\"default\",\"session\"],\"text\":\"T\"}]}}");
    EXPECT_EQ(Pending::decode(pending.encode()), pending);
    // The rest of a form says how many of its questions stand answered before it; a whole form
    // carries no count.
    Pending rest{PendingQuestion{std::vector<Question>{q}, 2}};
    EXPECT_EQ(rest.encode().serialized(),
              "{\"question\":{\"_0\":[{\"id\":\"id\",\"multiSelect\":false,\"options\":[{\"label\":"
              "\"A\"}],\"selectionScopes\":[\"default\",\"session\"],\"text\":\"T\"}],"
              "\"answered\":2}}");
    EXPECT_EQ(Pending::decode(rest.encode()), rest);
}

TEST(Pending, DecodingRefusesMalformedItems) {
    // In order: no case, two cases at once, a plan without its payload, a permission without its
    // detail, a question without multiSelect, and an unknown scope.
    const char* bad[] = {
        "{}",
        "{\"plan\":{\"_0\":\"a\"},\"question\":{\"_0\":[]}}",
        "{\"plan\":{}}",
        "{\"permission\":{\"tool\":\"t\"}}",
        "{\"question\":{\"_0\":[{\"text\":\"t\",\"options\":[]}]}}",
        ("{\"question\":{\"_0\":[{\"text\":\"t\",\"options\":[],\"multiSelect\":false,"
         "\"selectionScopes\":[\"always\"]}]}}"),
    };
    for (const char* text : bad)
        EXPECT_THROW(Pending::decode(JSON::parse(text)), JSONError) << text;
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand, and FAIL()
    // covers the path where nothing is thrown.
    try {
        Pending::decode(JSON::parse("{\"other\":1}"));
        FAIL();
    } catch (const JSONError& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
    // Unknown members beside one case are ignored; null optionals read as absent.
    Pending p = Pending::decode(JSON::parse("{\"x\":1,\"question\":{\"_0\":[{\"text\":\"t\","
                                            "\"options\":[{\"label\":\"a\",\"detail\":null}],"
                                            "\"multiSelect\":true,\"header\":null}]}}"));
    // std::get and at() throw when the case or the element is not there, so a wrong decode fails
    // the test instead of reading invalid memory.
    const auto& q = std::get<PendingQuestion>(p.value).questions.at(0);
    EXPECT_TRUE(q.multiSelect);
    EXPECT_FALSE(q.header);
    EXPECT_FALSE(q.options.at(0).detail);
}

} // namespace
