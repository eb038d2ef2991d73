// Opening an agent's answer that is one long Markdown table (20 columns, about 230 bytes a row)
// in the real main window, on the offscreen platform in a release build: 1,200, 12,000 and
// 120,000 rows, beside the floor of opening a short answer (a table of three rows) the same way;
// then the shapes that nest it: 12,000 rows behind "> ", under a list item, 1,200 rows behind
// "> ", 2,000 rows 2,000 quotes deep, and 12,000 rows glued to the line above them (one
// paragraph); and each of those shapes (at the top level, quoted, in a list item, 2,000 quotes
// deep, glued) at 16 and 64 KB and at 0.5, 1, 2 and 3.9 MB, the sizes a message was cut and laid
// out at on the main thread as its pane opened.
// Each opening goes from another pane to the answer's and runs display frames (the fleet's due
// work, posted events, then the render loop's pass, once) until the window shows the table's last
// row and the line after it. Every opening is cold: the answer's text differs in each repetition,
// so nothing rendered or cut before is found again. For each case it reports, as medians over the
// repetitions (the cases interleaved, repetition by repetition):
//   open      wall time from the pane shown to that first screen drawn, and the main thread's
//             processor time meanwhile;
//   longest   the longest the main thread was held on the way: the switch to the pane with its
//             first frame, or any later frame (the longest the window did not answer);
//   after     the longest frame of the second that follows (the pieces laid out between frames).
// Targets: 12,000 rows open within twice the time of 1,200; no shape holds the main thread
// longer than 100 ms on the way (longest) or after.
// Usage: long_table_bench [--reps N] [--only TEXT] (--only: the floor and the cases whose name
// holds TEXT, for a profiler)

#include "ConversationRecord.hpp"
#include "FrameFigures.hpp"
#include "MainWindowRig.hpp"
#include "app/fleet/Fleet.hpp"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tolvan;
using Clock = std::chrono::steady_clock;

/// How the answer holds its table.
enum class Shape { top, quoted, listItem, deepQuote, glued };

/// An answer and the number of its table's rows.
struct Answer {
    std::string text;
    int rows = 0;
};

