// Opening an agent's answer that is one long Markdown table (20 columns, about 140 bytes a row)
// in the real main window, on the offscreen platform in a release build: 1,200, 12,000 and
// 120,000 rows, beside the floor of opening a short answer (a table of three rows) the same way;
// then the shapes that nest it: 12,000 rows behind "> ", under a list item, 2,000 rows 2,000
// quotes deep, and 12,000 rows glued to the line above them (one paragraph of 1.7 MB).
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
// Usage: long_table_bench [--reps N] [--only ROWS] (--only: the floor and that case alone, for a
// profiler)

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

/// Each line of `text` behind `marks`.
std::string under(const std::string& marks, const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        out += marks + text.substr(at, end - at) + '\n';
        at = end + 1;
    }
    return out;
}

/// A table of `rows` rows of 20 cells, each naming its row ("r17c3"), in an answer whose text
/// also names the repetition (so that no two openings share a rendering), held as `shape` says.
std::string answer(int rows, int rep, Shape shape = Shape::top) {
    std::string out = "|";
    for (int c = 0; c < 20; ++c)
        out += " Column " + std::to_string(c) + " |";
    out += "\n|";
    for (int c = 0; c < 20; ++c)
        out += "---|";
    out += "\n";
    for (int r = 0; r < rows; ++r) {
        out += "|";
        for (int c = 0; c < 20; ++c)
            out += " r" + std::to_string(r) + "c" + std::to_string(c) + " |";
        out += "\n";
    }
    const std::string lead = "Every run, as measured (" + std::to_string(rep) + "):";
    switch (shape) {
    case Shape::top:
        out = lead + "\n\n" + out;
        break;
    case Shape::quoted:
        out = lead + "\n\n" + under("> ", out);
        break;
    case Shape::listItem:
        out = "- " + lead + "\n\n" + under("  ", out);
        break;
    case Shape::deepQuote: {
        std::string marks;
        for (int i = 0; i < 2'000; ++i)
            marks += "> ";
        out = lead + "\n\n" + under(marks, out);
        break;
    }
    case Shape::glued:
        out = lead + "\n" + out;
        break;
    }
    return out + "\nThat is every run.\n";
}

void store(Fleet& fleet, const AgentRef& ref, int rows, int rep, std::int64_t epoch,
           Shape shape = Shape::top) {
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(
        TranscriptEntry(EntryRole::user, "Tabulate the benchmark runs", std::nullopt, at));
    t.entries.push_back(
        TranscriptEntry(EntryRole::assistant, answer(rows, rep, shape), std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    ConversationLog log(t, 0, ConversationLog::ToolMode::grouped, 2'000);
    log.epoch = epoch;
    fleet.conversations.setLog(std::move(log), ref);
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
    int reps = 5, only = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--only") == 0)
            only = std::atoi(argv[++i]);
    }
    struct Case {
        const char* name;
        int rows;
        AgentRef ref;
        Shape shape = Shape::top;
        std::vector<Opening> runs = {};
    };
    std::vector<Case> cases{{"short answer (floor)", 3, {"studio", "%1"}},
                            {"1,200 rows", 1'200, {"studio", "%3"}},
                            {"12,000 rows", 12'000, {"studio", "%4"}},
                            {"120,000 rows", 120'000, {"studio", "%5"}},
                            {"12,000 rows quoted", 12'000, {"studio", "%6"}, Shape::quoted},
                            {"12,000 in a list item", 12'000, {"studio", "%7"}, Shape::listItem},
                            {"2,000 in 2,000 quotes", 2'000, {"studio", "%8"}, Shape::deepQuote},
                            {"12,000 in a paragraph", 12'000, {"studio", "%9"}, Shape::glued}};
    if (only > 0)
        std::erase_if(cases, [&](const Case& c) { return c.rows != 3 && c.rows != only; });
    const AgentRef away{"studio", "%2"};
    Bench b({"%1", "%2", "%3", "%4", "%5", "%6", "%7", "%8", "%9"});
    store(*b.fleet, away, 3, -1, 0);
    for (Case& c : cases)
        store(*b.fleet, c.ref, c.rows, 0, 0, c.shape);
    if (!b.open()) {
        std::fprintf(stderr, "the window did not load\n");
        return 1;
    }
    std::printf("opening a long table answer, %d repetitions, cases interleaved\n", reps);
    for (int r = 1; r <= reps; ++r)
        for (Case& c : cases) {
            store(*b.fleet, c.ref, c.rows, r, r, c.shape);
            const Opening o = openOnce(b, c.ref, away, c.rows);
            if (!o.shown)
                std::printf("  %s rep %d: its last row never showed\n", c.name, r);
            std::printf("  %-22s rep %d: open %8.1f ms, cpu %8.1f ms, longest frame %7.1f ms, "
                        "after %6.1f ms, %d frames\n",
                        c.name, r, o.wall, o.cpu, o.longest, o.after, o.frames);
            c.runs.push_back(o);
        }
    std::printf(
        "\nmedians                   open ms   cpu ms  longest ms  after ms  open / floor\n");
    const auto figure = [](const Case& c, double Opening::*field) {
        std::vector<double> v;
        for (const Opening& o : c.runs)
            v.push_back(o.*field);
        return median(v);
    };
    const double floor = figure(cases.front(), &Opening::wall);
    for (const Case& c : cases)
        std::printf("  %-22s %8.1f %8.1f %11.1f %9.1f %12.2f\n", c.name, figure(c, &Opening::wall),
                    figure(c, &Opening::cpu), figure(c, &Opening::longest),
                    figure(c, &Opening::after), floor > 0 ? figure(c, &Opening::wall) / floor : 0);
    for (const Case& c : cases)
        if (const double held = std::max(figure(c, &Opening::longest), figure(c, &Opening::after));
            held > 100)
            std::printf("%s held the main thread %.1f ms (target: at most 100)\n", c.name, held);
    const auto find = [&](int rows) -> const Case* {
        for (const Case& c : cases)
            if (c.rows == rows)
                return &c;
        return nullptr;
    };
    if (const Case* small = find(1'200), *large = find(12'000); small && large)
        std::printf("12,000 rows open in %.2f times the time of 1,200 (target: at most 2)\n",
                    figure(*large, &Opening::wall) / figure(*small, &Opening::wall));
    return 0;
}
