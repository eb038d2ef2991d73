// Every node label drawn natively lies inside its shape: a label's ink is what changes in the
// picture when only that label is put back into a drawing with every node label blanked, and each
// changed pixel must fall inside the node's outline (a class's or entity's header band, a
// participant's box). Boxes sized with the SVG output's width estimate fail this for long
// labels, since the estimate runs short of the fonts the drawing sets them in.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/native/FontMeasure.hpp"
#include "mermaid/native/ImageRenderer.hpp"
#include "mermaid/native/NativeTestSupport.hpp"
#include "mermaid/native/Primitives.hpp"
#include "mermaid/parse/MermaidParser.hpp"

#include <gtest/gtest.h>

#include <QPainterPath>

#include <string>
#include <vector>

namespace {

using namespace mermaid::native;

/// A node's label and the outline it must stay inside.
struct LabelSlot {
    std::string* label;
    QPainterPath outline;
};

QPainterPath rectPath(const QRectF& rect) {
    QPainterPath path;
    path.addRect(rect);
    return path;
}

std::vector<LabelSlot> labelSlots(mermaid::PositionedGraph& graph) {
    std::vector<LabelSlot> found;
    const NodeShapeRenderer shapes(RenderConfig::shared());
    const auto addNodes = [&](std::vector<mermaid::PositionedNodePayload>& nodes) {
        for (auto& node : nodes)
            found.push_back(
                {&node.label,
                 shapes.shapePath(node.shape, QRectF(node.x, node.y, node.width, node.height))});
    };
    if (auto* flow = std::get_if<mermaid::FlowchartContent>(&graph.content))
        addNodes(flow->nodes);
    if (auto* state = std::get_if<mermaid::StateDiagramContent>(&graph.content))
        addNodes(state->nodes);
    if (auto* classes = std::get_if<mermaid::ClassDiagramContent>(&graph.content))
        for (auto& box : classes->classes)
            found.push_back({&box.label, rectPath({box.x, box.y, box.width, box.headerHeight})});
    if (auto* er = std::get_if<mermaid::ErDiagramContent>(&graph.content))
        for (auto& entity : er->entities)
            found.push_back(
                {&entity.label, rectPath({entity.x, entity.y, entity.width, entity.headerHeight})});
    if (auto* sequence = std::get_if<mermaid::SequenceDiagramContent>(&graph.content))
        for (auto& actor : sequence->actors)
            if (actor.type != "actor") // a stick figure's name stands below it, in no shape
                found.push_back({&actor.label, rectPath({actor.x - actor.width / 2, actor.y,
                                                         actor.width, actor.height})});
    return found;
}

QImage drawn(const mermaid::PositionedGraph& graph, const DiagramTheme& theme, double scale) {
    const auto image = renderPrepared(PreparedDiagram(graph, theme), theme, scale);
    return image ? *image : QImage();
}

struct FitCase {
    const char* name;
    const char* source;
};

const std::vector<FitCase>& fitCases() {
    static const std::vector<FitCase> cases = {
        {"long-labels",
         "graph TD\n  A[Authenticate the incoming request with the gateway] --> "
         "B(Store the session token in the encrypted cache)\n"
         "  B --> C{Is the quota exceeded for this tenant?}\n"
         "  C -->|yes| D([Reject it with a retry-after header])\n"
         "  C --> E[(Write the audit record of the request)]\n"
         "  E --> F((Notify the engineer on call))\n  F --> G{{Hexagonal processing step}}\n"
         "  G --> H[/Lean right parallelogram label/]\n  H --> I[[Subroutine with a long name]]\n"
         "  I --> J>Asymmetric flag shaped label]\n"},
        {"wide-glyphs", "graph LR\n  A[WWWWMMMMWWWW MMMM WWWW] --> B[@@@ %%% mmm www @@@]\n"
                        "  B --> C[\"ÆØÅ Œuvre ÀÉÎÕÜ ẞ WMWM\"]\n  C --> D[\"Two lines<br/>WWWWMMMM "
                        "on the second\"]\n"},
        {"cjk", "graph TD\n  A[认证网关上的传入请求] --> B[データベースに監査記録を書き込む]\n"
                "  B --> C[한국어 라벨 텍스트가 길다]\n  C --> D[混合 mixed 文字 Text]\n"},
        {"state", "stateDiagram-v2\n  [*] --> WaitingForTheUpstreamConfirmation\n"
                  "  WaitingForTheUpstreamConfirmation --> ProcessingTheWWWMMMBatch : confirmed\n"
                  "  ProcessingTheWWWMMMBatch --> [*]\n"},
        {"class-bold-names",
         "classDiagram\n  class AuthenticationGatewayController\n  class "
         "WWWWMMMMRepositoryService\n"
         "  class 中文类名称服务\n  AuthenticationGatewayController --> WWWWMMMMRepositoryService\n"
         "  WWWWMMMMRepositoryService --> 中文类名称服务\n"},
        {"er-bold-names",
         "erDiagram\n  CUSTOMER_ACCOUNT_WITH_A_LONG_NAME ||--o{ WWWWMMMM_ORDER_LINES : places\n"},
        {"sequence-participants",
         "sequenceDiagram\n  participant G as Authentication gateway WWMM\n"
         "  participant S as 会话存储服务\n  G->>S: store\n"},
    };
    return cases;
}

TEST(NativeLabelFit, EveryNodeLabelLiesInsideItsShape) {
    native_test::ensureGuiApp();
    const double scale = 2;
    const std::string dir = native_test::picturesDir();
    for (const auto& [themeName, theme] : {std::pair{"light", DiagramTheme::zincLight()},
                                           std::pair{"dark", DiagramTheme::zincDark()}}) {
        for (const auto& fit : fitCases()) {
            SCOPED_TRACE(std::string(fit.name) + " " + themeName);
            const MermaidImageRenderer renderer(theme, mermaid::LayoutConfig{});
            const mermaid::PositionedGraph graph = renderer.prepare(fit.source).graph();
            drawn(graph, theme, scale)
                .save(QString::fromStdString(dir + "/fit-" + fit.name + "-" + themeName + ".png"));

            mermaid::PositionedGraph blank = graph;
            std::vector<std::string> labels;
            for (auto& slot : labelSlots(blank)) {
                labels.push_back(*slot.label);
                slot.label->clear();
            }
            ASSERT_FALSE(labels.empty());
            const QImage without = drawn(blank, theme, scale);
            ASSERT_FALSE(without.isNull());
            for (std::size_t k = 0; k < labels.size(); ++k) {
                if (labels[k].empty()) // a state's start or end marker
                    continue;
                SCOPED_TRACE(labels[k]);
                mermaid::PositionedGraph one = blank;
                auto found = labelSlots(one);
                ASSERT_EQ(found.size(), labels.size());
                *found[k].label = labels[k];
                const QImage with = drawn(one, theme, scale);
                ASSERT_EQ(with.size(), without.size());
                int ink = 0, outside = 0;
                for (int y = 0; y < with.height(); ++y)
                    for (int x = 0; x < with.width(); ++x)
                        if (with.pixel(x, y) != without.pixel(x, y)) {
                            ++ink;
                            const QPointF at((x + 0.5) / scale, (y + 0.5) / scale);
                            if (!found[k].outline.contains(at))
                                ++outside;
                        }
                // No ink at all would mean the font has no glyphs for it (the setup installs a
                // CJK font), and the case would prove nothing.
                EXPECT_GT(ink, 20);
                EXPECT_EQ(outside, 0) << "of " << ink << " label pixels";
            }
        }
    }
}

TEST(NativeLabelFit, NativeBoxesFollowTheDrawingFontsAndTheSvgKeepsItsEstimate) {
    native_test::ensureGuiApp();
    const std::string label = "Authenticate the incoming request with the gateway";
    const std::string source = "graph TD\n  A[" + label + "] --> B[x]\n";
    const MermaidImageRenderer renderer(DiagramTheme::zincLight(), mermaid::LayoutConfig{});
    const auto graph = renderer.prepare(source).graph();
    const auto& node = std::get<mermaid::FlowchartContent>(graph.content).nodes.at(0);
    const double drawnWidth =
        LabelRenderer::measureText(toQString(label), RenderConfig::shared().nodeLabelFont())
            .width();
    // The box is the label as drawn plus the shape's padding on each side.
    EXPECT_NEAR(node.width, drawnWidth + 40, 0.5);
    EXPECT_DOUBLE_EQ(drawingFontWidth(label, 13, 500), drawnWidth);

    // The measure ends with the native layout: the SVG output's layout sizes the same node from
    // its estimate, which takes the fallback face's advances unkerned and so holds the drawn text
    // too, without being the drawing's measure.
    const auto svgGraph =
        mermaid::layoutGraphSync(mermaid::parseDiagram(source), mermaid::RenderOptions{});
    const double estimate = mermaid::measureTextWidth(label, 13, 500);
    EXPECT_NE(estimate, drawnWidth);
    EXPECT_GE(estimate, drawnWidth);
    EXPECT_DOUBLE_EQ(std::get<mermaid::FlowchartContent>(svgGraph.content).nodes.at(0).width,
                     estimate + 40);
}

} // namespace
