// What a reader of a native drawing meets in every text: it stands apart from every other text
// (a label drawn under another, a message over a participant's name, a word cut at its box) and
// reads against the fill it stands on in the theme's colours, light and dark ("classDef hot
// fill:#f96" kept a dark theme's light text on light orange). A recording paint device keeps
// each text run with its pen and font and each filled shape with its brush, in drawing order.

#include "mermaid/native/Colour.hpp"
#include "mermaid/native/GraphLayout.hpp"
#include "mermaid/native/ImageRenderer.hpp"
#include "mermaid/native/NativeTestSupport.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/theme/Contrast.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <algorithm>
#include <cmath>

namespace {
namespace native_text_runs {

using mermaid::native::DiagramTheme;
using mermaid::native::MermaidImageRenderer;

struct DrawnRun {
    std::string text;
    QRectF box; ///< the run's ink rows and advance, in drawing units
    QColor pen;
};

struct DrawnFill {
    QPainterPath outline;
    QColor brush;
};

/// Draws nothing; keeps the runs and the filled shapes in the order they are drawn.
class RunRecorder : public QPaintEngine {
public:
    RunRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform)
            transform_ = state.transform();
        if (state.state() & QPaintEngine::DirtyPen)
            pen_ = state.pen();
        if (state.state() & QPaintEngine::DirtyBrush)
            brush_ = state.brush();
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QFontMetricsF metrics(item.font());
        const QRectF local(p.x(), p.y() - metrics.ascent(), item.width(),
                           metrics.ascent() + metrics.descent());
        runs.push_back({item.text().toStdString(), transform_.mapRect(local), pen_.color()});
        order.push_back({true, runs.size() - 1});
    }
    void drawPath(const QPainterPath& path) override { fill(transform_.map(path)); }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            path.addRect(rects[i]);
            fill(transform_.map(path));
        }
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            path.addRect(QRectF(rects[i]));
            fill(transform_.map(path));
        }
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode)
            return;
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        fill(transform_.map(path));
    }

    std::vector<DrawnRun> runs;
    std::vector<DrawnFill> fills;
    /// Each drawn item: a run (true) or a fill, by its index.
    std::vector<std::pair<bool, std::size_t>> order;

private:
    void fill(const QPainterPath& path) {
        if (brush_.style() == Qt::NoBrush || brush_.color().alpha() == 0)
            return;
        fills.push_back({path, brush_.color()});
        order.push_back({false, fills.size() - 1});
    }
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
};

using RunDevice = native_test::RecordingDeviceOf<RunRecorder>;

struct TextCase {
    const char* name;
    const char* source;
};

