// The native renderer against librsvg on the same diagrams: flowcharts of the given sizes and
// one diagram of every other kind. Ours draws the prepared diagram into a QImage in this process
// (at scale 2); librsvg's `rsvg-convert -z 2` draws the literal-colour SVG of the same diagram and
// theme as a process. Repetitions alternate which runs first, so a machine's changing load falls
// on both alike; the report gives median wall times and their ratio, with the time to prepare
// (parse and lay out, off the main thread in the app) and the time a view's paint takes to put
// the finished picture on screen (the main thread's share of a frame; built with the app, also
// the app's diagram item's own paint at 800 by 600). The target: the ratio below 1 everywhere,
// and the paint under 4 ms at 100 nodes.
// In-process against a process favours ours (the peer pays its start-up, font loading and file
// writing), so the "process" columns set what a user chooses between side by side: the whole
// `tolvan-diagram render --png FILE.mmd` (start-up, fonts, layout, drawing, PNG encoding, writing)
// against the whole `rsvg-convert -z 2 FILE.svg`, both writing their PNG to a file, their runs
// interleaved with the others. Target: the process ratio below 1 at every size and kind. "svg
// ms" is the same program's `render --svg` of the diagram, beside it.
//
//   mermaid_native_vs_rsvg_bench [--reps=N] [--sizes=10,100,500] [--timeout=SECONDS]
//                                [--tool=PATH] [--out=DIR]
//   --tool: the tolvan-diagram program to run (default: the one built beside this bench)

#include "ProcessRun.hpp"

#include "mermaid/native/FontMeasure.hpp"
#include "mermaid/native/ImageRenderer.hpp"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#ifdef TOLVAN_BENCH_DIAGRAM_ITEM
#include "app/diagrams/ui/DiagramItem.hpp"

#include <QThread>
#endif

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace nativevsrsvg {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// About √n chains side by side, each node under the one above it, every third node also under
/// the node above-left of it, every sixth edge labelled: a graph about as wide as it is tall, so a
/// 500-node chart still fits one picture at scale 2.
std::string flowchart(int nodes) {
    const int columns = std::max(1, static_cast<int>(std::lround(std::sqrt(double(nodes)))));
    std::string text = "flowchart TD\n";
    for (int i = 0; i < nodes; ++i)
        text += fmt::format("  n{0}[Step {0}]\n", i);
    int edges = 0;
    const auto edge = [&](int from, int to) {
        text += edges++ % 6 == 5 ? fmt::format("  n{} -->|next| n{}\n", from, to)
                                 : fmt::format("  n{} --> n{}\n", from, to);
    };
    for (int i = columns; i < nodes; ++i) {
        edge(i - columns, i);
        if (i % 3 == 0 && i % columns != 0)
            edge(i - columns - 1, i);
    }
    return text;
}

#ifdef TOLVAN_BENCH_DIAGRAM_ITEM
/// The app's diagram item at 800 by 600 with the source prepared and drawn on its workers: the
/// median time of its paint, which is all the main thread spends on it in a frame. None when the
/// picture is not ready within the bound.
std::optional<double> itemPaintSeconds(const std::string& source, int reps,
                                       const fs::path& keepAs) {
    tolvan::diagrams::DiagramItem item;
    item.setSize(QSizeF(800, 600));
    item.setSource(QString::fromStdString(source));
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!item.ready() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
    }
    if (!item.ready())
        return std::nullopt;
    std::vector<double> times;
    QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (int rep = 0; rep < reps; ++rep) {
        QPainter painter(&frame);
        const auto start = Clock::now();
        item.paint(&painter);
        times.push_back(since(start));
    }
    // What the frame showed, to be looked at beside the native picture.
    frame.save(QString::fromStdString(keepAs.string()));
    return bench::median(times);
}
#endif

struct Sample {
    std::string name;
    std::string source;
};

