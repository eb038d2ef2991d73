/*
 * Checks the way from JSON text to a layout graph and back, plus the JSON reader and writer
 * underneath. Most cases import a short text and look at the resulting nodes, edges or options;
 * the export cases compare the written text character by character. The importer is lenient: it
 * drops or replaces unusable parts and keeps going, whereas the text parser throws on malformed
 * input.
 */
#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/LayeredOptionEnums.hpp"
#include "layoutkernel/core/graph/JsonExporter.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/core/graph/JsonText.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace jsongraphtests {

using namespace layout;

namespace {

// The text must hold an object at its top level, because the dictionary is dereferenced without a
// check. The returned root owns the graph, so tests keep it while they follow raw pointers from
// edges.
std::shared_ptr<DavNode> import(const std::string& text) {
    Value value = parseJson(text);
    return JsonImporter().transform(*value.dictionaryValue());
}

// The result shows defaults and guessed option types as well as the input, so it is rarely the
// same text.
std::string roundTrip(const std::string& text) {
    return writeJson(JsonExporter().exportGraph(*import(text)));
}

TEST(JsonImport, EmptyDictionaryGivesABareRoot) {
    auto root = import("{}");
    EXPECT_FALSE(root->identifier);
    EXPECT_EQ(root->x, 0);
    EXPECT_EQ(root->width, 0);
    EXPECT_TRUE(root->children.empty() && root->ports.empty() && root->labels.empty() &&
                root->containedEdges.empty());
    EXPECT_EQ(roundTrip("{}"), R"({"x":0.0,"y":0.0,"width":0.0,"height":0.0})");
}

TEST(JsonImport, EdgesMayNameShapesDeclaredLaterAndDeeper) {
    // The edge in a names a port and a node that appear only later, inside b. Ends can thus be
    // connected only once all shapes are known.
    auto root = import(R"({"children":[
        {"id":"a","edges":[{"id":"e","sources":["p"],"targets":["deep"]}]},
        {"id":"b","ports":[{"id":"p"}],"children":[{"id":"deep"}]}]})");
    DavEdge& e = *root->children[0]->containedEdges[0];
    ASSERT_EQ(e.sources.size(), 1u);
    EXPECT_EQ(e.sources[0], root->children[1]->ports[0].get());
    EXPECT_EQ(e.targets[0], root->children[1]->children[0].get());
    // The edge belongs to the node whose list declares it, even though both of its ends lie in
    // another node.
    EXPECT_EQ(e.containingNode(), root->children[0].get());
    // The import also fills the back link from the shape to the edge.
    EXPECT_EQ(root->children[1]->ports[0]->outgoingEdges, std::vector<DavEdge*>{&e});
    EXPECT_EQ(root->children[1]->ports[0]->parent(), root->children[1].get());
}

TEST(JsonImport, DuplicateIdsConnectToTheLaterShape) {
    auto root = import(R"({"children":[{"id":"x"},{"id":"x"}],
        "edges":[{"sources":["x"],"targets":["x","missing"]}]})");
    DavEdge& e = *root->containedEdges[0];
    EXPECT_EQ(e.sources[0], root->children[1].get());
    // The unknown id is skipped without an error, so of the two targets one remains.
    EXPECT_EQ(e.targets.size(), 1u);
}

TEST(JsonImport, ArraysWithAStrayElementAreIgnoredWhole) {
    // The number 3 among the sources discards the valid "a" too, yet the target list of the same
    // edge is still read. The stray 5 costs the label array its good entry in the same way.
    auto root = import(R"({"children":[{"id":"a"},{"id":"b"}],
        "edges":[{"sources":["a",3],"targets":["b"]}], "labels":[{"text":"ok"},5]})");
    EXPECT_TRUE(root->containedEdges[0]->sources.empty());
    EXPECT_EQ(root->containedEdges[0]->targets.size(), 1u);
    EXPECT_TRUE(root->labels.empty());
}

TEST(JsonImport, NumbersAreReadLenientlyButNeverAsNonFinite) {
    struct Case {
        // Texts are read as numbers, hexadecimal included, but a leading space makes the whole
        // text count as 0. Booleans give 1 or 0, and anything non-finite or not a number gives 0.
        Value value;
        double expected;
    } cases[] = {{12.5, 12.5},
                 {"12.5", 12.5},
                 {" 12", 0},
                 {true, 1},
                 {false, 0},
                 {"", 0},
                 {"nan", 0},
                 {"inf", 0},
                 {"-infinity", 0},
                 {"0x10", 16},
                 {std::nan(""), 0},
                 {HUGE_VAL, 0},
                 {Array{}, 0},
                 {std::int64_t{7}, 7},
                 // Magnitudes past a petametre are held there.
                 {1e20, 1e15},
                 {"-1e300", -1e15},
                 {std::int64_t{9'000'000'000'000'000'000}, 1e15}};
    for (const Case& c : cases) {
        // The dictionary is built directly because JSON text has no way to write NaN or infinity.
        Dictionary graph{{"x", c.value}};
        auto root = JsonImporter().transform(graph);
        EXPECT_EQ(root->x, c.expected) << c.value.description();
    }
}