const TextCase kCases[] = {
    {"styled-fill", "flowchart LR\n  classDef hot fill:#f96\n  A[Hot path]:::hot --> B[Cold path]\n"
                    "  style B fill:#1e3a5f\n"},
    {"edge-labels", "flowchart TD\n  api[API] -->|rows| db[(Postgres)]\n"
                    "  api -->|blobs| store[(Object store)]\n  worker[Worker] -->|rows| db\n"},
    {"sequence-names", "sequenceDiagram\n  actor D as Dev 🧑‍💻\n  participant Q as Queue\n"
                       "  participant W as Worker\n  autonumber\n  D->>Q: enqueue(job)\n"
                       "  W->>Q: poll\n  Q-->>W: job\n  W->>D: done\n"},
    // Labels of edges out of a frame, of two edges to one node and of a loop, moved after the
    // layout placed them: one label's backing was drawn over another's text ("blobs" under
    // "enqueue(job)", "done" cut to "don").
    {"edge-labels-in-frame",
     "flowchart BT\n  subgraph G [Group]\n    api\n    worker\n  end\n"
     "  worker -->|job| api\n  db -->|blobs| worker\n  cache -->|poll| cache\n"
     "  api -->|blobs| api\n  worker -->|done| db\n"
     "  worker -->|enqueue(job)| db\n"},
    // Notes before the first message stood on the stick figures' names, a note after a message
    // to itself covered its label ("poll" cut to "pol"), and a frame holding a note before the
    // first message rose into the participants, its title under their boxes.
    {"sequence-notes", "sequenceDiagram\n  actor D as Dev 🧑‍💻\n  participant Q as Queue\n"
                       "  participant W as Worker\n  autonumber\n  Note over D: poll\n"
                       "  D->>Q: enqueue(job)\n  W->>W: poll\n  Note right of W: ok\n"
                       "  W->>Q: poll\n  Q-->>W: job\n"},
    {"sequence-frame-note", "sequenceDiagram\n  participant D as Dev 🧑‍💻\n"
                            "  participant Q as Queue\n  loop every 5s\n"
                            "    Note over D,Q: poll\n    D->>Q: 1. enqueue(job)\n  end\n"
                            "  Q->>Q: poll\n  Note left of Q: ok\n"},
    // A note that begins a frame after the first message had the frame's title over it, and
    // a frame in a diagram of no messages rose into the participants.
    {"sequence-frames-later", "sequenceDiagram\n  participant D as Dev 🧑‍💻\n"
                              "  participant Q as Queue\n  D->>Q: enqueue(job)\n"
                              "  loop every 5s\n    Note over D,Q: poll\n    Q->>D: job\n  end\n"
                              "  D->>Q: done\n"},
    {"sequence-frame-alone",
     "sequenceDiagram\n  actor D as Dev 🧑‍💻\n  participant Q as Queue\n"
     "  loop every 5s\n    Note over D,Q: poll\n  end\n"},
    // Frames nested from one message on had their titles on one another, and a frame holding
    // only notes after the last message stood over the notes before it.
    {"sequence-nested-frames",
     "sequenceDiagram\n  participant D as Dev\n  participant Q as Queue\n"
     "  loop every 5s\n    alt queue full\n      opt retry\n        D->>Q: enqueue(job)\n"
     "      end\n    else room\n      Q-->>D: ok\n    end\n  end\n"},
    {"sequence-notes-after-last",
     "sequenceDiagram\n  participant D as Dev\n  participant Q as Queue\n"
     "  D->>Q: enqueue(job)\n  Note over D,Q: queued\n  loop every 5s\n"
     "    Note right of Q: poll\n    Note over D: wait\n  end\n  Note over Q: done\n"},
    // Frames that begin together with a note first stood at one place: the inner frame was
    // hidden under the outer one, its title on the outer one's.
    {"sequence-frames-begin-with-a-note",
     "sequenceDiagram\n  participant A\n  participant B\n  loop outer\n    opt inner\n"
     "      Note over A,B: checks\n      B->>A: m\n    end\n  end\n"},
    {"sequence-frames-of-notes-only",
     "sequenceDiagram\n  participant A\n  participant B\n  loop outer\n    opt inner\n"
     "      Note over A,B: checks\n    end\n  end\n"},
    // Colours written by name: read as black, the box and its text were one black blot.
    {"style-named-colours", "flowchart LR\n  A[Hot path] --> B[Cold path]\n"
                            "  style A fill:red,color:white\n  style B fill:navy,color:yellow\n"},
    {"class-members", "classDiagram\n  class User {\n    -name: string\n    +id: int\n"
                      "    +rename(to: string) void\n  }\n  User --> Role : has\n"},
};

std::string named(const DrawnRun& run) {
    return "\"" + run.text + "\" at (" + std::to_string(run.box.x()) + ", " +
           std::to_string(run.box.y()) + ")";
}

TEST(NativeText, EveryTextStandsApartAndReadsOnItsOwnFill) {
    native_test::ensureGuiApp();
    const std::string dir = native_test::picturesDir();
    for (const auto& [themeName, theme] : {std::pair{"light", DiagramTheme::zincLight()},
                                           std::pair{"dark", DiagramTheme::zincDark()}})
        for (const TextCase& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " " + themeName);
            const MermaidImageRenderer renderer(theme, mermaid::LayoutConfig{});
            const auto prepared = renderer.prepare(c.source);
            const QRectF bounds = prepared.bounds();
            RunDevice device(static_cast<int>(std::ceil(bounds.width())),
                             static_cast<int>(std::ceil(bounds.height())));
            {
                QPainter painter(&device);
                prepared.render(painter, bounds);
            }
            QImage picture(device.width() * 2, device.height() * 2, QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
            {
                QPainter painter(&picture);
                prepared.render(painter, QRectF(QPointF(0, 0), QSizeF(picture.size())));
            }
            picture.save(
                QString::fromStdString(dir + "/text-" + c.name + "-" + themeName + ".png"));

            const RunRecorder& r = device.engine;
            ASSERT_FALSE(r.runs.empty());
            // Each run reads against the last fill drawn under its middle before it, or the
            // background.
            for (std::size_t k = 0; k < r.order.size(); ++k) {
                if (!r.order[k].first)
                    continue;
                const DrawnRun& run = r.runs[r.order[k].second];
                if (run.text.find_first_not_of(" ") == std::string::npos)
                    continue;
                QColor under = theme.background;
                for (std::size_t j = k; j-- > 0;)
                    if (!r.order[j].first &&
                        r.fills[r.order[j].second].outline.contains(run.box.center())) {
                        under = r.fills[r.order[j].second].brush;
                        break;
                    }
                const double ratio = mermaid::contrastRatio(*mermaid::native::cssHexColor(run.pen),
                                                            *mermaid::native::cssHexColor(under));
                EXPECT_GE(ratio, 3.0) << named(run) << " in " << run.pen.name().toStdString()
                                      << " on " << under.name().toStdString();
            }
            // "-name: string" reads as written: the name, then its type ("- string: name:"
            // put the type first).
            if (std::string(c.name) == "class-members") {
                const auto at = [&](const std::string& text) {
                    for (const DrawnRun& run : r.runs)
                        if (run.text.find(text) != std::string::npos)
                            return run.box;
                    ADD_FAILURE() << "\"" << text << "\" not drawn";
                    return QRectF();
                };
                const QRectF name = at("name"), type = at("string");
                EXPECT_LT(std::abs(name.center().y() - type.center().y()), 1.0);
                EXPECT_LT(name.right(), type.left());
            }
            // No shape drawn after a text covers it: a note or a box over a label cuts it.
            for (std::size_t k = 0; k < r.order.size(); ++k) {
                if (!r.order[k].first)
                    continue;
                const DrawnRun& run = r.runs[r.order[k].second];
                QPainterPath ink;
                ink.addRect(run.box.adjusted(1, 2, -1, -2));
                for (std::size_t j = k + 1; j < r.order.size(); ++j)
                    EXPECT_FALSE(!r.order[j].first &&
                                 r.fills[r.order[j].second].outline.intersects(ink))
                        << named(run) << " is covered by a shape drawn after it";
            }
            // No two runs share ink rows and columns (a line's runs meet end to end only).
            for (std::size_t i = 0; i < r.runs.size(); ++i)
                for (std::size_t j = i + 1; j < r.runs.size(); ++j) {
                    const QRectF shared = r.runs[i].box.intersected(r.runs[j].box);
                    EXPECT_FALSE(shared.width() > 0.5 && shared.height() > 2)
                        << named(r.runs[i]) << " and " << named(r.runs[j]) << " overlap";
                }
        }
}

