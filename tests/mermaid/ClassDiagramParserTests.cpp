/*
 * Feeds class diagram source, one string per line, to the parser and compares the resulting model
 * field by field. Most tests go through a helper that puts the header in front, while the header
 * and member tests call the parser's entry points directly. A wrong header throws, whereas the
 * unusable body lines tried here are dropped without an error. The last test carries a parsed
 * model on into the text output model.
 */
#include "mermaid/parse/AsciiClassDiagram.hpp"
#include "mermaid/parse/ClassDiagram.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::ClassDiagram;
using mermaid::ClassMember;
using mermaid::parseClassDiagram;

ClassDiagram parseClassLines(std::vector<std::string> body) {
    body.insert(body.begin(), "classDiagram");
    return parseClassDiagram(body);
}

TEST(ClassDiagramParser, HeaderForms) {
    // Case and trailing blanks do not matter, but a leading blank, a suffix or further words on
    // the header line do.
    for (const char* good : {"classDiagram", "CLASSDIAGRAM", "classdiagram   "})
        EXPECT_NO_THROW(parseClassDiagram({good})) << good;
    for (const char* bad : {"classDiagram-v2", "classDiagram direction LR", " classDiagram"}) {
        try {
            parseClassDiagram({bad, "class A"});
            ADD_FAILURE() << bad;
        } catch (const mermaid::ClassParserError& error) {
            // The error reports the line as it was given, so the leading blank of the last case
            // must survive.
            EXPECT_EQ(error.found(), bad);
            EXPECT_EQ(std::string(error.what()), std::string("Invalid class diagram header. "
                                                             "Expected 'classDiagram', found '") +
                                                     bad + "'.");
        }
    }
    // No lines at all is an empty diagram, not a header error.
    EXPECT_EQ(parseClassDiagram({}), ClassDiagram{});
}

TEST(ClassDiagramParser, MembersTable) {
    struct Case {
        const char* line;
        ClassMember member;
    };
    // The member fields are, in order: visibility, name, type, static, abstract, method,
    // parameters; {} stands for an absent value. In "-List~int~ ids$" the minus is the visibility,
    // the closing $ makes it static, the last word is the name and the rest becomes the type
    // List<int>. In "~Map~K, V~ table" the first ~ is the visibility and the next two enclose the
    // generic arguments.
    const std::vector<Case> cases = {
        {"+int age", {"+", "age", "int", false, false, false, {}}},
        {"+isMammal() bool", {"+", "isMammal", "bool", false, false, true, {}}},
        {"+String name", {"+", "name", "String", false, false, false, {}}},
        {"-List~int~ ids$", {"-", "ids", "List<int>", true, false, false, {}}},
        {"count", {"", "count", {}, false, false, false, {}}},
        {"+getId$() int", {"+", "getId", "int", true, false, true, {}}},
        {"someMethod()$", {"", "someMethod", {}, true, false, true, {}}},
        {"+items() List~List~T~~", {"+", "items", "List<List<T>>", false, false, true, {}}},
        {"run(Job~T~ job) int*", {"", "run", "int", false, true, true, "Job<T> job"}},
        {"Config config$", {"", "config", "Config", true, false, false, {}}},
        {"area()* double", {"", "area", "double", false, true, true, {}}},
        // Both markers together: static and abstract, in either order and at either end.
        {"+run(x)$* Void", {"+", "run", "Void", true, true, true, "x"}},
        {"+run(x)*$ Void", {"+", "run", "Void", true, true, true, "x"}},
        {"run() Void$*", {"", "run", "Void", true, true, true, {}}},
        {"run()$ *", {"", "run", {}, true, true, true, {}}},
        {"#move(int x, int y) ;", {"#", "move", {}, false, false, true, "int x, int y"}},
        {"~Map~K, V~ table", {"~", "table", "Map<K, V>", false, false, false, {}}},
        {"abstract*", {"", "abstract", {}, false, true, false, {}}},
        // The name first and its type after a colon.
        {"-name: string", {"-", "name", "string", false, false, false, {}}},
        {"+ids: List~int~", {"+", "ids", "List<int>", false, false, false, {}}},
        {"count$ : int", {"", "count", "int", true, false, false, {}}},
    };
    for (const Case& c : cases) {
        const auto member = mermaid::parseClassMember(c.line);
        // The result is optional and is dereferenced on the next line, so an unparsed case has to
        // end the test here.
        ASSERT_TRUE(member) << c.line;
        EXPECT_EQ(*member, c.member) << c.line;
    }
    // Once the semicolon or the blanks are gone no name is left, so there is no member.
    EXPECT_FALSE(mermaid::parseClassMember(";"));
    EXPECT_FALSE(mermaid::parseClassMember("  "));
}