/// A table of 20 columns, each cell naming its row ("r17c3"), in an answer whose text also names
/// the repetition (so that no two openings share a rendering), held as `shape` says: `rows` rows,
/// or (rows 0) as many as make the answer `bytes` long.
Answer answer(int rows, int rep, Shape shape = Shape::top, std::size_t bytes = 0) {
    std::string marks;
    if (shape == Shape::quoted)
        marks = "> ";
    else if (shape == Shape::listItem)
        marks = "  ";
    else if (shape == Shape::deepQuote)
        for (int i = 0; i < 2'000; ++i)
            marks += "> ";
    const std::string lead = "Every run, as measured (" + std::to_string(rep) + "):";
    const std::string tail = "\nThat is every run.\n";
    Answer out;
    out.text =
        (shape == Shape::listItem ? "- " : "") + lead + (shape == Shape::glued ? "\n" : "\n\n");
    out.text += marks + "|";
    for (int c = 0; c < 20; ++c)
        out.text += " Column " + std::to_string(c) + " |";
    out.text += "\n" + marks + "|";
    for (int c = 0; c < 20; ++c)
        out.text += "---|";
    out.text += "\n";
    for (int r = 0; rows > 0 ? r < rows : out.text.size() + tail.size() < bytes; ++r) {
        out.text += marks + "|";
        for (int c = 0; c < 20; ++c)
            out.text += " r" + std::to_string(r) + "c" + std::to_string(c) + " |";
        out.text += "\n";
        out.rows = r + 1;
    }
    out.text += tail;
    return out;
}

/// Stores an answer as the pane's conversation; the number of its table's rows.
int store(Fleet& fleet, const AgentRef& ref, int rows, int rep, std::int64_t epoch,
          Shape shape = Shape::top, std::size_t bytes = 0) {
    Answer made = answer(rows, rep, shape, bytes);
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Tabulate the benchmark runs", std::nullopt, at));
    t.entries.push_back(
        TranscriptEntry(EntryRole::assistant, std::move(made.text), std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    ConversationLog log(t, 0, ConversationLog::ToolMode::grouped, 2'000);
    log.epoch = epoch;
    fleet.conversations.setLog(std::move(log), ref);
    return made.rows;
}

void collect(QQuickItem* item, const char* name, std::vector<QQuickItem*>& out) {
    if (item->objectName() == QLatin1String(name))
        out.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, out);
}

/// The text of the message items the list shows (any part of them inside it).
QString shownText(QQuickWindow& window) {
    QQuickItem* list = benchrig::conversationList(window);
    if (!list)
        return {};
    std::vector<QQuickItem*> texts;
    collect(list, "conversation-message", texts);
    collect(list, "conversation-message-piece", texts);
    QString out;
    for (QQuickItem* text : texts) {
        if (!text->isVisible())
            continue;
        const QRectF area = text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
        if (area.bottom() <= 0 || area.top() >= list->height())
            continue;
        auto* document = text->property("textDocument").value<QQuickTextDocument*>();
        if (document)
            out += document->textDocument()->toPlainText() + '\n';
    }
    return out;
}

struct Bench : benchrig::MainWindowRig {
    Bench(const std::vector<std::string>& panes)
        : MainWindowRig("long_table_bench", [&](Fleet& fleet, const std::string& dir) {
              fleet.add("studio", Endpoint::local(dir + "/nobody.sock"));
              fleet.applySnapshot(benchrig::machineWith(panes), "studio");
          }) {}

    bool open() {
        if (!load())
            return false;
        window->resize(1320, 840);
        window->installEventFilter(&held);
        // Past the launch moment of the run's first window, which would weigh on the first
        // cases and their floors alike.
        const auto launched = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < launched)
            frame();
        return true;
    }

    /// One display frame's main-thread work: the fleet's due work, posted events (deferred
    /// deletes too: no event loop runs), then the render loop's pass, once.
    void frame() {
        main->runFor(0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        held.letThrough = true;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &request);
        held.letThrough = false;
    }

    /// The platform's own update requests, held out: every frame draws once, in frame().
    struct HeldUpdates : QObject {
        bool letThrough = false;
        bool eventFilter(QObject*, QEvent* event) override {
            return event->type() == QEvent::UpdateRequest && !letThrough;
        }
    } held;
};

struct Opening {
    double wall = 0, cpu = 0, longest = 0, after = 0;
    int frames = 0;
    bool shown = false;
};

/// From the other pane to `ref`, frames until its table's last row and the line after it show,
/// then a second more of frames.
Opening openOnce(Bench& b, const AgentRef& ref, const AgentRef& away, int rows) {
    b.fleet->show(away);
    for (int i = 0; i < 10; ++i)
        b.frame();
    const QString last = QStringLiteral("r%1c19").arg(rows - 1);
    Opening o;
    const double wall0 = benchrig::wallMs();
    const double cpu0 = benchrig::threadCpuMs();
    b.fleet->show(ref);
    // The switch itself holds the main thread too: it counts with the first frame.
    double start = wall0;
    while (benchrig::wallMs() - wall0 < 60'000) {
        if (o.frames > 0)
            start = benchrig::wallMs();
        b.frame();
        ++o.frames;
        o.longest = std::max(o.longest, benchrig::wallMs() - start);
        const QString shown = shownText(*b.window);
        if (shown.contains(last) && shown.contains(QLatin1String("That is every run."))) {
            o.shown = true;
            break;
        }
    }
    o.wall = benchrig::wallMs() - wall0;
    o.cpu = benchrig::threadCpuMs() - cpu0;
    const double settle0 = benchrig::wallMs();
    while (benchrig::wallMs() - settle0 < 1000) {
        const double start = benchrig::wallMs();
        b.frame();
        o.after = std::max(o.after, benchrig::wallMs() - start);
    }
    return o;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int reps = 5;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[++i];
    }
    struct Case {
        std::string name;
        int rows;
        Shape shape = Shape::top;
        std::size_t bytes = 0;
        AgentRef ref = {};
        /// The rows of its latest answer.
        int made = 0;
        std::vector<Opening> runs = {};
    };
    std::vector<Case> cases{{"short answer (floor)", 3},
                            {"1,200 rows", 1'200},
                            {"12,000 rows", 12'000},
                            {"120,000 rows", 120'000},
                            {"12,000 rows quoted", 12'000, Shape::quoted},
                            {"12,000 in a list item", 12'000, Shape::listItem},
                            {"1,200 rows quoted", 1'200, Shape::quoted},
                            {"2,000 in 2,000 quotes", 2'000, Shape::deepQuote},
                            {"12,000 in a paragraph", 12'000, Shape::glued}};
    const std::pair<const char*, Shape> shapes[] = {{"top", Shape::top},
                                                    {"quoted", Shape::quoted},
                                                    {"list item", Shape::listItem},
                                                    {"2,000 quotes", Shape::deepQuote},
                                                    {"paragraph", Shape::glued}};
    const std::pair<const char*, std::size_t> sizes[] = {
        {"16 KB", 16 << 10}, {"64 KB", 64 << 10}, {"0.5 MB", 512 << 10},
        {"1 MB", 1 << 20},   {"2 MB", 2 << 20},   {"3.9 MB", 3'900 << 10}};
    for (const auto& [shapeName, shape] : shapes)
        for (const auto& [sizeName, bytes] : sizes)
            cases.push_back({std::string(shapeName) + " " + sizeName, 0, shape, bytes});
    if (!only.empty())
        std::erase_if(cases, [&](const Case& c) {
            return c.rows != 3 && c.name.find(only) == std::string::npos;
        });
    std::vector<std::string> panes{"%0"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        panes.push_back("%" + std::to_string(i + 1));
        cases[i].ref = {"studio", panes.back()};
    }
    const AgentRef away{"studio", "%0"};
    Bench b(panes);
    store(*b.fleet, away, 3, -1, 0);
    for (Case& c : cases)
        store(*b.fleet, c.ref, c.rows, 0, 0, c.shape, c.bytes);
    if (!b.open()) {
        std::fprintf(stderr, "the window did not load\n");
        return 1;
    }
    std::printf("opening a long table answer, %d repetitions, cases interleaved\n", reps);
    for (int r = 1; r <= reps; ++r)
        for (Case& c : cases) {
            c.made = store(*b.fleet, c.ref, c.rows, r, r, c.shape, c.bytes);
            const Opening o = openOnce(b, c.ref, away, c.made);
            if (!o.shown)
                std::printf("  %s rep %d: its last row never showed\n", c.name.c_str(), r);
            std::printf("  %-22s rep %d: open %8.1f ms, cpu %8.1f ms, longest frame %7.1f ms, "
                        "after %6.1f ms, %d frames\n",
                        c.name.c_str(), r, o.wall, o.cpu, o.longest, o.after, o.frames);
            c.runs.push_back(o);
        }
    std::printf("\nmedians                   open ms   cpu ms  longest ms  after ms  open / floor  "
                " rows\n");
    const auto figure = [](const Case& c, double Opening::*field) {
        std::vector<double> v;
        for (const Opening& o : c.runs)
            v.push_back(o.*field);
        return median(v);
    };
    const double floor = figure(cases.front(), &Opening::wall);
    for (const Case& c : cases)
        std::printf("  %-22s %8.1f %8.1f %11.1f %9.1f %12.2f %7d\n", c.name.c_str(),
                    figure(c, &Opening::wall), figure(c, &Opening::cpu),
                    figure(c, &Opening::longest), figure(c, &Opening::after),
                    floor > 0 ? figure(c, &Opening::wall) / floor : 0, c.made);
    for (const Case& c : cases)
        if (const double held = std::max(figure(c, &Opening::longest), figure(c, &Opening::after));
            held > 100)
            std::printf("%s held the main thread %.1f ms (target: at most 100)\n", c.name.c_str(),
                        held);
    const auto find = [&](const char* name) -> const Case* {
        for (const Case& c : cases)
            if (c.name == name)
                return &c;
        return nullptr;
    };
    if (const Case* small = find("1,200 rows"), *large = find("12,000 rows"); small && large)
        std::printf("12,000 rows open in %.2f times the time of 1,200 (target: at most 2)\n",
                    figure(*large, &Opening::wall) / figure(*small, &Opening::wall));
    return 0;
}
