// A subgraph with nothing inside is a box of its own in every output: laid out with room for its
// title, drawn in the SVG and the text output, and its edges run to and from it.

#include "mermaid/Diagram.hpp"
#include "mermaid/SvgXml.hpp"
#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/TextOutput.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace empty_subgraph_tests {

struct Box {
    double x, y, width, height;
};

void collectGroups(const std::vector<mermaid::PositionedGroupPayload>& groups,
                   std::map<std::string, Box>& into) {
    for (const auto& group : groups) {
        into[group.id] = {group.x, group.y, group.width, group.height};
        collectGroups(group.children, into);
    }
}

bool onOrIn(const Box& box, const mermaid::PositionedPointPayload& point) {
    constexpr double slack = 1.0;
    return point.x >= box.x - slack && point.x <= box.x + box.width + slack &&
           point.y >= box.y - slack && point.y <= box.y + box.height + slack;
}

std::size_t count(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> emptyBoxes; ///< ids of the subgraphs with nothing inside
    std::vector<std::string> titles;     ///< what the text output shows of them
    std::size_t edges;
};

const std::vector<Case> cases = {
    {"alone", "flowchart TD\nsubgraph s [Nothing here]\nend", {"s"}, {"Nothing here"}, 0},
    {"an edge in and out",
     "flowchart TD\na --> s\nsubgraph s [Waiting room]\nend\ns --> b",
     {"s"},
     {"Waiting room"},
     2},
    {"only an edge out", "flowchart LR\nsubgraph s [Source]\nend\ns --> b", {"s"}, {"Source"}, 1},
    {"nested",
     "flowchart TD\nsubgraph outer [Outer box]\n  subgraph inner [Inner box]\n  end\nend\n"
     "inner --> x\ny --> inner",
     {"inner"},
     {"Outer box", "Inner box"},
     2},
    {"an empty composite state",
     "stateDiagram-v2\n[*] --> Idle\nstate Idle {\n}\nIdle --> Done",
     {"Idle"},
     {"Idle"},
     2},
    // A node named before a subgraph of its id becomes the subgraph: the edge is kept, from the
    // subgraph's box, and the subgraph left open closes at the end.
    {"unclosed, named like an earlier node", "flowchart TD\na-->b\nsubgraph a", {"a"}, {}, 1},
};

TEST(EmptySubgraph, IsABoxWithItsEdgesInLayoutSvgAndText) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto laid =
            mermaid::layoutGraphSync(mermaid::parseDiagram(c.source), mermaid::RenderOptions{});
        // A state diagram's records are a flowchart's.
        const auto* state = std::get_if<mermaid::StateDiagramContent>(&laid.content);
        const mermaid::FlowchartContent content =
            state ? mermaid::FlowchartContent{state->nodes, state->edges, state->groups}
                  : std::get<mermaid::FlowchartContent>(laid.content);

        std::map<std::string, Box> boxes;
        collectGroups(content.groups, boxes);
        for (const auto& node : content.nodes)
            boxes[node.id] = {node.x, node.y, node.width, node.height};
        for (const std::string& id : c.emptyBoxes) {
            ASSERT_TRUE(boxes.contains(id)) << id;
            const Box& box = boxes[id];
            const auto label = std::find_if(content.groups.begin(), content.groups.end(),
                                            [&](const auto& g) { return g.id == id; });
            const double title =
                label == content.groups.end()
                    ? 0
                    : mermaid::measureMultilineText(label->label, 12, 600).width + 24;
            EXPECT_GE(box.width, std::max(title, 60.0) - 0.5) << id;
            EXPECT_GE(box.height, 56 - 0.5) << id;
        }
        // Every edge is routed, and from its source's box to its target's, not from a point.
        ASSERT_EQ(content.edges.size(), c.edges);
        for (const auto& edge : content.edges) {
            SCOPED_TRACE(edge.source + "->" + edge.target);
            ASSERT_GE(edge.points.size(), 2u);
            EXPECT_TRUE(onOrIn(boxes.at(edge.source), edge.points.front()));
            EXPECT_TRUE(onOrIn(boxes.at(edge.target), edge.points.back()));
        }

        const auto svg = svg_xml::parse(mermaid::renderMermaidSVG(c.source, {}));
        ASSERT_TRUE(svg);
        const svg_xml::Element& root = *svg;
        std::size_t lines = 0;
        for (const auto* line : root.all("polyline"))
            lines += line->attribute("class") == "edge";
        EXPECT_EQ(lines, c.edges);
        for (const auto* group : root.all("g")) {
            if (group->attribute("class") != "subgraph")
                continue;
            const auto& frame = group->children.front();
            EXPECT_GT(std::stod(frame.attribute("width").value_or("0")), 0);
            EXPECT_GT(std::stod(frame.attribute("height").value_or("0")), 28);
        }

        for (const bool ascii : {false, true}) {
            mermaid::text::AsciiRenderOptions options;
            options.useAscii = ascii;
            const std::string drawn = mermaid::text::renderMermaidASCII(c.source, options);
            SCOPED_TRACE(drawn);
            for (const std::string& title : c.titles)
                EXPECT_NE(drawn.find(title), std::string::npos) << title;
            std::size_t heads = 0;
            for (const char* head : ascii ? std::vector<const char*>{">", "<", "^", "v"}
                                          : std::vector<const char*>{"►", "◄", "▲", "▼"})
                heads += count(drawn, head);
            EXPECT_EQ(heads, c.edges);
            // A frame is drawn for each subgraph, also for the ones with nothing inside.
            EXPECT_GE(count(drawn, ascii ? "+" : "┌"), c.emptyBoxes.size());
        }
    }
}

} // namespace empty_subgraph_tests