TEST(ClassDiagramParser, EveryRelationshipArrow) {
    struct Case {
        const char* arrow;
        const char* type;
        const char* markerAt;
    };
    // markerAt names the end that carries the symbol. A plain "--" has none, yet it is stored as
    // an association marked "to", exactly like "-->".
    const std::vector<Case> cases = {
        {"<|--", "inheritance", "from"}, {"--|>", "inheritance", "to"},
        {"<|..", "realization", "from"}, {"..|>", "realization", "to"},
        {"*--", "composition", "from"},  {"--*", "composition", "to"},
        {"o--", "aggregation", "from"},  {"--o", "aggregation", "to"},
        {"<--", "association", "from"},  {"-->", "association", "to"},
        {"--", "association", "to"},     {"<..", "dependency", "from"},
        {"..>", "dependency", "to"},
    };
    for (const Case& c : cases) {
        const ClassDiagram d = parseClassLines({std::string("Duck ") + c.arrow + " Animal"});
        ASSERT_EQ(d.relationships.size(), 1u) << c.arrow;
        EXPECT_EQ(d.relationships[0].type, c.type) << c.arrow;
        EXPECT_EQ(d.relationships[0].markerAt, c.markerAt) << c.arrow;
        // The ends keep their written order whatever way the arrow points: "Duck <|-- Animal"
        // still runs from Duck, and only markerAt tells the direction.
        EXPECT_EQ(d.relationships[0].from, "Duck");
        EXPECT_EQ(d.relationships[0].to, "Animal");
    }
    // An incomplete arrow, an arrow with two heads and an arrow without blanks around it each give
    // no relationship.
    EXPECT_TRUE(parseClassLines({"A <. B", "A <--> B", "A-->B"}).relationships.empty());
}

TEST(ClassDiagramParser, CardinalitiesAndLabels) {
    const ClassDiagram d = parseClassLines(
        {"Customer \"1\" --> \"*\" Ticket : buys", "A \"one or **more**\" o-- B:has<br/>many",
         "C --> \"x\"", "D \"\" -- E", "F --> G : : x", "H -- I : "});
    ASSERT_EQ(d.relationships.size(), 5u);
    const auto& buys = d.relationships[0];
    EXPECT_EQ(buys.fromCardinality, "1");
    EXPECT_EQ(buys.toCardinality, "*");
    EXPECT_EQ(buys.label, "buys");
    // Markup is converted in cardinalities as well as labels: ** becomes a b element here, and the
    // br tag becomes a newline in the label below.
    EXPECT_EQ(d.relationships[1].fromCardinality, "one or <b>more</b>");
    EXPECT_EQ(d.relationships[1].to, "B");
    EXPECT_EQ(d.relationships[1].label, "has\nmany");
    // Quoted text with no class name after it is not a cardinality; it becomes the class id,
    // quotes included.
    EXPECT_EQ(d.relationships[2].to, "\"x\"");
    EXPECT_FALSE(d.relationships[2].toCardinality);
    // An empty pair of quotes counts as no cardinality.
    EXPECT_FALSE(d.relationships[3].fromCardinality);
    EXPECT_EQ(d.relationships[3].to, "E");
    // The label starts after the first colon, so a second colon stays part of it.
    EXPECT_EQ(d.relationships[4].label, ": x");
    // Classes in order of first appearance: from before to.
    std::vector<std::string> ids;
    for (const auto& node : d.classes)
        ids.push_back(node.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Customer", "Ticket", "A", "B", "C", "\"x\"", "D", "E",
                                             "F", "G"}));
}