TEST(JsonImport, OptionNumbersAreFiniteAndHeld) {
    // A text that reads as a number that is not finite stays the text; a finite one, a number
    // or a text, is held within a petametre.
    auto root = import(R"({"layoutOptions":{"a":"inf","b":"nan","c":"1e20","d":1e20,"e":"-2.5"}})");
    // Unlike a coordinate, where "inf" turns into 0, an option keeps the text.
    EXPECT_EQ(root->getProperty("a"), Value("inf"));
    EXPECT_EQ(root->getProperty("b"), Value("nan"));
    EXPECT_EQ(root->getProperty("c"), Value(1e15));
    EXPECT_EQ(root->getProperty("d"), Value(1e15));
    EXPECT_EQ(root->getProperty("e"), Value(-2.5));
}

TEST(JsonImport, OptionKeysAreExpandedAndValuesGuessed) {
    auto root = import(R"({"layoutOptions":{"dav.direction":"DOWN","dav.edgeRouting":"Down",
        "flag":"true","upper":"FALSE","number":"20","center":"center","pad":"[top=10, left = 5]",
        "nopad":"top=10","align":"H_LEFT V_TOP","notalign":"H_SOMETHING","none":"NONE",
        "side":"smart_up","wrap":"MULTI_EDGE","compaction":"EDGE_LENGTH","fixed":"BALANCED",
        "real":2.5,"text":"plain","separate":"SEPARATE","children":"SEPARATE_CHILDREN"}})");
    // The short key "dav.direction" is stored under its full name, which is where the typed option
    // looks. Its text is read as a direction because the option is known.
    EXPECT_EQ(root->getProperty(CoreOptions::DIRECTION), Direction::DOWN);
    // "Down" is no edge routing, so the raw text is kept under the expanded key.
    EXPECT_EQ(*root->getProperty("org.zeroduz.dav.edgeRouting").stringValue(), "Down");
    EXPECT_EQ(root->getProperty(CoreOptions::EDGE_ROUTING), EdgeRouting::UNDEFINED)
        << "an unparsed text reads as the option's default";
    // Keys that match no known option have their type guessed from the text alone: booleans in
    // either case, numbers, paddings, alignments and enum names. What fits none of these stays
    // text.
    EXPECT_EQ(root->getProperty("flag"), Value(true));
    EXPECT_EQ(root->getProperty("upper"), Value(false));
    EXPECT_EQ(root->getProperty("number"), Value(20.0));
    EXPECT_EQ(root->getProperty("center"), Value(EdgeLabelPlacement::center));
    auto pad = root->getProperty("pad").as<std::shared_ptr<DavPadding>>();
    ASSERT_TRUE(pad);
    // Sides that are not named are 0. The brackets are required: without them the value stays
    // text, as "nopad" shows.
    EXPECT_EQ((*pad)->top, 10);
    EXPECT_EQ((*pad)->left, 5);
    EXPECT_EQ((*pad)->bottom, 0);
    EXPECT_EQ(root->getProperty("nopad"), Value("top=10"));
    // Two alignments in one text are combined into a single value; 17 is 16 + 1, one bit for each.
    EXPECT_EQ(root->getProperty("align").as<ContentAlignment>()->rawValue, 17);
    EXPECT_EQ(root->getProperty("notalign"), Value("H_SOMETHING"));
    // Guessing settles on one enum for a given name, and for "NONE" it is this one.
    EXPECT_EQ(root->getProperty("none"), Value(OrderingStrategy::NONE));
    EXPECT_EQ(root->getProperty("side"), Value(EdgeLabelSideSelection::SMART_UP));
    EXPECT_EQ(root->getProperty("wrap"), Value(WrappingStrategy::MULTI_EDGE));
    EXPECT_EQ(root->getProperty("compaction"), Value(GraphCompactionStrategy::EDGE_LENGTH));
    EXPECT_EQ(root->getProperty("fixed"), Value(FixedAlignment::BALANCED));
    EXPECT_EQ(root->getProperty("real"), Value(2.5));
    EXPECT_EQ(root->getProperty("text"), Value("plain"));
    // The short and the long spelling lead to the same value.
    EXPECT_EQ(root->getProperty("separate"), Value(HierarchyHandling::separateChildren));
    EXPECT_EQ(root->getProperty("children"), Value(HierarchyHandling::separateChildren));
}

