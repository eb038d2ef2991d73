#pragma once
// What the conversation view's benches share: the recorded conversation they open (generated:
// prompts, tool groups and long Markdown answers), the fleet it stands in, the view's list and
// its row delegates as the window shows them, the reader's scroll from one end to the other and
// the words a streaming reply grows by.

#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/fleet/Fleet.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace benchrig {

/// A machine ("studio") with one workspace whose tab holds an idle codex agent in each of
/// `panes`.
inline tolvan::MachineSnapshot machineWith(const std::vector<std::string>& panes) {
    using namespace tolvan;
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace space;
    space.workspaceID = "w1";
    space.label = "notes-service";
    space.number = 1;
    snapshot.workspaces.push_back(space);
    for (const auto& pane : panes) {
        PanexAgent agent;
        agent.paneID = pane;
        agent.workspaceID = "w1";
        agent.tabID = "w1-t1";
        agent.agent = "codex";
        agent.status = panex::AgentStatus::Case::idle;
        agent.name = "agent " + pane;
        snapshot.agents.push_back(agent);
    }
    return snapshot;
}

/// Prompts, one tool group and an answer per turn: four rows a turn, an answer of about 20 KiB.
inline tolvan::Transcript generated(int rows) {
    using namespace tolvan;
    Transcript t;
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(24);
    std::string paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += "The parser now skips blank lines and keeps the **offsets** of every token; ";
    for (int i = 0; i < rows / 3; ++i) {
        const Date at = start + std::chrono::seconds(i);
        t.entries.push_back(TranscriptEntry(EntryRole::user,
                                            "Prompt " + std::to_string(i) + ": tidy the parser",
                                            std::nullopt, at));
        t.entries.push_back(
            TranscriptEntry(EntryRole::tool, "Read src/parser.cpp", std::string("Read"), at));
        std::string answer = "Answer " + std::to_string(i) + "\n\n";
        for (int p = 0; p < 5; ++p)
            answer += paragraph + "\n\n";
        answer += "- [x] read the file\n- [ ] add a test\n\n```cpp\nint parse(const char* text) "
                  "{ return 42; }\n```\n\n| case | result |\n|---|---|\n| blank | skipped |\n";
        t.entries.push_back(TranscriptEntry(EntryRole::assistant, answer, std::nullopt, at));
    }
    t.turnFinished = true;
    return t;
}

/// The command line the benches share: `--reps N`, `--rows N`, `--grow-seconds S` and
/// `--only CASE` (one case alone, for a profiler; all of them when absent), and a bench's own
/// flags by name, each followed by its value.
struct ConversationBenchFlags {
    int reps = 5;
    int rows = 10'000;
    double growSeconds = 20;
    std::string only;
    std::map<std::string, std::string> others;

    ConversationBenchFlags(int argc, char** argv) {
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string flag = argv[i];
            if (flag == "--reps")
                reps = std::max(1, std::atoi(argv[i + 1]));
            else if (flag == "--rows")
                rows = std::max(3, std::atoi(argv[i + 1]));
            else if (flag == "--grow-seconds")
                growSeconds = std::max(0.0, std::atof(argv[i + 1]));
            else if (flag == "--only")
                only = argv[i + 1];
            else
                others[flag] = argv[i + 1];
        }
    }
    /// Whether the case `name` runs.
    bool runs(const char* name) const { return only.empty() || only == name; }
    /// The bench's own flag `name`'s value, or `fallback` when it is absent.
    std::string other(const std::string& name, const std::string& fallback = "") const {
        const auto found = others.find(name);
        return found == others.end() ? fallback : found->second;
    }
};

/// The pane whose conversation the benches open, and an empty one beside it.
inline const tolvan::AgentRef recordedPane{"studio", "%1"}, emptyPane{"studio", "%2"};

/// The fleet the benches' window shows (MainWindowRig's `fill`): the studio machine, unreachable
/// (no daemon answers at `dir`), with the two panes.
inline void fillStudio(tolvan::Fleet& fleet, const std::string& dir) {
    fleet.add("studio", tolvan::Endpoint::local(dir + "/nobody.sock"));
    fleet.applySnapshot(machineWith({recordedPane.pane, emptyPane.pane}), "studio");
}

/// A generated conversation of `rows` rows stored as the recorded pane's log; the bytes of its
/// text.
inline std::size_t record(tolvan::Fleet& fleet, int rows) {
    using namespace tolvan;
    const Transcript transcript = generated(rows);
    std::size_t bytes = 0;
    for (const auto& entry : transcript.entries)
        bytes += entry.text.size();
    fleet.conversations.setLog(ConversationLog(transcript, 0, ConversationLog::ToolMode::grouped,
                                               static_cast<std::int64_t>(rows) * 2),
                               recordedPane);
    return bytes;
}

/// The shown conversation's list, found in the item tree: the view stands in a canvas cell the
/// window makes as it shows the pane, not among the window's own objects. Null when none shows.
inline QQuickItem* conversationList(QQuickWindow& window) {
    const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == QLatin1String("conversation-rows") && item->isVisible())
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child))
                return found;
        return nullptr;
    };
    return find(window.contentItem());
}

