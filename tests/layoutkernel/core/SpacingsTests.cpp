/*
 * Checks that spacing options can be derived from one base value, read from and written as text,
 * and set individually for a node. The parser finds options through the shared metadata service,
 * so the option has to be registered there before any text is parsed. Individual spacings are
 * themselves stored on a node as one property, and the lookup consults them before the parent's
 * values.
 */
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutMetaDataService.hpp"
#include "layoutkernel/core/graph/Spacings.hpp"

#include <gtest/gtest.h>

namespace spacingstests {

using namespace layout;

// Factors are multiplied by the base and plain values are taken as they are. Setting the same
// option twice keeps the later factor, so node spacing becomes 10 * 2 = 20, not 30 or 60.
TEST(DavSpacings, BuilderWritesFactorsOfTheBase) {
    MapPropertyHolder holder;
    DavSpacings::withBaseValue(10)
        .withFactor(CoreOptions::SPACING_NODE_NODE, 3)
        .withFactor(CoreOptions::SPACING_NODE_NODE, 2)
        .withValue(CoreOptions::SPACING_EDGE_EDGE, 5)
        .apply(holder);
    EXPECT_EQ(holder.getProperty(CoreOptions::SPACING_NODE_NODE), 20.0);
    EXPECT_EQ(holder.getProperty(CoreOptions::SPACING_EDGE_EDGE), 5.0);
}

TEST(IndividualSpacings, TextFormAndParse) {
    // The service knows the options a client registered; the kernel itself registers none.
    LayoutMetaDataService::instance()->registerOption(
        LayoutOptionData::Builder()
            .id("org.zeroduz.dav.spacing.nodeNode")
            .type(LayoutOptionData::OptionType::DOUBLE)
            .create());
    IndividualSpacings spacings;
    spacings.parse("");
    EXPECT_TRUE(spacings.entries().empty());
    // The id may be a suffix on input, but the text form writes the full id, so output does not
    // depend on which suffixes are unique.
    spacings.parse("spacing.nodeNode:30");
    EXPECT_EQ(spacings.getProperty(CoreOptions::SPACING_NODE_NODE), 30.0);
    EXPECT_EQ(spacings.toString(), "org.zeroduz.dav.spacing.nodeNode:30.0");
    // Each text fails at a different stage: splitting into id and value, finding the option, or
    // parsing the value. In the second one a valid entry comes first, yet the empty item after it
    // still fails the whole text.
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {{"nodeNode", "Invalid option format: nodeNode"},
               {"nodeNode:1;,;", "Invalid option format: "},
               {"a:b:c", "Invalid option format: a:b:c"},
               {":1", "Invalid option id: "},
               {"no.such.option:1", "Invalid option id: no.such.option"},
               {"nodeNode:wide", "Invalid option value: wide"}};
    for (const Bad& c : bad) {
        try {
            // Parsing goes into a temporary built from spacings, so entries accepted before an
            // error do not carry over to the next case.
            IndividualSpacings(spacings).parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const DAVError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(IndividualSpacings, IndividualValuesWinOverInheritedOnes) {
    auto root = DavGraphFactoryImpl::createDavNode();
    auto node = DavGraphFactoryImpl::createDavNode();
    node->setParent(root);
    root->children.push_back(node);
    // The root has no parent to inherit from, so the result is absent, not the default.
    EXPECT_TRUE(IndividualSpacings::getIndividualOrInherited(*root, CoreOptions::SPACING_NODE_NODE)
                    .isAbsent());
    // Neither node sets a value, so the 20 comes from the option's default, reached through the
    // parent.
    EXPECT_EQ(IndividualSpacings::getIndividualOrInherited(*node, CoreOptions::SPACING_NODE_NODE),
              Value(20.0));
    auto individual = std::make_shared<IndividualSpacings>();
    individual->setProperty(CoreOptions::SPACING_NODE_NODE, 7.0);
    node->setProperty(CoreOptions::SPACING_INDIVIDUAL.idText(), Value(individual));
    EXPECT_EQ(IndividualSpacings::getIndividualOrInherited(*node, CoreOptions::SPACING_NODE_NODE),
              Value(7.0));
}

} // namespace spacingstests