TEST(JsonImport, PropertiesOverrideLayoutOptions) {
    auto root = import(R"({"layoutOptions":{"k":"a"},"properties":{"k":"b"}})");
    EXPECT_EQ(root->getProperty("k"), Value("b"));
}

TEST(JsonExport, WritesOnlyPlainOptionsAndWhatIsPresent) {
    std::string out = roundTrip(R"({"id":"g","layoutOptions":{"dav.direction":"DOWN",
        "dav.spacing.nodeNode":35,"name":"x","flag":"true"},
      "children":[{"id":"n","ports":[{"id":"p","width":2}],"labels":[{"text":"L","id":"l"}]},
                  {}],
      "edges":[{"id":"e","sources":["p"],"targets":["n"],"labels":[{"text":"t"}]},
               {"sources":["unnamed"],"targets":[]}]})");
    // The comparison is on text, so the order of the keys matters as well. The direction is
    // missing because enum values are not written, while the guessed boolean and the number are,
    // under expanded keys. Missing identifiers and empty child lists are left out, but sources and
    // targets appear even when empty, as for the edge whose only source is unknown.
    EXPECT_EQ(
        out,
        R"({"id":"g","x":0.0,"y":0.0,"width":0.0,"height":0.0,"children":[)"
        R"({"id":"n","x":0.0,"y":0.0,"width":0.0,"height":0.0,)"
        R"("labels":[{"id":"l","text":"L","x":0.0,"y":0.0,"width":0.0,"height":0.0}],)"
        R"("ports":[{"id":"p","x":0.0,"y":0.0,"width":2.0,"height":0.0}]},)"
        R"({"x":0.0,"y":0.0,"width":0.0,"height":0.0}],"edges":[)"
        R"({"id":"e","sources":["p"],"targets":["n"],)"
        R"("labels":[{"text":"t","x":0.0,"y":0.0,"width":0.0,"height":0.0}]},)"
        R"({"sources":[],"targets":[]}],)"
        R"("layoutOptions":{"org.zeroduz.dav.spacing.nodeNode":35.0,"name":"x","flag":true}})");
}

TEST(JsonExport, SectionsWriteTheirPointsAndBendPoints) {
    auto root = import(R"({"children":[{"id":"a"},{"id":"b"}],
        "edges":[{"sources":["a"],"targets":["b"]}]})");
    auto section = DavGraphFactoryImpl::createDavEdgeSection();
    section->setStartLocation(1, 2);
    section->setEndLocation(3, 4);
    // This section has neither identifier nor bend points, so both keys are omitted, while start
    // and end are written even at 0.
    auto plain = DavGraphFactoryImpl::createDavEdgeSection();
    section->bendPoints.push_back(std::make_shared<DavBendPoint>(5, 6));
    section->identifier = "s";
    root->containedEdges[0]->sections = {section, plain};
    Dictionary out = JsonExporter().exportGraph(*root);
    const Array& edges = *out.find("edges")->arrayValue();
    EXPECT_EQ(writeJson(*edges[0].dictionaryValue()->find("sections")),
              R"([{"id":"s","startPoint":{"x":1.0,"y":2.0},"endPoint":{"x":3.0,"y":4.0},)"
              R"("bendPoints":[{"x":5.0,"y":6.0}]},)"
              R"({"startPoint":{"x":0.0,"y":0.0},"endPoint":{"x":0.0,"y":0.0}}])");
}

TEST(JsonText, RoundTripsAndRefusesBadInput) {
    // The sample is already in the writer's own form, with ".0" on whole numbers, the sign of -0.0
    // and an escaped control character; only then can the output equal the input.
    const std::string text =
        R"({"a":[1.0,2.5,-0.0,true,null,"q\"\\\n\u0001"],"b":{"c":{}},"d":1e+300})";
    EXPECT_EQ(writeJson(parseJson(text)), text);
    EXPECT_EQ(*parseJson("3").doubleValue(), 3.0);
    EXPECT_THROW(parseJson("{"), JsonTextError);
    // These 600 nested arrays are well formed; it is their depth that the parser refuses.
    EXPECT_THROW(parseJson(std::string(600, '[') + std::string(600, ']')), JsonTextError);
}

} // namespace

} // namespace jsongraphtests