TEST(NativeText, TheAppsDrawingReadsTheTextAsItsRoadGivesIt) {
    // The app's drawing hands sequence, class and ER readers whole lines (a ";" is text) and
    // decodes "&amp;" first with "&#39;"; "--->" is a solid arrow, a node at each end; named
    // colours of a style are the colours they name.
    native_test::ensureGuiApp();
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> runs; ///< texts drawn, each one run
        std::vector<std::pair<std::string, QColor>> pens;
        std::vector<QColor> fills;
    };
    const Case cases[] = {
        {"a message", "sequenceDiagram\nA->>B: step one; step two\n", {"step one; step two"}},
        {"a relation", "classDiagram\nA --> B : uses; owns\n", {"uses; owns"}},
        {"a relationship", "erDiagram\nA ||--o{ B : has; more\n", {"has; more"}},
        {"references",
         "sequenceDiagram\nA->>B: it&#39;s &amp;lt;x&gt; &apos;\n",
         {"it's <x> &apos;"}},
        {"a longer arrow", "graph TD\nA[Start] ---> B[Finish]\n", {"Start", "Finish"}},
        {"named colours",
         "graph LR\nA[Hot] --> B[Cold]\nstyle A fill:red,color:white\n"
         "style B fill:rgb(0 0 128),stroke:orange,color:#ff0\n",
         {"Hot", "Cold"},
         {{"Hot", QColor(255, 255, 255)}, {"Cold", QColor(255, 255, 0)}},
         {QColor(255, 0, 0), QColor(0, 0, 128)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MermaidImageRenderer renderer(DiagramTheme::zincLight(), mermaid::LayoutConfig{});
        const auto prepared = renderer.prepare(c.source);
        const QRectF bounds = prepared.bounds();
        RunDevice device(static_cast<int>(std::ceil(bounds.width())),
                         static_cast<int>(std::ceil(bounds.height())));
        {
            QPainter painter(&device);
            prepared.render(painter, bounds);
        }
        const RunRecorder& r = device.engine;
        for (const std::string& text : c.runs)
            EXPECT_TRUE(std::any_of(r.runs.begin(), r.runs.end(),
                                    [&](const DrawnRun& run) { return run.text == text; }))
                << "\"" << text << "\" not drawn";
        for (const auto& [text, pen] : c.pens)
            for (const DrawnRun& run : r.runs)
                if (run.text == text)
                    EXPECT_EQ(run.pen.rgb(), pen.rgb()) << text;
        for (const QColor& fill : c.fills)
            EXPECT_TRUE(
                std::any_of(r.fills.begin(), r.fills.end(),
                            [&](const DrawnFill& f) { return f.brush.rgb() == fill.rgb(); }))
                << fill.name().toStdString() << " not filled";
        if (std::string(c.name) == "a longer arrow") {
            const auto laid =
                mermaid::native::GraphLayout{}.layout(mermaid::parseDiagram(c.source));
            ASSERT_TRUE(laid.flowchartEdges());
            EXPECT_EQ(laid.flowchartEdges()->size(), 1u);
        }
    }
}

} // namespace native_text_runs
} // namespace
