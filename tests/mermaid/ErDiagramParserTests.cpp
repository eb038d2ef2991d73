/*
 * Feeds small ER diagrams to parseErDiagram as lists of lines and checks the entities,
 * relationships and attributes it returns. Tests of body statements go through parseErLines, which
 * puts the header in front. A wrong header throws, but a statement that cannot be read is dropped
 * without an error, so bad statements are checked by what is absent from the result.
 */
#include "mermaid/parse/ErDiagram.hpp"

#include <gtest/gtest.h>

namespace {

using mermaid::ErDiagram;
using mermaid::parseErDiagram;

ErDiagram parseErLines(std::vector<std::string> body) {
    body.insert(body.begin(), "erDiagram");
    return parseErDiagram(body);
}

TEST(ErDiagramParser, HeaderAndEmptyInput) {
    EXPECT_EQ(parseErDiagram({}), ErDiagram{});
    EXPECT_EQ(parseErDiagram({"ERDIAGRAM "}), ErDiagram{});
    try {
        parseErDiagram({"graph TD"});
        FAIL();
    } catch (const mermaid::ErParserError& error) {
        EXPECT_STREQ(error.what(),
                     "Invalid ER diagram header. Expected 'erDiagram', found 'graph TD'.");
    }
    // Leading space is refused, although trailing space and capitals pass above, so a caller must
    // strip any indent before the header.
    EXPECT_THROW(parseErDiagram({" erDiagram"}), mermaid::ErParserError);
}

TEST(ErDiagramParser, EveryCardinalityAtBothEnds) {
    struct Case {
        const char* op;
        const char* left;
        const char* right;
        bool identifying;
    };
    // In "}o..||" the left "}o" gives zero-many, ".." makes it non-identifying and "||" gives one.
    // A foot turned the other way, as in "|{..}|", still reads as many.
    const std::vector<Case> cases = {
        {"||--||", "one", "one", true},
        {"|o--o|", "zero-one", "zero-one", true},
        {"o|..|o", "zero-one", "zero-one", false},
        {"}|--|{", "many", "many", true},
        {"|{..}|", "many", "many", false},
        {"}o--o{", "zero-many", "zero-many", true},
        {"||--o{", "one", "zero-many", true},
        {"}o..||", "zero-many", "one", false},
    };
    for (const Case& c : cases) {
        const ErDiagram d = parseErLines({std::string("A ") + c.op + " B : rel"});
        ASSERT_EQ(d.relationships.size(), 1u) << c.op;
        EXPECT_EQ(d.relationships[0].cardinality1, c.left) << c.op;
        EXPECT_EQ(d.relationships[0].cardinality2, c.right) << c.op;
        EXPECT_EQ(d.relationships[0].identifying, c.identifying) << c.op;
    }
    for (const char* bad : {"A |||--|| B : x", "A ||--o{ B", "A oo--|| B : x", "A {}--|| B : x",
                            "A |--| B : x", "A ||---|| B : x", "A ||-.|| B : x"})
        EXPECT_TRUE(parseErLines({bad}).relationships.empty()) << bad;
    // A relationship without its label must not leave its two entities behind either.
    EXPECT_TRUE(parseErLines({"A ||--o{ B"}).entities.empty());
}

TEST(ErDiagramParser, RealWorldSchema) {
    const ErDiagram d = parseErLines({
        "%% a comment line is just an unknown statement",
        "CUSTOMER ||--o{ ORDER : places",
        "ORDER ||--|{ LINE-ITEM : \"contains\"",
        "ORDER }o..|| CUSTOMER : 'belongs to",
        "CUSTOMER {",
        "  string name",
        "  int id pk fk",
        "  string email UK \"primary <br> contact\" FK \"second\"",
        "  int code PK, FK",
        "  A ||--o{ B : inside",
        "  single",
        "}",
        "PRODUCT{",
        "  float price",
        "}",
        "}",
        "CUSTOMER { }",
        "p[Person] {",
        "A ||--|| B:x:y z",
    });
    std::vector<std::string> ids;
    for (const auto& e : d.entities) {
        ids.push_back(e.id);
        EXPECT_EQ(e.label, e.id);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"CUSTOMER", "ORDER", "LINE-ITEM", "PRODUCT", "p[Person]"}));
    // Two more lines look like relationships but stand inside an open entity block. The one in
    // CUSTOMER becomes an attribute, and the last follows the unclosed "p[Person] {", so A and B
    // never become entities.
    ASSERT_EQ(d.relationships.size(), 3u);
    EXPECT_EQ(d.relationships[1].label, "contains");
    EXPECT_EQ(d.relationships[2].label, "belongs to");
    const auto& attributes = d.entities[0].attributes;
    ASSERT_EQ(attributes.size(), 5u);
    EXPECT_EQ(attributes[1], (mermaid::ErAttribute{"int", "id", {"PK", "FK"}, std::nullopt}));
    // Keys are collected on both sides of the comment, and a second quoted text does not replace
    // the first.
    EXPECT_EQ(attributes[2].keys, (std::vector<std::string>{"UK", "FK"}));
    EXPECT_EQ(attributes[2].comment, "primary \n contact");
    EXPECT_EQ(attributes[3].keys, (std::vector<std::string>{"PK", "FK"})); // "PK, FK"
    EXPECT_EQ(attributes[4].type, "A");
    EXPECT_EQ(attributes[4].name, "||--o{");
    EXPECT_EQ(d.entities[3].attributes.size(), 1u);
}

TEST(ErDiagramParser, SecondEntityEndsAtTheLastUsableColon) {
    // The split is at the last colon with text after it. "B:x:y z" gives "B:x" and "y z"; in
    // "D:x:" nothing follows the last colon, so the one before it splits.
    const ErDiagram d = parseErLines({"A ||--|| B:x:y z", "C ||--|| D:x:", "E ||--|| F : \"q\""});
    ASSERT_EQ(d.relationships.size(), 3u);
    EXPECT_EQ(d.relationships[0].entity2, "B:x");
    EXPECT_EQ(d.relationships[0].label, "y z");
    EXPECT_EQ(d.relationships[1].entity2, "D");
    EXPECT_EQ(d.relationships[1].label, "x:");
    EXPECT_EQ(d.relationships[2].label, "q");
}

} // namespace
