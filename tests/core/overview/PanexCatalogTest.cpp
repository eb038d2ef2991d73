/*
 * Checks how a schema document is turned into a sorted list of command forms, with a title, a
 * group and typed fields for each request. The first test pins down the catalog built from the
 * bundled schema; the others feed small documents, built by document and fieldFor, through the
 * same load function. References are resolved against the document's definitions, and the kind of
 * each field follows from its schema. Unusable documents give an empty list instead of an error.
 */
#include "core/overview/PanexCatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tolvan {
namespace {

// A schema document with the given definitions and one variant per (method, params schema).
std::string document(const JSON& defs, const std::vector<std::pair<std::string, JSON>>& methods) {
    // Each variant names its method as a constant inside its properties, next to the schema of its
    // parameters. load reads the method name from there.
    JSON::Array variants;
    for (const auto& [method, params] : methods)
        variants.push_back(JSON::object(
            {{"type", "object"},
             {"properties",
              JSON::object({{"method", JSON::object({{"const", method}})}, {"params", params}})}}));
    return JSON::object({{"schemas",
                          JSON::object({{"request",
                                         JSON::object({{"$defs", defs}, {"oneOf", variants}})}})}})
        .serialized();
}

// One spec made from a params schema holding a single property `p`.
PanexField fieldFor(const JSON& property, const JSON& defs = JSON::Object{}) {
    // The method name x.y has no meaning of its own; the document only needs one variant for its
    // single field to be read back.
    const auto specs = PanexCatalog::load(
        document(defs, {{"x.y", JSON::object({{"properties", JSON::object({{"p", property}})}})}}));
    EXPECT_EQ(specs.size(), 1U);
    EXPECT_EQ(specs.front().fields.size(), 1U);
    return specs.front().fields.front();
}

// Sends the expected template through the same formatter, so a comparison does not depend on
// hand-written indentation.
std::string prettyOf(std::string_view json) {
    return PanexCatalog::pretty(JSON::parse(json));
}

TEST(PanexCatalog, TheBundledSchemaGivesEveryRequestButTheHeldOpenOnes) {
    // These counts belong to the bundled schema and the tables beside it, so adding or removing a
    // method means changing them here. There is a title for each method but events.subscribe, 101
    // in all. server.ssh_agent.register has a title but no form, which leaves the 100 commands
    // expected below.
    EXPECT_EQ(PanexCatalog::titles().size(), 101U);
    EXPECT_EQ(PanexCatalog::groups().size(), 19U);
    EXPECT_EQ(PanexCatalog::readingMethods().size(), 30U);
    EXPECT_EQ(PanexCatalog::confirmedMethods().size(), 9U);
    EXPECT_EQ(PanexCatalog::waitingMethods().size(), 4U);
    EXPECT_EQ(PanexCatalog::notCommands().size(), 2U);
    // Every method has a title except the event stream, which is never a form.
    for (const auto method : panex::allPanexMethods())
        EXPECT_EQ(PanexCatalog::titles().contains(method),
                  method != panex::PanexMethod::eventsSubscribe)
            << panex::rawValue(method);

    const auto& specs = PanexCatalog::commands();
    // Stops the test on a wrong size, since front() and back() are read further down.
    ASSERT_EQ(specs.size(), 100U);
    EXPECT_EQ(std::ranges::count_if(specs, &PanexCommandSpec::readsOnly), 30);
    EXPECT_EQ(std::ranges::count_if(specs, &PanexCommandSpec::needsConfirmation), 9);
    for (const auto& spec : specs)
        EXPECT_NE(spec.title, spec.method) << "every bundled method is known";
    // The two methods that are not commands can't be looked up either, and the lookup answers with
    // a null pointer.
    EXPECT_EQ(PanexCatalog::command("events.subscribe"), nullptr);
    EXPECT_EQ(PanexCatalog::command("server.ssh_agent.register"), nullptr);
    // Sorted by group first and by title within a group.
    EXPECT_TRUE(std::ranges::is_sorted(specs, [](const auto& a, const auto& b) {
        return std::tie(a.group, a.title) < std::tie(b.group, b.title);
    }));
    EXPECT_EQ(specs.front().group, "Agents");
    // Capitals sort before lower-case letters in a byte comparison, so this group comes after
    // names such as Agents and Panes.
    EXPECT_EQ(specs.back().group, "panex window");
    // The same list object every time: decoded once per process.
    EXPECT_EQ(&PanexCatalog::commands(), &specs);

    const PanexCommandSpec* split = PanexCatalog::command("pane.split");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->title, "Split a pane");
    EXPECT_EQ(split->group, "Panes");
    std::vector<std::string> names;
    for (const auto& field : split->fields)
        names.push_back(field.name);
    // The fields that a selection can fill come first, then the others, each part in alphabetical
    // order here. The indexes 3 and 5 used below depend on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"cwd", "target_pane_id", "workspace_id", "direction",
                                               "env", "focus", "ratio", "right_click"}));
    EXPECT_EQ(split->fields[3].kind, PanexField::Kind(PanexField::Choice{{"down", "right"}}));
    EXPECT_EQ(split->fields[5].kind, PanexField::Kind(PanexField::Toggle{}));

    const PanexCommandSpec* wait = PanexCatalog::command("events.wait");
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->readsOnly);
    // get_if gives null when the field is of another kind, which the next line turns into a clean
    // stop before the template is read.
    const auto* match = std::get_if<PanexField::Json>(&wait->fields.front().kind);
    ASSERT_NE(match, nullptr);
    // Both sides are parsed, so indentation and key order don't matter.
    EXPECT_EQ(
        JSON::parse(match->templateText),
        JSON::parse(R"({"event":"pane_agent_status_changed","pane_id":"","agent_status":"done"})"));
    EXPECT_TRUE(PanexCatalog::command("tab.close")->needsConfirmation);
}

