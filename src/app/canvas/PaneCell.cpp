#include "app/canvas/PaneCell.hpp"

#include "agentkit/PerfCounters.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

namespace tolvan {

PaneCellFace PaneCellFace::of(const Fleet& fleet, const AgentRef& ref) {
    // A cell's face is made with its title strip's: each counts as the view drawn once more.
    PerfCounters::shared().add("view.pane_cell", 1);
    PerfCounters::shared().add("view.pane_titlebar", 1);
    PaneCellFace face;
    std::optional<PanexAgent> agent = fleet.agent(ref);
    // A pane whose agent has left the snapshot has no title to show (its id is no name).
    if (!agent)
        return face;
    face.hasAgent = true;
    face.title = CanvasController::title(fleet, PanexObject::pane(ref));
    if (face.title.empty())
        face.title = agent->title();
    face.status = std::string(agent->status.text());
    face.statusColour = tolvan::statusColour(agent->status);
    // A plain shell is a terminal, never named after the agent kind its row may carry.
    face.detail = (agent->isAgent() ? agent->effectiveDisplayName() : std::string("Terminal")) +
                  " · " + ref.machine + " · " + fleet.spaceName(ref).value_or(agent->workspaceID);
    return face;
}

bool PaneCellFace::showsTerminal(const Fleet& fleet, const AgentRef& ref) {
    if (fleet.terminalPanes().contains(ref))
        return true;
    std::optional<PanexAgent> agent = fleet.agent(ref);
    return agent && !agent->isAgent();
}

PaneCellBorder PaneCellFace::border(bool focused, const ThemePalette& palette) {
    if (focused)
        return {"accent", 1, 1.5};
    if (palette.id == "matrix")
        return {"text", 0.1, 1};
    return {palette.isLight ? "black" : "white", 0.1, 1};
}

double PaneCellFace::padding(const std::string& density) {
    return density == "ultracompact" ? 6 : 8;
}

PaneCellFace::Click PaneCellFace::click(bool focused, bool inPopOut) {
    if (focused)
        return Click::none;
    return inPopOut ? Click::focusInPlace : Click::show;
}

void PaneCellFace::perform(Fleet& fleet, const AgentRef& ref, Click click) {
    if (click == Click::focusInPlace)
        fleet.focusInPlace(ref);
    else if (click == Click::show)
        fleet.show(ref);
}

PaneLightReply PaneLightReply::of(const std::optional<Draft>& draft,
                                  const std::string& placeholder) {
    PaneLightReply light{placeholder, true, false, false};
    if (!draft || draft->isEmpty())
        return light;
    light.canSend = true;
    const std::string& text = draft->text;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::size_t from = at;
        while (from < end && blank(text[from]))
            ++from;
        std::size_t to = end;
        while (to > from && blank(text[to - 1]))
            --to;
        if (from < to) {
            light.text = text.substr(from, to - from);
            light.placeholder = false;
            // Anything but white space after the line, or a file, is more than is shown.
            light.more = !draft->attachments.empty() ||
                         std::any_of(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(),
                                     [&](char c) { return !blank(c); });
            return light;
        }
        at = end + 1;
    }
    // Files alone: the placeholder stays, the send button is live.
    light.more = true;
    return light;
}

bool PaneLightReply::sendBeside(double width, double textSize, double sendWidth) {
    // The box's padding (14 each side), about three words of the body font, 10 between.
    return width - 28 >= 12 * textSize + 10 + sendWidth;
}

PaneReplyForm PaneLightReply::form(bool focused) {
    return focused ? PaneReplyForm::full : PaneReplyForm::light;
}

std::optional<PaneWaitingLine> PaneWaitingLine::of(const std::optional<AttentionEntry>& entry) {
    if (!entry)
        return std::nullopt;
    PaneWaitingLine waiting;
    // The question, else what the queue calls the item ("Plan ready", "Finished"...).
    std::optional<std::string> question = entry->item.questionText();
    waiting.line =
        question && !question->empty() ? *question : std::string(menuLabel(entry->item.kind));
    // One line: the rest is the full strip's to show.
    if (std::size_t end = waiting.line.find('\n'); end != std::string::npos)
        waiting.line.resize(end);
    waiting.plan = entry->item.card.pending &&
                   std::holds_alternative<PendingPlan>(entry->item.card.pending->value);
    // A click answers with one choice: where the agent takes several (more than one question,
    // or one that picks many), the full strip answers.
    if (entry->item.card.pending)
        if (const auto* asked = std::get_if<PendingQuestion>(&entry->item.card.pending->value))
            if (asked->questions.size() > 1 ||
                (!asked->questions.empty() && asked->questions.front().multiSelect))
                return waiting;
    waiting.choices = entry->item.choices;
    return waiting;
}