std::vector<Sample> otherKinds() {
    std::string sequence = "sequenceDiagram\n  participant A as Client\n  participant B as Server\n"
                           "  participant C as Store\n";
    for (int i = 0; i < 12; ++i)
        sequence += fmt::format("  A->>B: request {0}\n  B->>C: read {0}\n  C-->>B: rows\n"
                                "  B-->>A: answer {0}\n",
                                i);
    std::string classes = "classDiagram\n";
    for (int i = 0; i < 12; ++i)
        classes += fmt::format(
            "  class C{0} {{\n    +String name\n    +int count\n    +run(x) bool\n  }}\n"
            "  C{1} <|-- C{0}\n",
            i + 1, i / 2);
    std::string er = "erDiagram\n";
    for (int i = 0; i < 10; ++i)
        er += fmt::format(
            "  E{0} ||--o{{ E{1} : has\n  E{1} {{\n    int id PK\n    string name\n  }}\n", i / 2,
            i + 1);
    return {{"sequence", sequence},
            {"class", classes},
            {"er", er},
            {"xychart",
             "xychart-beta\n  title \"Sales\"\n  x-axis [a, b, c, d, e, f, g, h, i, j]\n"
             "  bar [5, 9, 3, 7, 8, 2, 6, 4, 9, 1]\n  line [4, 8, 4, 6, 9, 3, 5, 5, 8, 2]\n"},
            {"state",
             "stateDiagram-v2\n  [*] --> A\n  A --> B : go\n  B --> C : on\n  C --> A : back\n"
             "  state C {\n    [*] --> D\n    D --> E\n  }\n  C --> [*]\n"}};
}

} // namespace nativevsrsvg