TEST(PanexCatalog, UnusableDocumentsGiveNoForms) {
    EXPECT_TRUE(PanexCatalog::load(std::nullopt).empty());
    // The last text has the right outline, but its definitions are a list where an object is
    // needed.
    for (const char* text : {"", "not json", "[]", R"({"schemas":{}})",
                             R"({"schemas":{"request":{"$defs":[],"oneOf":[]}}})"})
        EXPECT_TRUE(PanexCatalog::load(std::string_view(text)).empty()) << text;
    // Without "oneOf" there are no variants; a variant without a method text is skipped.
    EXPECT_TRUE(
        PanexCatalog::load(std::string_view(R"({"schemas":{"request":{"$defs":{}}}})")).empty());
    // An empty method name is still text, so the variant counts; only a name that isn't text is
    // skipped.
    EXPECT_TRUE(PanexCatalog::load(document(JSON::Object{}, {{"", JSON::Object{}}})).size() == 1);
    // The first variant's method is the number 3 and the second variant isn't an object, so
    // neither yields a form.
    const std::string noMethod =
        R"({"schemas":{"request":{"$defs":{},"oneOf":[{"properties":{"method":{"const":3}}},7]}}})";
    EXPECT_TRUE(PanexCatalog::load(std::string_view(noMethod)).empty());
}

TEST(PanexCatalog, MethodsTheClientDoesNotKnowAreOfferedWithConfirmation) {
    // Eight methods go in and six come out, since events.subscribe and server.ssh_agent.register
    // are left out even when the schema lists them.
    const auto specs =
        PanexCatalog::load(document(JSON::Object{}, {{"events.subscribe", JSON::Object{}},
                                                     {"server.ssh_agent.register", JSON::Object{}},
                                                     {"pane.zoom", JSON::Object{}},
                                                     {"gadget.spin", JSON::Object{}},
                                                     {"agent.frobnicate", JSON::Object{}},
                                                     {"ping", JSON::Object{}},
                                                     {"notification.show", JSON::Object{}},
                                                     {"..", JSON::Object{}}}));
    std::vector<std::string> listed;
    for (const auto& spec : specs)
        listed.push_back(spec.group + "/" + spec.title);
    // An unknown method uses its own name as title. Its group comes from the part before the dot
    // if that is known, as with agent, and is panex otherwise. Byte order puts ".." before "Ping
    // panex" and that before "gadget.spin".
    EXPECT_EQ(listed, (std::vector<std::string>{"Agents/agent.frobnicate", "Panes/Zoom a pane",
                                                "panex/..", "panex/Ping panex", "panex/gadget.spin",
                                                "panex window/Show a notification in panex"}));
    // In the sorted list, index 0 is agent.frobnicate, 1 is pane.zoom and 3 is ping. A method the
    // client doesn't know can't be taken for read-only, so it asks for confirmation.
    const PanexCommandSpec& unknown = specs.front();
    EXPECT_FALSE(unknown.readsOnly);
    EXPECT_TRUE(unknown.needsConfirmation);
    EXPECT_FALSE(specs[1].needsConfirmation);
    EXPECT_TRUE(specs[3].readsOnly);
}