PaneLightParts PaneLightParts::of(double available, double question, double choices, double box,
                                  double gap) {
    auto total = [&](const PaneLightParts& parts) {
        double height = 0;
        int shown = 0;
        for (auto [on, part] : {std::pair{parts.question, question},
                                std::pair{parts.choices, choices}, std::pair{parts.box, box}})
            if (on && part > 0) {
                height += part + (shown++ > 0 ? gap : 0);
            }
        return height;
    };
    PaneLightParts parts;
    const bool asks = question > 0 || choices > 0;
    if (!asks || total(parts) <= available)
        return parts;
    parts.box = false;
    if (total(parts) <= available || choices <= 0)
        return parts;
    parts.question = false;
    return parts;
}

double PaneChoiceFlow::height(double chipHeight, double gap) const {
    return lines > 0 ? lines * chipHeight + (lines - 1) * gap : 0;
}

PaneChoiceFlow PaneChoiceFlow::of(const std::vector<double>& widths, double rowWidth, double gap,
                                  int maxLines) {
    PaneChoiceFlow flow;
    if (widths.empty())
        return flow;
    const double row = std::max(0.0, rowWidth);
    maxLines = std::max(1, maxLines);
    std::size_t at = 0;
    double x = 0;
    int line = 0;
    // Whole lines while more than the last allowed one remains.
    for (; at < widths.size(); ++at) {
        const double width = std::min(std::max(0.0, widths[at]), row);
        const bool fits = x == 0 || x + gap + width <= row;
        if (!fits) {
            if (line + 1 == maxLines)
                break;
            ++line;
            x = 0;
        }
        const double left = x == 0 ? 0 : x + gap;
        flow.chips.push_back({line, left, width});
        x = left + width;
    }
    flow.lines = line + 1;
    if (at == widths.size())
        return flow;
    // The last line holds the rest: the chips already on it and every one left, sharing the
    // row so that the narrow ones keep their width and the wide ones shrink alike.
    std::size_t first = at;
    while (first > 0 && flow.chips[first - 1].line == line)
        --first;
    flow.chips.resize(first);
    std::vector<double> natural;
    for (std::size_t i = first; i < widths.size(); ++i)
        natural.push_back(std::max(0.0, widths[i]));
    const double room = std::max(0.0, row - gap * static_cast<double>(natural.size() - 1));
    std::vector<double> sorted = natural;
    std::ranges::sort(sorted);
    double left = room, share = room;
    std::size_t count = sorted.size();
    for (double width : sorted) {
        share = left / static_cast<double>(count);
        if (width > share)
            break;
        left -= width;
        --count;
        share = count > 0 ? left / static_cast<double>(count) : left;
    }
    double place = 0;
    for (double width : natural) {
        const double shown = std::min(width, share);
        flow.chips.push_back({line, place, shown});
        place += shown + gap;
    }
    return flow;
}

PaneLightLayout PaneLightLayout::of(double available, double question,
                                    const std::vector<double>& chipWidths, double rowWidth,
                                    double chipHeight, double chipGap, double box, double gap) {
    PaneLightLayout layout;
    layout.choices =
        PaneChoiceFlow::of(chipWidths, rowWidth, chipGap, std::numeric_limits<int>::max());
    layout.choicesHeight = layout.choices.height(chipHeight, chipGap);
    layout.parts = PaneLightParts::of(available, question, layout.choicesHeight, box, gap);
    if (!layout.parts.choices || layout.choices.lines == 0)
        return layout;
    const double above = layout.parts.question && question > 0 ? question + gap : 0;
    const double below = layout.parts.box && box > 0 ? box + gap : 0;
    const double room = available - above - below;
    if (layout.choicesHeight <= room)
        return layout;
    const int lines =
        std::max(1, static_cast<int>(std::floor((room + chipGap) / (chipHeight + chipGap))));
    if (lines < layout.choices.lines) {
        layout.choices = PaneChoiceFlow::of(chipWidths, rowWidth, chipGap, lines);
        layout.choicesHeight = layout.choices.height(chipHeight, chipGap);
    }
    return layout;
}

PaneCellRoom PaneCellRoom::of(double below, double reply, double rowMinimum, double detail,
                              double gap) {
    const double above = below - reply;
    return {above >= rowMinimum, above >= detail + gap};
}

double PanePlacement::gap(const std::string& density) {
    return density == "ultracompact" ? 6 : 8;
}

PanePlacement PanePlacement::rest(const UnitFrame& frame, double width, double height, double gap) {
    // Edges on whole points: a cell border that falls between two pixels is not drawn at all
    // (each column of a four-wide tab lost its right-hand edge).
    auto span = [gap](double from, double length, double extent) {
        double start = std::round(gap / 2 + extent * from);
        double end = std::round(extent * (from + length) - gap / 2);
        return std::pair{start, std::max(0.0, end - start)};
    };
    auto [x, w] = span(frame.x, frame.width, width);
    auto [y, h] = span(frame.y, frame.height, height);
    return {x, y, w, h};
}

PanePlacement PanePlacement::held(double x, double y, double grabX, double grabY) const {
    return {x - grabX * width, y - grabY * height, width, height};
}

} // namespace tolvan