TEST(ClassDiagramParser, ClassBodiesGenericsAnnotationsAndNamespaces) {
    const ClassDiagram d = parseClassLines({
        "namespace Zoo {",
        "class Animal~T~ {",
        "<<abstract>>",
        "+int age",
        "+isMammal() bool",
        ";",
        "}",
        "class Shape { <<interface>> }",
        "class Plain",
        "}",
        "namespace A {",
        "namespace B {",
        "class X",
        "}",
        "namespace Never {",
        "class Y",
        "Animal : +eat(food) void",
        "Zoo : ;",
        "Animal : a -- b",
        "direction LR",
        "note \"hello\"",
    });
    ASSERT_GE(d.classes.size(), 5u);
    const auto& animal = d.classes[0];
    EXPECT_EQ(animal.id, "Animal");
    // The generic part is kept in the label only; the id stays bare, so later lines can refer to
    // the class as Animal.
    EXPECT_EQ(animal.label, "Animal<T>");
    EXPECT_EQ(animal.annotation, "abstract");
    ASSERT_EQ(animal.attributes.size(), 1u);
    // One method comes from the class body and the other from the later "Animal : +eat(food) void"
    // line, which adds to the same class.
    ASSERT_EQ(animal.methods.size(), 2u);
    EXPECT_EQ(animal.methods[1].name, "eat");
    EXPECT_EQ(animal.methods[1].params, "food");
    EXPECT_EQ(d.classes[1].id, "Shape");
    EXPECT_EQ(d.classes[1].annotation, "interface");
    // Of the nested pair only B is recorded, and the namespace that is never closed is not
    // recorded either.
    ASSERT_EQ(d.namespaces.size(), 2u);
    EXPECT_EQ(d.namespaces[0].name, "Zoo");
    // Shape, written on one line with its annotation, becomes a class but is not listed among the
    // ids of its namespace.
    EXPECT_EQ(d.namespaces[0].classIds, (std::vector<std::string>{"Animal", "Plain"}));
    EXPECT_EQ(d.namespaces[1].name, "B");
    EXPECT_EQ(d.namespaces[1].classIds, (std::vector<std::string>{"X"}));
    const auto zoo = std::find_if(d.classes.begin(), d.classes.end(),
                                  [](const auto& c) { return c.id == "Zoo"; });
    ASSERT_NE(zoo, d.classes.end());
    // "Zoo : ;" creates the class although the member text is empty.
    EXPECT_TRUE(zoo->attributes.empty() && zoo->methods.empty());
    // "Animal : a -- b" is not taken for a relationship, and the counts above show that it adds no
    // member either.
    EXPECT_TRUE(d.relationships.empty());
}

TEST(ClassDiagramParser, TextOutputModel) {
    const ClassDiagram d = parseClassLines(
        {"class A {", "+area(r) double", "-int x$", "}", "A <|-- B : is", "B \"1\" --> C"});
    mermaid::ClassDiagram withUnknown = d;
    withUnknown.relationships.push_back({"A", "C", "Inheritance", "to", {}, {}, {}});
    withUnknown.relationships.push_back({"A", "C", "friendship", "to", {}, {}, {}});
    const mermaid::AsciiClassDiagram ascii = mermaid::toAsciiDiagram(withUnknown);
    ASSERT_EQ(ascii.classes.size(), 3u);
    // The text model has no separate parameters: they are joined to the name in parentheses.
    EXPECT_EQ(ascii.classes[0].methods[0],
              (mermaid::AsciiClassMember{"+", "area(r)", std::string("double")}));
    EXPECT_EQ(ascii.classes[0].attributes[0], (mermaid::AsciiClassMember{"-", "x", "int"}));
    // Two parsed relationships plus two added ones give three: "Inheritance" is matched despite
    // its capital letter, while the unknown "friendship" is left out.
    ASSERT_EQ(ascii.relationships.size(), 3u);
    EXPECT_EQ(ascii.relationships[0].type, mermaid::AsciiClassRelationshipType::inheritance);
    EXPECT_EQ(ascii.relationships[0].label, "is");
    EXPECT_EQ(ascii.relationships[2].type, mermaid::AsciiClassRelationshipType::inheritance);
}

} // namespace
