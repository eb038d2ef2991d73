// The native drawing sets the same words in the same places as the SVG output of the same
// diagram: a recording paint device keeps every text run and every shape the native renderer
// draws, and each line of text and each box of the SVG must be found there, within a tolerance.
// Pixels cannot tell a label drawn with its tags from one drawn bold, nor a titled frame from a
// coloured background; the runs and shapes can.

#include "SvgXml.hpp"
#include "mermaid/native/FontMeasure.hpp"
#include "mermaid/native/ImageRenderer.hpp"
#include "mermaid/native/NativeTestSupport.hpp"

#include <gtest/gtest.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using mermaid::native::DiagramTheme;
using mermaid::native::MermaidImageRenderer;

struct DrawnText {
    std::string text;
    double left = 0, right = 0, baseline = 0;
};

/// A paint engine that draws nothing and keeps the text runs (in drawing units, after the
/// painter's transform) and the bounding boxes of the filled or stroked shapes.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform)
            transform_ = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QPointF start = transform_.map(p);
        const QPointF end = transform_.map(p + QPointF(item.width(), 0));
        texts.push_back({item.text().toStdString(), start.x(), end.x(), start.y()});
    }
    void drawPath(const QPainterPath& path) override {
        boxes.push_back(transform_.map(path).boundingRect());
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i)
            boxes.push_back(transform_.mapRect(rects[i]));
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i)
            boxes.push_back(transform_.mapRect(QRectF(rects[i])));
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        boxes.push_back(
            transform_.map(QPolygonF(QList<QPointF>(points, points + count))).boundingRect());
    }

    std::vector<DrawnText> texts;
    std::vector<QRectF> boxes;

private:
    QTransform transform_;
};

using RecordingDevice = native_test::RecordingDeviceOf<RecordingEngine>;

/// Text runs drawn on one baseline and touching each other, joined into the line they make (a
/// label's bold and italic runs are drawn one after the other).
std::vector<DrawnText> drawnLines(std::vector<DrawnText> runs) {
    std::sort(runs.begin(), runs.end(), [](const DrawnText& a, const DrawnText& b) {
        return std::abs(a.baseline - b.baseline) > 0.25 ? a.baseline < b.baseline : a.left < b.left;
    });
    std::vector<DrawnText> lines;
    for (const DrawnText& run : runs) {
        if (!lines.empty() && std::abs(lines.back().baseline - run.baseline) <= 0.25 &&
            std::abs(lines.back().right - run.left) < 0.5) {
            lines.back().text += run.text;
            lines.back().right = run.right;
        } else {
            lines.push_back(run);
        }
    }
    return lines;
}

double number(const std::optional<std::string>& text, double fontSize = 0) {
    if (!text)
        return 0;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    return std::string_view(end) == "em" ? value * fontSize : value;
}

struct SvgLine {
    std::string text, anchor;
    double x = 0, baseline = 0;
    bool rotated = false;
};

/// A line's characters in order of their bytes: the XML reader keeps an element's own text apart
/// from its children's, so a line set in several runs (bold in the middle) is compared by the
/// characters it shows.
std::string characters(std::string text) {
    std::sort(text.begin(), text.end());
    return text;
}

/// The lines of text of the SVG: one per text element, or one per line row of a multi-line one
/// (its tspans that carry an x). Rotated texts are left out.
std::vector<SvgLine> svgLines(const svg_xml::Element& root) {
    std::vector<SvgLine> lines;
    for (const svg_xml::Element* text : root.all("text")) {
        const bool rotated = text->attribute("transform").has_value();
        const double size = number(text->attribute("font-size"));
        const std::string anchor = text->attribute("text-anchor").value_or("start");
        const double x = number(text->attribute("x"));
        double y = number(text->attribute("y")) + number(text->attribute("dy"), size);
        bool rows = false;
        for (const svg_xml::Element& span : text->children) {
            if (span.name != "tspan" || !span.attribute("x"))
                continue;
            rows = true;
            y += number(span.attribute("dy"), size);
            if (!span.allText().empty())
                lines.push_back({span.allText(), anchor, number(span.attribute("x")), y, rotated});
        }
        if (!rows && !text->allText().empty())
            lines.push_back({text->allText(), anchor, x, y, rotated});
    }
    return lines;
}

struct Sample {
    const char* name;
    std::string source;
};