int main(int argc, char** argv) {
    using namespace nativevsrsvg;
    bench::PeerOptions defaults;
    defaults.reps = 7;
    defaults.sizes = {10, 100, 500};
    defaults.timeout = 300;
#ifdef TOLVAN_DIAGRAM_BIN
    defaults.tool = TOLVAN_DIAGRAM_BIN;
#endif
    const std::optional<bench::PeerOptions> parsed = bench::parsePeerOptions(argc, argv, defaults);
    if (!parsed) {
        fmt::print(stderr, "usage: mermaid_native_vs_rsvg_bench [--reps=N] [--sizes=10,100,500] "
                           "[--timeout=SECONDS] [--tool=PATH] [--out=DIR]\n");
        return 2;
    }
    const bench::PeerOptions& options = *parsed;
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
        fmt::print(stderr, "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)\n");
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int appArgc = 1;
    QGuiApplication app(appArgc, argv);
    // The 500-node picture is past Qt's reading limit.
    QImageReader::setAllocationLimit(0);
    const std::optional<fs::path> out = bench::outputFolder(options, "native-vs-rsvg");
    if (!out)
        return 1;
    const fs::path dir = *out;

    std::vector<Sample> samples;
    for (const int nodes : options.sizes)
        samples.push_back({fmt::format("flowchart {}", nodes), flowchart(nodes)});
    for (auto& sample : otherKinds())
        samples.push_back(std::move(sample));

    const mermaid::native::DiagramTheme theme = mermaid::native::DiagramTheme::zincLight();
    mermaid::native::MermaidImageRenderer renderer(theme, mermaid::LayoutConfig{});
    fmt::print(
        "{:>14}  {:>10}  {:>10}  {:>10}  {:>11}  {:>9}  {:>8}  {:>12}  {:>11}  {:>8}  (median "
        "of {} interleaved runs; process: whole programs)\n",
        "diagram", "prepare ms", "native ms", "rsvg ms", "ratio", "paint ms", "item ms",
        "process ms", "proc ratio", "svg ms", options.reps);
    bool allOk = true;
    for (const Sample& sample : samples) {
        const std::string stem = sample.name.substr(0, sample.name.find(' ')) +
                                 (sample.name.find(' ') == std::string::npos
                                      ? ""
                                      : "-" + sample.name.substr(sample.name.find(' ') + 1));
        const fs::path svgFile = dir / (stem + ".svg");
        {
            // The native layout measures text in the drawing's fonts: the SVG is written from
            // the same measurements, so both draw the same boxes.
            const auto fonts = mermaid::native::measureWithDrawingFonts();
            std::ofstream(svgFile) << renderer.renderSVG(sample.source);
        }
        const fs::path sourceFile = dir / (stem + ".mmd");
        std::ofstream(sourceFile) << sample.source;
        const fs::path processPng = dir / (stem + "-process.png");
        std::vector<double> prepare, ours, theirs, paint, oursProcess, svgProcess;
        int failed = 0, peerFailed = 0, processFailed = 0;
        std::optional<QImage> picture;
        for (int rep = 0; rep < options.reps; ++rep) {
            for (int k = 0; k < 2; ++k) {
                if ((rep + k) % 2 == 0) {
                    const bench::Run run =
                        bench::runProcess({options.tool, "render", "--png", sourceFile.string()},
                                          processPng, options.timeout);
                    processFailed += run.ok ? 0 : 1;
                    oursProcess.push_back(run.seconds);
                    const bench::Run svg =
                        bench::runProcess({options.tool, "render", "--svg", sourceFile.string()},
                                          dir / (stem + "-process.svg"), options.timeout);
                    processFailed += svg.ok ? 0 : 1;
                    svgProcess.push_back(svg.seconds);
                    auto start = Clock::now();
                    const mermaid::native::PreparedDiagram prepared =
                        renderer.prepare(sample.source);
                    prepare.push_back(since(start));
                    start = Clock::now();
                    picture = mermaid::native::renderPrepared(prepared, theme, 2);
                    ours.push_back(since(start));
                    failed += picture ? 0 : 1;
                    // A view of 800 by 600 at device pixel ratio 2: its worker draws the picture
                    // at that size, and the view's paint puts the finished picture on screen.
                    const QSizeF viewPixels(1600, 1200);
                    auto viewPicture =
                        mermaid::native::renderPreparedFitted(prepared, theme, viewPixels);
                    if (viewPicture) {
                        // The item draws in the scene's own format, so its paint is a copy.
                        *viewPicture =
                            viewPicture->convertToFormat(QImage::Format_ARGB32_Premultiplied);
                        QImage scene(viewPixels.toSize(), QImage::Format_ARGB32_Premultiplied);
                        start = Clock::now();
                        QPainter painter(&scene);
                        painter.drawImage(QRectF(QPointF(0, 0), viewPixels), *viewPicture);
                        painter.end();
                        paint.push_back(since(start));
                    }
                } else {
                    const bench::Run run =
                        bench::runProcess({"rsvg-convert", "-z", "2", svgFile.string()},
                                          dir / (stem + "-rsvg.png"), options.timeout);
                    peerFailed += run.ok ? 0 : 1;
                    theirs.push_back(run.seconds);
                }
            }
        }
        // The program draws the picture this process drew: a faster file of other pixels would
        // be no win.
        bool samePicture = false;
        if (picture) {
            picture->save(QString::fromStdString((dir / (stem + "-native.png")).string()));
            const QImage written(QString::fromStdString(processPng.string()));
            samePicture = written.convertToFormat(QImage::Format_ARGB32) ==
                          picture->convertToFormat(QImage::Format_ARGB32);
        }
        const double a = bench::median(ours) * 1000, b = bench::median(theirs) * 1000;
        const double c = bench::median(oursProcess) * 1000;
        allOk = allOk && failed == 0 && peerFailed == 0 && processFailed == 0 && samePicture;
        std::string item = "-";
#ifdef TOLVAN_BENCH_DIAGRAM_ITEM
        if (const auto seconds =
                itemPaintSeconds(sample.source, options.reps, dir / (stem + "-item.png")))
            item = fmt::format("{:.2f}", *seconds * 1000);
        else
            failed += 1;
#endif
        fmt::print("{:>14}  {:>10.2f}  {:>10.2f}  {:>10.2f}  {:>11}  {:>9.2f}  {:>8}  {:>12.2f}  "
                   "{:>11}  {:>8.2f}{}{}\n",
                   sample.name, bench::median(prepare) * 1000, a, b,
                   bench::ratioText(b > 0 ? a / b : 0, failed > 0, peerFailed > 0),
                   bench::median(paint) * 1000, item, c,
                   bench::ratioText(b > 0 ? c / b : 0, processFailed > 0, peerFailed > 0),
                   bench::median(svgProcess) * 1000,
                   samePicture ? "" : "  (the program's PNG is not this drawing)",
                   failed + peerFailed + processFailed == 0
                       ? ""
                       : fmt::format("  (failed runs: native {}, process {}, rsvg {})", failed,
                                     processFailed, peerFailed));
    }
    if (!options.out.empty())
        fmt::print("pictures and SVG in {}\n", dir.string());
    return allOk ? 0 : 1;
}