TEST(PanexCatalog, PropertyKinds) {
    // The enum holds a number between its texts to show that only the texts become choices. Alias
    // points to Dir, so reaching the choices takes two steps.
    const JSON defs = JSON::parse(R"({
        "Dir": {"type": "string", "enum": ["left", 3, "right"]},
        "Alias": {"$ref": "#/$defs/Dir"},
        "Obj": {"type": "object", "required": ["x", "z"],
                "properties": {"x": {"type": "integer"}, "y": {"type": "string"}}}})");
    struct Case {
        const char* property;
        PanexField::Kind kind;
    };
    // A null alternative is set aside, and the one type left decides the kind. Two real
    // alternatives, such as integer and string, leave no single kind, so the field becomes free
    // JSON. A reference is found by the last part of its path, which is why #/definitions/Alias
    // works too. For Obj the template holds just the required keys: x gives 0, and z, which has no
    // schema, gives null.
    const Case cases[] = {
        {R"({"type":["string","null"]})", PanexField::Text{}},
        {R"({"type":["null","number"]})", PanexField::Number{}},
        {R"({"type":"boolean"})", PanexField::Toggle{}},
        {R"({"anyOf":[{"type":"integer"},{"type":"null"}]})", PanexField::Integer{}},
        {R"({"anyOf":[{"type":"integer"},{"type":"string"}]})", PanexField::Json{"{}"}},
        {R"({"oneOf":[{"$ref":"#/$defs/Alias"},{"type":"null"}]})",
         PanexField::Choice{{"left", "right"}}},
        {R"({"$ref":"#/definitions/Alias"})", PanexField::Choice{{"left", "right"}}},
        {R"({"type":"array","items":{"type":"string"}})", PanexField::List{}},
        {R"({"type":"array","items":{"type":"integer"}})", PanexField::Json{"[]"}},
        {R"({"type":"array"})", PanexField::Json{"[]"}},
        {R"({"$ref":"#/$defs/Obj"})", PanexField::Json{prettyOf(R"({"x":0,"z":null})")}},
        {R"({"type":"object"})", PanexField::Json{"{}"}},
        {R"({"const":"fixed"})", PanexField::Json{"\"fixed\""}},
        {R"({"$ref":"#/$defs/Missing"})", PanexField::Json{"{}"}},
    };
    // The text of the property is printed on failure, because the cases have no names.
    for (const auto& c : cases)
        EXPECT_EQ(fieldFor(JSON::parse(c.property), defs).kind, c.kind) << c.property;
}

TEST(PanexCatalog, FieldsCarryNotesDefaultsAndFills) {
    const PanexField which = fieldFor(JSON::parse(
        R"({"type":"array","items":{"type":"string","enum":["a","b"]},"description":"Which"})"));
    // The allowed values of the items do not make this a choice, since several may be given. They
    // are added to the note after the description instead.
    EXPECT_EQ(which.kind, PanexField::Kind(PanexField::List{}));
    EXPECT_EQ(which.note, "Which Any of: a, b");
    EXPECT_EQ(
        fieldFor(JSON::parse(R"({"type":"array","items":{"type":"string","enum":["a"]}})")).note,
        "Any of: a");
    // The description is a number and not text, so the field has no note; the default is kept as a
    // JSON value.
    const PanexField counted =
        fieldFor(JSON::parse(R"({"type":"integer","default":10,"description":7})"));
    EXPECT_EQ(counted.defaultValue, JSON(10));
    EXPECT_FALSE(counted.note);
    EXPECT_EQ(counted.label(), "p");

    const auto specs = PanexCatalog::load(
        document(JSON::Object{}, {{"tab.list", JSON::parse(R"({"required":["tab_id","count"],
            "properties":{"after":{"type":"string"},"count":{"type":"integer"},
                          "pane_id":{"type":"string"},"tab_id":{"type":"string"},
                          "source_pane_id":{"type":"string"}}})")}}));
    ASSERT_EQ(specs.size(), 1U);
    std::vector<std::string> order;
    for (const auto& field : specs.front().fields)
        order.push_back(field.name);
    // Fields with a fill come before the rest, required ones first within each part, and names
    // decide what remains. So the optional pane_id comes before the required count, and after ends
    // up last.
    EXPECT_EQ(order,
              (std::vector<std::string>{"tab_id", "pane_id", "source_pane_id", "count", "after"}));
    EXPECT_EQ(specs.front().fields[0].fill, PanexField::Fill::tab);
    EXPECT_TRUE(specs.front().fields[0].required);
    // The label is the name with its underscores turned into spaces.
    EXPECT_EQ(specs.front().fields[2].label(), "source pane id");

    // Fills go by the exact field name: target stands for a pane, while plain pane matches
    // nothing.
    EXPECT_EQ(PanexCatalog::fill("target"), PanexField::Fill::pane);
    EXPECT_EQ(PanexCatalog::fill("workspace_id"), PanexField::Fill::space);
    EXPECT_EQ(PanexCatalog::fill("cwd"), PanexField::Fill::cwd);
    EXPECT_FALSE(PanexCatalog::fill("pane"));
}

TEST(PanexCatalog, SamplesStopAtDepthAndFollowReferences) {
    // Each level requires "n", the next level; the seventh level is null.
    JSON::Object defs;
    // Nine linked levels are more than the sample will follow, so the depth limit ends the nesting
    // and not a missing definition.
    for (int i = 0; i < 9; ++i)
        defs.insert_or_assign(
            "L" + std::to_string(i),
            JSON::object(
                {{"type", "object"},
                 {"required", JSON::array({"n"})},
                 {"properties",
                  JSON::object(
                      {{"n", JSON::object({{"$ref", "#/$defs/L" + std::to_string(i + 1)}})}})}}));
    // The depth argument starts at 0. Levels 0 to 5 give objects, and the value inside the sixth
    // object is null.
    JSON sample = PanexCatalog::sample(JSON::object({{"$ref", "#/$defs/L0"}}), defs, 0);
    for (int level = 0; level < 6; ++level) {
        ASSERT_TRUE(sample.asObject()) << level;
        // The copy is taken before sample is replaced, because member points into sample itself.
        JSON next = *sample.member("n");
        sample = std::move(next);
    }
    EXPECT_TRUE(sample.isNull());

    // References that loop end without hanging.
    const JSON loop = JSON::parse(R"({"A":{"$ref":"#/$defs/B"},"B":{"$ref":"#/$defs/A"}})");
    // A and B point at each other. Resolving gives up and returns a schema that still has its
    // reference, so callers have to cope with an unresolved one.
    EXPECT_TRUE(PanexCatalog::resolve(JSON::parse(R"({"$ref":"A"})"), loop).member("$ref"));

    const JSON defs2 = JSON::parse(R"({"S":{"type":"string"}})");
    struct Case {
        const char* schema;
        const char* sample;
    };
    // These cases fix the order of precedence. The first enum value is used where there is one,
    // then the first alternative that isn't null, with oneOf ahead of anyOf, and then the type. If
    // oneOf offers only null, the type beside it decides, and a lone null type gives an empty
    // object.
    const Case cases[] = {
        {R"({"enum":[4,5]})", "4"},
        {R"({"oneOf":[{"type":"null"},{"$ref":"#/$defs/S"}],"anyOf":[{"type":"integer"}]})",
         R"("")"},
        {R"({"oneOf":[{"type":"null"}],"type":"boolean"})", "false"},
        {R"({"anyOf":[{"type":"number"}]})", "0"},
        {R"({"type":["null","array"]})", "[]"},
        {R"({"type":"null"})", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanexCatalog::sample(JSON::parse(c.schema), defs2, 0), JSON::parse(c.sample))
            << c.schema;
}

TEST(PanexCatalog, PrettyTextIsIndentedSortedAndReadsBack) {
    const JSON value = JSON::parse(R"({"b":[1,{"c":"a/b"}],"a":{},"e":[]})");
    const std::string text = PanexCatalog::pretty(value);
    // Keys are sorted, nested levels are indented by two spaces, empty containers stay on one
    // line, and the slash is not escaped.
    EXPECT_EQ(text, "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": \"a/b\"\n    }\n  "
                    "],\n  \"e\": []\n}");
    EXPECT_EQ(JSON::parse(text), value);
    // JSON has no way to write a value that is not a number, so the text falls back to an empty
    // object.
    EXPECT_EQ(PanexCatalog::pretty(JSON(std::nan(""))), "{}");
}

} // namespace
} // namespace tolvan
