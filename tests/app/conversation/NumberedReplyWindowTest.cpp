// A reply of numbered items written by panex-sim's scripted Claude Code agent against the real
// tolvand, in a narrow cell of a split tab, in the main window: while it is written its items
// are longer than the agent's screen is wide, so the agent wraps them, and once the reply is
// taller than the screen its top line is a wrapped item's end. The reply shown while it is
// written keeps its numbered lines lines, as the agent's screen shows them (read as Markdown,
// they ran on after that top line as one paragraph), and once recorded it is the list it is.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <fstream>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace numberedreply {

constexpr int items = 40;

std::string scenario(double seconds) {
    std::string text = "## Sailings today\\n\\nEvery sailing checked:\\n\\n";
    for (int n = 1; n <= items; ++n)
        text += std::to_string(n) + ". Sailing " + std::to_string(n) +
                ": 52 cars and 9 vans loaded in order, checked by the deck crew at the ramp, "
                "lashed and signed off, deck " +
                (n % 2 ? "A" : "B") + " \u2714\\n";
    text += "\\nAll sailings done.";
    return R"({"agent": "claude", "title": "Sailings", "steps": [)"
           R"({"do": "user", "text": "Check the sailings"}, )"
           R"({"do": "say", "stream": true, "text": ")" +
           text + R"(", "seconds": )" + std::to_string(seconds) + R"(}, {"do": "finish"}]})";
}

/// What the items drawn in the shown text boxes under `root` say of their lines: for each
/// "Sailing N:" drawn, whether it begins its line (after its number, drawn as a list's marker
/// or as text); the first that does not, and how many do.
struct ItemLines {
    int whole = 0;
    int newest = 0;
    std::string runOn;
};

ItemLines itemLines(QQuickItem* root) {
    ItemLines out;
    static const QRegularExpression item("Sailing (\\d+):");
    static const QRegularExpression number("^\\s*(\\d+[.)]\\s*)?$");
    for (QQuickItem* box : windowtest::shownItems(root, {}, "Sailing")) {
        auto* handle = qvariant_cast<QQuickTextDocument*>(box->property("textDocument"));
        QTextDocument* document = handle ? handle->textDocument() : nullptr;
        if (!document)
            continue;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() == 0)
                continue;
            const QString text = block.text();
            for (auto found = item.globalMatch(text); found.hasNext();) {
                const auto match = found.next();
                const int at = static_cast<int>(match.capturedStart());
                const QTextLine line = layout->lineForTextPosition(at);
                if (!line.isValid())
                    continue;
                const QString before = text.mid(line.textStart(), at - line.textStart());
                out.newest = std::max(out.newest, match.captured(1).toInt());
                if (number.match(before).hasMatch())
                    ++out.whole;
                else if (out.runOn.empty())
                    out.runOn = "\"" + before.toStdString() + "\" before " +
                                match.captured(0).toStdString();
            }
        }
    }
    return out;
}

} // namespace numberedreply

TEST(MainWindowEndToEnd, AReplyOfNumberedItemsKeepsThemLinesWhileItIsWrittenAndOnceRecorded) {
    using namespace numberedreply;
    WindowRig rig;
    const std::string file = rig.dir() + "/numbered.json";
    std::ofstream(file) << scenario(14);
    e2e::System system({e2e::agentPane("writer", file), {"beside", {"sh", "-c", "sleep 600"}}}, 1,
                       2);
    system.daemon().panexTool = PANEX_SIM_BIN;
    system.daemon().start();
    rig.fleet().holdLaunchJump();
    const std::string machine = system.daemon().machine();
    rig.fleet().add(machine, Endpoint::local(system.daemon().socket()));
    ASSERT_TRUE(rig.open());
    const std::string pane = rig.firstAgentPane(machine, 60);
    ASSERT_FALSE(pane.empty());
    rig.fleet().show({machine, pane});
    const AgentRef ref{machine, pane};
    auto cell = [&] { return rig.item("canvas-conversation-" + pane); };
    auto liveReply = [&]() -> std::string {
        const auto* box = rig.fleet().conversations.find(ref);
        return box && box->log && box->log->summary.liveReply ? *box->log->summary.liveReply
                                                              : std::string();
    };
    auto recorded = [&] {
        const auto* box = rig.fleet().conversations.find(ref);
        if (!box || !box->log)
            return false;
        for (const auto& entry : box->log->entries)
            if (entry.role == EntryRole::assistant &&
                entry.text.str().find("All sailings done.") != std::string::npos)
                return true;
        return false;
    };

    // While it is written, from when the screen's top is a wrapped item's end (the reply read
    // from it then begins with no number) until it is recorded: each item drawn begins its line.
    int looks = 0;
    int newest = 0;
    std::string runOn;
    bool pictured = false;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            if (recorded())
                return true;
            const std::string live = liveReply();
            QQuickItem* at = cell();
            if (live.empty() || !at || (live.front() >= '0' && live.front() <= '9'))
                return false;
            const ItemLines seen = itemLines(at);
            if (seen.whole + (seen.runOn.empty() ? 0 : 1) < 3)
                return false;
            ++looks;
            newest = std::max(newest, seen.newest);
            if (runOn.empty() && !seen.runOn.empty())
                runOn = seen.runOn + " (live reply from \"" + live.substr(0, 40) + "\")";
            if (!pictured && seen.newest > 8) {
                pictured = true;
                rig.pictures("window-numbered-reply-live");
            }
            return false;
        },
        120));
    EXPECT_GE(looks, 3) << "the reply's numbered items were not seen while it was written";
    EXPECT_EQ(runOn, "") << "a numbered item ran on in the line above it";
    // Items from below the screen's first one were drawn: the reply's newer part.
    EXPECT_GT(newest, 1);

    // Recorded, the reply is a list whose items each begin their line, at the smallest window
    // and the largest.
    for (const QSize size : {QSize(800, 600), QSize(2560, 1440)}) {
        rig.window()->resize(size);
        ItemLines seen;
        EXPECT_TRUE(rig.settleUntil(
            [&] {
                seen = cell() ? itemLines(cell()) : ItemLines{};
                return seen.whole >= 3 && seen.runOn.empty();
            },
            30))
            << size.width() << "x" << size.height() << ": " << seen.whole << " whole, "
            << seen.runOn;
        rig.pictures("window-numbered-reply-recorded-" + std::to_string(size.width()));
    }
}

#endif
