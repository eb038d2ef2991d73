// The repository review screen's first screen on the main thread: the review of 2,000 changed
// files opened on a file of 100,000 diff lines (snapshot and page at hand, as a refresh lands),
// then one frame drawn, beside an empty frame of the same window. Repetitions alternate the two,
// so both see the same machine load. Goal: the first screen under two frames (32 ms).
// Usage: review_screen_bench [repetitions, default 20]. Runs on the offscreen platform.

#include "app/fleet/Fleet.hpp"
#include "app/review/ui/ReviewViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvan;

namespace {

// The id "snap" and the file id "f0" have to match the ones bigPage() uses, and machine and pane
// have to match the AgentRef that main() opens the review with.
RepositoryReviewSnapshot bigSnapshot() {
    RepositoryReviewSnapshot s;
    s.id = "snap";
    s.machine = "machine0";
    s.pane = "p1";
    s.sessionID = "session";
    s.root = "/src/big";
    s.branch = "main";
    s.head = "0123456789abcdef";
    s.fingerprint = "0123456789abcdef";
    s.observedAt = std::chrono::system_clock::now();
    // The long file first: it is the one the screen opens on.
    s.files.push_back({"f0", "src/generated/huge_table.cpp", std::nullopt, "unstaged", "modified",
                       false, 50000, 50000});
    // Starts at 1 because f0 is already in the list, which makes 2,000 in total. For example, i =
    // 97 gives src/module17/file97.cpp, unstaged, with the flag set and the counts 47 and 6.
    for (int i = 1; i < 2000; ++i)
        s.files.push_back(
            {"f" + std::to_string(i),
             "src/module" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".cpp",
             std::nullopt, i % 3 == 0 ? "staged" : "unstaged", "modified", i % 97 == 0, i % 50,
             i % 7});
    return s;
}

RepositoryReviewPage bigPage() {
    RepositoryReviewPage page{"snap", "f0", {}, std::nullopt};
    page.lines.reserve(100000);
    std::int64_t oldLine = 1, newLine = 1;
    for (std::int64_t i = 0; i < 100000; ++i) {
        const std::string kind = i % 5 == 0 ? "removed" : i % 5 == 1 ? "added" : "context";
        RepositoryReviewLine line{i, std::nullopt, std::nullopt, kind,
                                  "    { " + std::to_string(i) + ", \"entry number " +
                                      std::to_string(i) + " of the generated table\" },"};
        if (kind != "added")
            line.oldLine = oldLine++;
        if (kind != "removed")
            line.newLine = newLine++;
        page.lines.push_back(std::move(line));
    }
    return page;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv) {
    // Text that atoi reads as 0, and negative numbers, become one repetition, so report() never
    // gets an empty list.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/review-screen-bench-XXXXXX";
    const std::string dir = ::mkdtemp(folder);
    ::setenv("TOLVAN_DATA_DIR", (dir + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
    // QApplication holds on to argc by reference and to the argv array, so both must outlive it.
    // The environment above is set first because the platform plugin is chosen while the
    // application is constructed.
    static int qtArgc = 1;
    static char name[] = "review_screen_bench";
    static char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    std::ofstream(dir + "/config.toml") << "";
    auto main = std::make_shared<ManualMainQueue>();
    int status = 0;
    {
        // Destruction runs in reverse order: the engine with its QML objects, then the models they
        // bind to, then the fleet. The enclosing block ends all three while the application still
        // exists and before the folder is deleted.
        Fleet fleet(TolvanConfig(dir + "/config.toml"), main, "here");
        fleet.holdLaunchJump();
        WindowModels models(fleet);
        QQmlApplicationEngine engine;
        // Exposed before loading, so the bindings in Main.qml find the models when they are first
        // evaluated.
        models.expose(engine);
        engine.load(QUrl("qrc:/Tolvan/Main.qml"));
        auto* window = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!window) {
            std::fprintf(stderr, "the window did not load\n");
            return 1;
        }
        window->resize(1440, 900);
        window->show();
        // What the next display frame does on the main thread: posted events, polish (lists make
        // their delegates here), then the scene drawn.
        auto frame = [&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            // A std::function because the lambda calls itself. An item is polished before its
            // childItems() is read, so delegates created by that polish are visited too.
            std::function<void(QQuickItem*)> polish = [&](QQuickItem* item) {
                item->ensurePolished();
                for (QQuickItem* child : item->childItems())
                    polish(child);
            };
            polish(window->contentItem());
            (void)window->grabWindow();
        };
        // An untimed frame takes the one-time costs of the first drawing out of the first sample.
        frame();
        const RepositoryReviewSnapshot snapshot = bigSnapshot();
        const RepositoryReviewPage page = bigPage();
        const AgentRef ref{"machine0", "p1"};
        std::vector<double> empty, first;
        for (int r = 0; r < repetitions; ++r) {
            auto start = std::chrono::steady_clock::now();
            frame();
            empty.push_back(millisecondsSince(start));

            // The 100,000 lines are copied before the clock restarts, since openWith is handed the
            // map by move and the next repetition needs the page again.
            std::map<std::string, RepositoryReviewPage> pages{{"f0", page}};
            start = std::chrono::steady_clock::now();
            models.review().openWith(ref, snapshot, std::move(pages));
            frame();
            first.push_back(millisecondsSince(start));
            // Checked after the time is taken. A mismatch makes the exit status 1, but the
            // remaining repetitions and the report still run.
            if (models.review().lines()->property("count").toInt() != 100000) {
                std::fprintf(stderr, "the long file is not shown\n");
                status = 1;
            }
            // The frame after closing is untimed, so leftover work from the close does not land in
            // the next empty-frame sample.
            models.review().close();
            frame();
        }
        // Sorts its own copy. With an even count the median is the upper of the two middle values:
        // for 20 samples, v[10], the eleventh smallest.
        auto report = [](const char* what, std::vector<double> v) {
            std::sort(v.begin(), v.end());
            std::printf("%-44s median %7.2f ms   min %7.2f ms   max %7.2f ms\n", what,
                        v[v.size() / 2], v.front(), v.back());
        };
        std::printf("%d repetitions, interleaved\n", repetitions);
        report("empty frame", empty);
        report("first screen (2000 files, 100000-line file)", first);
    }
    std::filesystem::remove_all(dir);
    return status;
}
