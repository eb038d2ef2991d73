// One file's diff of 100,000 lines opened whole in its view, on the offscreen platform in a
// release build. Not a Google Benchmark program: each figure is the main thread's time from
// handing the view the diff through its first two frames (the model takes the lines, pairs the
// replaced ones, the list builds the lines in sight and the scene is drawn), beside its floor
// (two empty frames of the same window), interleaved repetitions. The goal is two frames
// (33 ms at 60 Hz) beyond the floor.
//   unified       the diff in one column
//   side by side  the same diff in two
//   scrolled      one frame after the list moved by a screen (99th percentile)
// Usage: diff_view_bench [--reps N] [--lines N]

#include "FrameFigures.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvan;
using benchrig::Figures;
using Clock = std::chrono::steady_clock;

FileDiff generated(int lines) {
    FileDiff diff;
    diff.path = "/srv/data/measurements.csv";
    for (int i = 0; i < lines; ++i) {
        const std::string row = std::to_string(i) + ",2026-12-19T13:" + std::to_string(i % 60) +
                                ",sensor-" + std::to_string(i % 17) + ",";
        switch (i % 5) {
        case 0:
            diff.lines.push_back("-" + row + std::to_string(i * 3) + ",ok");
            break;
        case 1:
            diff.lines.push_back("+" + row + std::to_string(i * 3 + 1) + ",checked");
            break;
        default:
            diff.lines.push_back(" " + row + std::to_string(i) + ",ok");
        }
    }
    diff.added = diff.removed = lines / 5;
    return diff;
}

template <typename F> double timed(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, Figures& figures, Figures& floor) {
    std::printf("%-14s p50 %8.3f ms  p99 %8.3f ms   floor p50 %7.3f  p99 %7.3f  (%zu samples)\n",
                name, figures.percentile(0.5), figures.percentile(0.99), floor.percentile(0.5),
                floor.percentile(0.99), figures.samples.size());
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int reps = 9;
    int lines = 100'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--reps")
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--lines")
            lines = std::max(1, std::atoi(argv[i + 1]));
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    diffs::DiffLinesModel::registerTypes();
    const FileDiff diff = generated(lines);

    QQmlEngine engine;
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Window
import Tolvan.Conversation.Diffs
Window {
    width: 1320; height: 840
    readonly property var theme: ({ text: "#abb2bf", secondary: "#7f848e", faint: "#5c6370",
        success: "#98c379", blocked: "#e06c75", accent: "#56b6c2", background: "#0b0d10",
        textSize: 13 })
    color: theme.background
    property alias holder: holder
    Item { id: holder; anchors.fill: parent; anchors.margins: 16 }
}
)",
                      QUrl("qrc:/diff-view-bench.qml"));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        return 1;
    }
    window->show();
    auto* holder = root->property("holder").value<QQuickItem*>();
    QQmlComponent view(&engine);
    view.setData("import Tolvan.Conversation.Diffs\nFileDiffView { width: parent.width }",
                 QUrl("qrc:/diff-view-bench-view.qml"));
    const auto frame = [&] {
        QCoreApplication::processEvents();
        QImage image = window->grabWindow();
        (void)image;
    };
    frame();
    std::printf("diff: %d lines; %d repetitions\n", lines, reps);

    Figures floor, unified, sides, scrolled, scrollFloor;
    for (int r = 0; r < reps; ++r) {
        floor.samples.push_back(timed([&] {
            frame();
            frame();
        }));
        for (bool side : {false, true}) {
            std::unique_ptr<QObject> made(view.beginCreate(engine.rootContext()));
            auto* item = qobject_cast<QQuickItem*>(made.get());
            if (!item) {
                std::fprintf(stderr, "%s\n", view.errorString().toUtf8().constData());
                return 1;
            }
            item->setParentItem(holder);
            // Both are required: a view made without them is an error of the component, and
            // every later view of it fails to be made. The diff goes to the model below, so the
            // view starts from an empty one.
            view.setInitialProperties(
                item, {{"theme", root->property("theme")}, {"diff", QVariantMap{}}});
            view.completeCreate();
            if (view.isError()) {
                std::fprintf(stderr, "%s\n", view.errorString().toUtf8().constData());
                return 1;
            }
            frame();
            auto* model =
                qobject_cast<diffs::DiffLinesModel*>(item->property("model").value<QObject*>());
            FileDiff copy = diff; // the copy is the caller's, outside the measured work
            const double ms = timed([&] {
                model->setSideBySide(side);
                model->setFileDiff(std::move(copy));
                model->setWhole(true);
                frame();
                frame();
            });
            (side ? sides : unified).samples.push_back(ms);
            if (!side) {
                QQuickItem* area = item->findChild<QQuickItem*>("file-diff-lines");
                for (int step = 1; step <= 20 && area; ++step) {
                    scrollFloor.samples.push_back(timed(frame));
                    scrolled.samples.push_back(timed([&] {
                        area->setProperty("contentY", step * area->height());
                        frame();
                    }));
                }
            }
            made.reset();
            frame();
        }
    }
    report("unified", unified, floor);
    report("side by side", sides, floor);
    report("scrolled", scrolled, scrollFloor);
    return 0;
}