/// The row delegates the shown list holds for rows, or with `pooled` those it keeps for reuse
/// (hidden from the scene, still items in it).
inline int rowDelegates(QQuickWindow& window, bool pooled = false) {
    int n = 0;
    QQuickItem* rows = conversationList(window);
    if (!rows)
        return 0;
    auto* content = rows->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content->childItems())
        n += child->property("conversation").isValid() && child->isVisible() &&
                     child->property("pooled").toBool() == pooled
                 ? 1
                 : 0;
    return n;
}

/// The list's first and last places (its contentY at its start and at its end), read afresh: its
/// extent changes while rows are laid out.
inline std::pair<double, double> scrollBounds(const QQuickItem& list) {
    const double first =
        list.property("originY").toDouble() - list.property("topMargin").toDouble();
    const double last = std::max(
        first, list.property("originY").toDouble() + list.property("contentHeight").toDouble() +
                   list.property("bottomMargin").toDouble() - list.height());
    return {first, last};
}

/// How far the list moves in a frame of a display at 60 frames a second when flung at its
/// fastest: a fling, and the wheel, which flings the list too, go no faster than the list's
/// maximum velocity.
inline double flingStride(const QQuickItem& list) {
    return list.property("maximumFlickVelocity").toDouble() / 60;
}

/// The reader's scroll of the list from one end to the other (`direction` -1 up, 1 down) by
/// `stride` points a step; none: half its height a step, ten times as far as the fastest fling.
class ScrollPass {
public:
    ScrollPass(QQuickItem& list, int direction, std::optional<double> stride = std::nullopt)
        : list_(list), direction_(direction), stride_(stride ? *stride : list.height() / 2) {
        const double top = list.property("originY").toDouble() - 14;
        const double bottom = top + list.property("contentHeight").toDouble() + 28 - list.height();
        steps_ = static_cast<int>(std::ceil(std::max(0.0, bottom - top) / stride_));
    }
    /// The steps a pass takes at most: four times what the list's extent at the start asks,
    /// should estimated heights keep growing under it.
    int limit() const { return 4 * steps_ + 8; }
    /// Where the next step moves the list; none once it stands at the bound it goes to.
    std::optional<double> next() const {
        // The list stops at its bounds, as a drag or the wheel does (a position set past them
        // would snap back in the next frame and build the rows at the far end again, which no
        // reader's input makes).
        const double y = list_.property("contentY").toDouble();
        const auto [first, last] = scrollBounds(list_);
        const double to = std::clamp(y + direction_ * stride_, first, last);
        if (std::abs(to - y) < 0.5)
            return std::nullopt;
        return to;
    }

private:
    QQuickItem& list_;
    int direction_;
    double stride_;
    int steps_ = 0;
};

/// `reps` times the reader's scroll of `list` from its end to its start and back by `stride`
/// (as ScrollPass), `view` told that the reader scrolls during each pass: `move` moves the list
/// to its argument, one step.
inline void scrollEndToEnd(tolvan::ConversationViewModel& view, QQuickItem& list, int reps,
                           const std::function<void(double)>& move,
                           std::optional<double> stride = std::nullopt) {
    for (int r = 0; r < reps; ++r)
        for (int direction : {-1, 1}) {
            const ScrollPass pass(list, direction, stride);
            // The reader's own scroll, as a drag or the wheel starts one: a view told nothing
            // keeps following the newest row, and goes back to it whenever a row is laid out.
            view.setReaderScrolling(true);
            for (int step = 0; step < pass.limit(); ++step) {
                // The pass ends where the list stops at its bound.
                const std::optional<double> to = pass.next();
                if (!to)
                    break;
                move(*to);
            }
            view.setReaderScrolling(false);
        }
}

/// The reader's fling at its fastest (`flingStride` a step) over `stretches` stretches of
/// `moves` steps each, spread evenly from the list's start to its end, upwards and downwards in
/// turn, `view` told that the reader scrolls: where a whole pass would take too long, a sample
/// of one. `jump` places the list at a stretch's start (not a step of the fling), `move` moves
/// it one step.
inline void flingStretches(tolvan::ConversationViewModel& view, QQuickItem& list, int stretches,
                           int moves, const std::function<void(double)>& jump,
                           const std::function<void(double)>& move) {
    const double stride = flingStride(list);
    for (int k = 0; k < stretches; ++k) {
        const auto [first, last] = scrollBounds(list);
        const int direction = k % 2 == 0 ? -1 : 1;
        const double at =
            first + (last - first) * (stretches > 1 ? double(k) / (stretches - 1) : 1);
        // Room for the stretch in its direction.
        const double start = direction < 0 ? std::max(at, first + moves * stride)
                                           : std::min(at, last - moves * stride);
        view.setReaderScrolling(true);
        jump(std::clamp(start, first, last));
        for (int step = 0; step < moves; ++step) {
            const double y = list.property("contentY").toDouble();
            move(y + direction * stride);
        }
        view.setReaderScrolling(false);
    }
}

/// A streaming reply's `update`th growth: a few `words` and the update's number, a new paragraph
/// every eight updates (about 250 characters).
inline void growReply(std::string& reply, int update, const char* words) {
    reply += (update % 8 == 7 ? "\n\n" : "") + std::string(words) + std::to_string(update) + " ";
}

/// The recorded pane's log stored straight into the cache again, with `reply` as its live
/// reply.
inline void setLiveReply(tolvan::Fleet& fleet, const std::string& reply) {
    auto log = std::move(*fleet.conversations.box(recordedPane).log);
    log.summary.liveReply = reply;
    fleet.conversations.setLog(std::move(log), recordedPane);
}

} // namespace benchrig
