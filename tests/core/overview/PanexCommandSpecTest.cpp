/*
 * Checks how a command form gets its starting values from the current selection, and how the texts
 * entered are turned into request parameters. startingValues gives a map from field names to
 * texts, and params converts such a map back by field kind, throwing a PanexCommandProblem at the
 * first field that fails. Most specs are built by hand with field and spec, while a few tests take
 * real commands from the catalog. The last test covers filling a selection into a JSON template.
 */
#include "core/overview/PanexCommandSpec.hpp"

#include <gtest/gtest.h>

#include "core/overview/PanexCatalog.hpp"

namespace tolvan {
namespace {

using Values = std::map<std::string, std::string>;

// The fill is looked up from the name just as in the catalog, so a test chooses it by naming the
// field pane_id or cwd. It must read out.name, as the argument has already been moved from.
PanexField field(std::string name, PanexField::Kind kind, bool required = false,
                 std::optional<JSON> fallback = std::nullopt) {
    PanexField out;
    out.name = std::move(name);
    out.kind = std::move(kind);
    out.required = required;
    out.defaultValue = std::move(fallback);
    out.fill = PanexCatalog::fill(out.name);
    return out;
}

// Only the method and the fields are set; the title, the group and the flags keep their defaults.
PanexCommandSpec spec(std::string method, std::vector<PanexField> fields) {
    PanexCommandSpec out;
    out.method = std::move(method);
    out.fields = std::move(fields);
    return out;
}

// Turns the exception into its text, so that accepted and refused input can be compared in one
// table.
std::string problem(const PanexCommandSpec& s, const Values& values) {
    try {
        s.params(values);
    } catch (const PanexCommandProblem& p) {
        return p.description;
    }
    return "accepted";
}

TEST(PanexCommandForm, OnlyTheMostSpecificOptionalFillTakesTheSelection) {
    const PanexCommandSpec optional =
        spec("x.y", {field("pane_id", PanexField::Text{}),
                     field("workspace_id", PanexField::Text{}, false, JSON("w9"))});
    const PanexSelection paneAndSpace{"w1:p2", "w1:t1", "w1", "/src"};
    // The pane is more specific than the space, so it alone is taken from the selection and
    // workspace_id falls back to its default w9.
    EXPECT_EQ(optional.startingValues(paneAndSpace),
              (Values{{"pane_id", "w1:p2"}, {"workspace_id", "w9"}}));
    // With no pane selected, the space is the most specific value there is, and it wins over the
    // default w9.
    EXPECT_EQ(optional.startingValues({std::nullopt, std::nullopt, "w1", std::nullopt}),
              (Values{{"workspace_id", "w1"}}));
    // An empty selection value does not count.
    EXPECT_EQ(optional.startingValues({"", std::nullopt, "w1", std::nullopt}),
              (Values{{"workspace_id", "w1"}}));

    // Required fill fields always take their value; the one-field choice is among optional ones.
    const PanexCommandSpec mixed =
        spec("x.y", {field("tab_id", PanexField::Text{}, true),
                     field("pane_id", PanexField::Text{}), field("cwd", PanexField::Text{})});
    // tab_id is required and is filled regardless. Of the optional fields pane_id beats cwd, which
    // is left out although the selection has a directory.
    EXPECT_EQ(mixed.startingValues(paneAndSpace),
              (Values{{"pane_id", "w1:p2"}, {"tab_id", "w1:t1"}}));
}

TEST(PanexCommandForm, StartingValuesFromTemplatesWaitsAndDefaults) {
    const PanexCommandSpec* wait = PanexCatalog::command("events.wait");
    ASSERT_NE(wait, nullptr);
    // Here the selection goes into the JSON template of match_event, not into a text field of its
    // own.
    const Values selectedPane = wait->startingValues({"w1:p3", std::nullopt, std::nullopt, {}});
    EXPECT_EQ(*JSON::parse(selectedPane.at("match_event")).member("pane_id"), JSON("w1:p3"));
    EXPECT_EQ(selectedPane.at("timeout_ms"), "60000");
    // With nothing selected the template keeps its empty pane_id, so the key is still there to be
    // filled in by hand.
    EXPECT_EQ(*JSON::parse(wait->startingValues({}).at("match_event")).member("pane_id"), JSON(""));

    const PanexCommandSpec* start = PanexCatalog::command("agent.start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->startingValues({}).at("timeout_ms"), "30000");
    // Cleared, the wait is still sent.
    const JSON::Object sent = start->params({{"kind", "claude"}, {"name", "a"}, {"pane_id", "p"}});
    EXPECT_EQ(*sent.find("timeout_ms"), JSON(30000));

    // Each field shows how one kind of default becomes text. Whole numbers are written without a
    // decimal point, and 1e17 is written with all its digits, as a whole-number field could not
    // read an exponent back.
    const PanexCommandSpec defaults =
        spec("x.y", {field("half", PanexField::Number{}, false, JSON(2.5)),
                     field("whole", PanexField::Number{}, false, JSON(3)),
                     field("big", PanexField::Integer{}, false, JSON(1e17)),
                     field("flag", PanexField::Toggle{}),
                     field("on", PanexField::Toggle{}, false, JSON(true)),
                     field("name", PanexField::Text{}, false, JSON("n")),
                     field("shape", PanexField::Json{"{}"}, false, JSON::Object{}),
                     field("free", PanexField::Text{})});
    // A toggle without a default starts as false. shape, whose default is an empty object, and
    // free, which has no default, get no entry.
    EXPECT_EQ(defaults.startingValues({}), (Values{{"big", "100000000000000000"},
                                                   {"flag", "false"},
                                                   {"half", "2.5"},
                                                   {"name", "n"},
                                                   {"on", "true"},
                                                   {"whole", "3"}}));
}

TEST(PanexCommandForm, EnteredTextsConvertByKind) {
    const PanexCommandSpec s =
        spec("x.y", {field("side", PanexField::Choice{{"left", "right"}}),
                     field("body", PanexField::Json{"{}"}), field("label", PanexField::Text{}),
                     field("count", PanexField::Integer{}), field("ratio", PanexField::Number{}),
                     field("on", PanexField::Toggle{}), field("names", PanexField::List{})});
    // Space around an entry is trimmed, but the space inside "a b" stays. Lists split at commas
    // and line breaks, and names that match no field are ignored.
    const JSON::Object out = s.params({{"side", " right\n"},
                                       {"body", R"({"a":[1]})"},
                                       {"label", "  a b  "},
                                       {"count", "-42"},
                                       {"ratio", "1e3"},
                                       {"on", "true"},
                                       {"names", "a, b\n\tc"},
                                       {"unknown", "ignored"}});
    EXPECT_EQ(JSON(out), JSON::parse(R"({"side":"right","body":{"a":[1]},"label":"a b",
        "count":-42,"ratio":1000,"on":true,"names":["a","b","c"]})"));
    // Nothing but separators gives an empty list, which is still sent, unlike a field that is
    // absent from the values.
    EXPECT_EQ(*s.params({{"names", ",,\n ,"}}).find("names"), JSON(JSON::Array{}));
    // An optional toggle that is off, or anything but "true", is left out.
    EXPECT_TRUE(s.params({{"on", "yes"}}).empty());
}

TEST(PanexCommandForm, ProblemsNameTheFirstFieldThatFails) {
    // The order of the fields matters, because they are checked in this order and the first
    // failure is the one reported.
    const PanexCommandSpec s =
        spec("x.y", {field("pane_id", PanexField::Text{}, true),
                     field("count", PanexField::Integer{}, true),
                     field("side_of", PanexField::Choice{{"left", "right"}}),
                     field("body", PanexField::Json{"{}"}), field("ratio", PanexField::Number{})});
    struct Case {
        Values values;
        const char* message;
    };
    // In the second case both fields are wrong and pane_id, which comes first, is named. The long
    // number has 20 digits and exceeds a 64-bit integer. Choices are case-sensitive, so Left
    // fails. A leading plus sign is accepted, but infinity is not a number that can be sent.
    const Case cases[] = {
        {{}, "pane id is needed"},
        {{{"pane_id", " \n"}, {"count", "1.5"}}, "pane id is needed"},
        {{{"pane_id", "p"}, {"count", ""}}, "count is needed"},
        {{{"pane_id", "p"}, {"count", "1.5"}}, "count is a whole number"},
        {{{"pane_id", "p"}, {"count", "1 2"}}, "count is a whole number"},
        {{{"pane_id", "p"}, {"count", "99999999999999999999"}}, "count is a whole number"},
        {{{"pane_id", "p"}, {"count", "1"}, {"side_of", "Left"}}, "side of is one of left, right"},
        {{{"pane_id", "p"}, {"count", "1"}, {"body", "{"}}, "body is not valid JSON"},
        {{{"pane_id", "p"}, {"count", "1"}, {"ratio", "half"}}, "ratio is a number"},
        {{{"pane_id", "p"}, {"count", "1"}, {"ratio", "inf"}}, "ratio is a number"},
        {{{"pane_id", "p"}, {"count", "+7"}, {"ratio", "-0.5"}}, "accepted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problem(s, c.values), c.message) << c.message;
}

TEST(PanexCommandForm, DefaultsAreNotSentBack) {
    const PanexCommandSpec s = spec("x.y", {field("limit", PanexField::Integer{}, false, JSON(10)),
                                            field("mode", PanexField::Text{}, true, JSON("a"))});
    // limit equals its default and is optional, so it is left out. mode equals its default too,
    // but is sent because it is required.
    EXPECT_EQ(JSON(s.params({{"limit", "10"}, {"mode", "a"}})), JSON::parse(R"({"mode":"a"})"));
    EXPECT_EQ(JSON(s.params({{"limit", "11"}, {"mode", "a"}})),
              JSON::parse(R"({"limit":11,"mode":"a"})"));
}

TEST(PanexCommandForm, FillingTemplates) {
    // This selection has no tab and an empty directory, so tab_id and cwd must come out as they
    // went in.
    const PanexSelection selection{"w1:p2", std::nullopt, "w1", ""};
    const std::string filled = PanexCatalog::filling(
        R"({"pane_id":"","target":"","tab_id":"","cwd":"","nested":[{"workspace_id":""}],
            "name":""})",
        selection);
    // Empty values are filled by key at any depth, here inside an object within a list. target
    // takes the pane as well, and name has no fill.
    EXPECT_EQ(JSON::parse(filled), JSON::parse(R"({"pane_id":"w1:p2","target":"w1:p2","tab_id":"",
        "cwd":"","nested":[{"workspace_id":"w1"}],"name":""})"));
    // Text that can't be parsed comes back unchanged, so a half-typed template isn't lost.
    EXPECT_EQ(PanexCatalog::filling("{not json", selection), "{not json");
}

} // namespace
} // namespace tolvan