/// One diagram of every kind, and the smallest ones where the native drawing went its own way:
/// Markdown emphasis, a coloured "rect" background, a first message wider than its columns, a
/// note over two participants after the last message, labels broken with br tags.
std::vector<Sample> samples() {
    std::vector<Sample> all;
    for (const auto& sample : native_test::kindSamples())
        all.push_back({sample.name, sample.source});
    all.push_back({"markdown", "flowchart LR\n  md[\"**bold** and *italic*\"] --> x[plain]\n"});
    all.push_back({"sequence rect",
                   "sequenceDiagram\n  participant A\n  participant B\n  A->>B: a very long "
                   "first message label wider than the gap\n  rect rgb(200, 220, 255)\n    "
                   "B->>A: inside\n  end\n  Note over A,B: shared note\n"});
    all.push_back({"sequence breaks", "sequenceDiagram\n  participant W as Web<br>client\n  "
                                      "W->>W: self<br/>call\n  W->>S: two<br />lines\n"});
    return all;
}

TEST(NativeGeometry, TextRunsAndBoxesStandWhereTheSvgPutsThem) {
    native_test::ensureGuiApp();
    const DiagramTheme theme = DiagramTheme::zincLight();
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        MermaidImageRenderer renderer(theme, mermaid::LayoutConfig{});
        const auto prepared = renderer.prepare(sample.source);
        const QRectF bounds = prepared.bounds();
        RecordingDevice device(static_cast<int>(std::ceil(bounds.width())),
                               static_cast<int>(std::ceil(bounds.height())));
        {
            QPainter painter(&device);
            prepared.render(painter, bounds);
        }
        // The SVG written from the same measurements as the native layout.
        const std::string svg = [&] {
            const auto fonts = mermaid::native::measureWithDrawingFonts();
            return renderer.renderSVG(sample.source);
        }();
        std::string error;
        const auto root = svg_xml::parse(svg, &error);
        ASSERT_TRUE(root) << error;

        const std::vector<DrawnText> drawn = drawnLines(device.engine.texts);
        const std::vector<SvgLine> lines = svgLines(*root);
        for (const SvgLine& line : lines) {
            if (line.rotated)
                continue;
            const auto found = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnText& d) {
                const double at = line.anchor == "middle" ? (d.left + d.right) / 2
                                  : line.anchor == "end"  ? d.right
                                                          : d.left;
                return characters(d.text) == characters(line.text) && std::abs(at - line.x) <= 4 &&
                       std::abs(d.baseline - line.baseline) <= 4;
            });
            std::string seen;
            for (const DrawnText& d : drawn)
                if (characters(d.text) == characters(line.text))
                    seen += " (" + std::to_string(d.left) + ".." + std::to_string(d.right) + ", " +
                            std::to_string(d.baseline) + ")";
            EXPECT_NE(found, drawn.end())
                << "\"" << line.text << "\" anchored " << line.anchor << " at (" << line.x << ", "
                << line.baseline << ") is not drawn there natively; drawn at:" << seen;
        }
        // Nothing is drawn natively that the SVG does not write: no tags, no frame titles.
        for (const DrawnText& d : drawn) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const SvgLine& l) {
                                        return characters(l.text) == characters(d.text);
                                    }) ||
                        d.text.find_first_not_of("0123456789.-") == std::string::npos)
                << "\"" << d.text << "\" is drawn natively only";
        }

        // Every box of the SVG (node shapes, frames, notes, bars) is a shape drawn natively.
        for (const svg_xml::Element* rect : root->all("rect")) {
            const std::string width = rect->attribute("width").value_or("");
            if (width.empty() || width.back() == '%' || rect->attribute("class") == "background")
                continue;
            const QRectF box(number(rect->attribute("x")), number(rect->attribute("y")),
                             number(rect->attribute("width")), number(rect->attribute("height")));
            if (box.width() <= 0 || box.height() <= 0)
                continue;
            const auto& boxes = device.engine.boxes;
            const auto off = [&](const QRectF& b) {
                return std::max({std::abs(b.left() - box.left()), std::abs(b.top() - box.top()),
                                 std::abs(b.right() - box.right()),
                                 std::abs(b.bottom() - box.bottom())});
            };
            const auto nearest =
                std::min_element(boxes.begin(), boxes.end(),
                                 [&](const QRectF& a, const QRectF& b) { return off(a) < off(b); });
            ASSERT_NE(nearest, boxes.end());
            EXPECT_LE(off(*nearest), 2)
                << "no native shape at the SVG's box (" << box.x() << ", " << box.y() << ", "
                << box.width() << " x " << box.height() << "); the nearest is (" << nearest->x()
                << ", " << nearest->y() << ", " << nearest->width() << " x " << nearest->height()
                << ")";
        }
    }
}

} // namespace
