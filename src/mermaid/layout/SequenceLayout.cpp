#include "mermaid/layout/SequenceLayout.hpp"

#include "mermaid/layout/TextMetrics.hpp"
#include "mermaid/parse/LineText.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace mermaid {

namespace sequence_layout {

constexpr double actorTop = 30;
constexpr double actorHeight = 40;
constexpr double lifelineTop = 70;
constexpr double firstRow = 90;
/// How much further down the first message goes below stick figures: their names' height and a
/// gap.
constexpr double actorNameRoom = 24;
/// The room a frame's title tab takes above what the frame holds first: the tab's height and a
/// gap.
constexpr double frameTitleRoom = 18 + 10;
// The room between a note and a frame beside it, or the note after it at the same row.
constexpr double noteGap = 10;
// How much further down the notes go that follow a frame ending at their row: below its bottom
// (20 under the row) and one gap more, rather than 4 under the row.
constexpr double noteBelowFrame = 20 + noteGap - 4;

/// The width of a label's widest line.
double widestLine(std::string_view text, double fontSize, int fontWeight) {
    double widest = 0;
    for (std::string_view line : linetext::split(text, "\n"))
        widest = std::max(widest, measureTextWidth(line, fontSize, fontWeight));
    return widest;
}

/// Where a message to itself starts its label, right of its lifeline (its loop is 30 wide).
constexpr double selfLabelOffset = 30 + 8;

double labelWidth(std::string_view text) {
    return widestLine(text, 11, 400);
}

std::size_t lineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The line pitch of multi-line labels, as the writers set them (1.3 times the font size).
constexpr double actorLinePitch = 13 * 1.3;
constexpr double messageLinePitch = 11 * 1.3;

std::vector<std::string_view> noteLines(std::string_view text) {
    return linetext::split(text, "\n");
}

double noteHeight(std::size_t lines) {
    const double n = static_cast<double>(std::max<std::size_t>(lines, 1));
    return n * 11 + (n - 1) * 4 + 16;
}

// Range minimum and maximum over the messages' columns, so that every block finds the columns
// of the messages it spans in constant time however many blocks overlap.
class ColumnRanges {
public:
    ColumnRanges(const std::vector<std::size_t>& low, const std::vector<std::size_t>& high) {
        const std::size_t n = low.size();
        min_.push_back(low);
        max_.push_back(high);
        for (std::size_t width = 1; 2 * width <= n; width *= 2) {
            const auto& lastMin = min_.back();
            const auto& lastMax = max_.back();
            std::vector<std::size_t> nextMin(n - 2 * width + 1);
            std::vector<std::size_t> nextMax(n - 2 * width + 1);
            for (std::size_t i = 0; i < nextMin.size(); ++i) {
                nextMin[i] = std::min(lastMin[i], lastMin[i + width]);
                nextMax[i] = std::max(lastMax[i], lastMax[i + width]);
            }
            min_.push_back(std::move(nextMin));
            max_.push_back(std::move(nextMax));
        }
    }

    /// The smallest and largest column over messages first..last (both included, first <= last).
    std::pair<std::size_t, std::size_t> query(std::size_t first, std::size_t last) const {
        std::size_t level = 0;
        while ((std::size_t{2} << level) <= last - first + 1)
            ++level;
        const std::size_t width = std::size_t{1} << level;
        return {std::min(min_[level][first], min_[level][last + 1 - width]),
                std::max(max_[level][first], max_[level][last + 1 - width])};
    }

private:
    std::vector<std::vector<std::size_t>> min_;
    std::vector<std::vector<std::size_t>> max_;
};

} // namespace sequence_layout

PositionedSequenceNote
placeSequenceNote(const SequenceNote& note, const std::vector<PositionedSequenceMessage>& messages,
                  const std::map<std::string, std::size_t, std::less<>>& actorIndex,
                  const std::vector<double>& centres, const std::vector<double>& widths,
                  double actorTop) {
    namespace sl = sequence_layout;
    const auto column = [&](std::string_view id) -> std::size_t {
        auto found = actorIndex.find(id);
        return found == actorIndex.end() ? 0 : found->second;
    };
    const auto lines = sl::noteLines(note.text);
    double widest = 0;
    for (std::string_view line : lines)
        widest = std::max(widest, sl::labelWidth(line));
    PositionedSequenceNote placed;
    placed.text = note.text;
    placed.position = note.position;
    placed.actors = note.actorIds;
    placed.width = std::max(widest + 16, 120.0);
    placed.height = sl::noteHeight(lines.size());
    const bool anchored =
        note.afterIndex >= 0 && static_cast<std::size_t>(note.afterIndex) < messages.size();
    const double anchor =
        anchored ? messages[static_cast<std::size_t>(note.afterIndex)].y : actorTop + 40;
    placed.y = anchor + 4;
    if (centres.empty())
        return placed;
    const std::size_t i = note.actorIds.empty() ? 0 : column(note.actorIds.front());
    if (note.position == "left") {
        placed.x = centres[i] - widths[i] / 2 - placed.width - 10;
    } else if (note.position == "right") {
        placed.x = centres[i] + widths[i] / 2 + 10;
    } else if (note.actorIds.size() < 2) {
        placed.x = centres[i] - placed.width / 2;
    } else {
        const std::size_t j = column(note.actorIds.back());
        placed.x = (centres[i] + centres[j]) / 2 - placed.width / 2;
    }
    return placed;
}

SequenceDiagram withLineBreaks(SequenceDiagram diagram) {
    const auto broken = [](std::string& text) { text = linetext::replaceBreakTags(text, "\n"); };
    for (SequenceActor& actor : diagram.actors)
        broken(actor.label);
    for (SequenceMessage& message : diagram.messages)
        broken(message.label);
    for (SequenceBlock& block : diagram.blocks) {
        broken(block.label);
        for (SequenceBlockDivider& divider : block.dividers)
            broken(divider.label);
    }
    return diagram;
}

double messageLabelCentre(const PositionedSequenceMessage& message) {
    const auto extra = static_cast<double>(sequence_layout::lineCount(message.label) - 1);
    return message.y - 6 - extra * sequence_layout::messageLinePitch / 2;
}

namespace sequence_layout_cpp {

namespace sl = sequence_layout;

/// What the steps of a sequence diagram's layout share: the diagram, the layout they fill in,
/// and the columns and rows they place by.
struct SequencePlacement {
    const SequenceDiagram& diagram;
    PositionedSequenceDiagram& out;
    std::size_t actorCount = 0;
    std::vector<double> widths, centres;
    std::map<std::string, std::size_t, std::less<>> actorIndex;
    /// How much taller than one line the participants' boxes are.
    double grow = 0;
    /// The room under the participants that stick figures' names take.
    double figureNames = 0;
    /// The row below the last message.
    double Y = 0;

    std::size_t column(std::string_view id) const {
        auto found = actorIndex.find(id);
        return found == actorIndex.end() ? 0 : found->second;
    }

    void placeColumns();
    void placeRows();
    void placeBlocks();
    void placeNotes();
    void placeExtent();
};

/// The participants' boxes and the columns of their lifelines.
void SequencePlacement::placeColumns() {
    actorCount = diagram.actors.size();
    widths.assign(actorCount, 0);
    centres.assign(actorCount, 0);
    std::size_t actorLines = 1;
    for (std::size_t i = 0; i < actorCount; ++i) {
        widths[i] = std::max(sl::widestLine(diagram.actors[i].label, 13, 500) + 32, 80.0);
        actorIndex.emplace(diagram.actors[i].id, i);
        actorLines = std::max(actorLines, sl::lineCount(diagram.actors[i].label));
    }
    // The gap after each column: room for both boxes, and for the label of every message
    // between neighbours; a message across several columns widens the last gap it spans. A
    // message to itself writes its label right of its loop, short of the next lifeline.
    std::vector<double> gaps(actorCount, 0);
    for (std::size_t i = 1; i < actorCount; ++i)
        gaps[i] = std::max((widths[i - 1] + widths[i]) / 2 + 40, 140.0);
    for (const SequenceMessage& message : diagram.messages) {
        const std::size_t a = std::min(column(message.from), column(message.to));
        const std::size_t b = std::max(column(message.from), column(message.to));
        if (a == b) {
            if (a + 1 < actorCount)
                gaps[a + 1] =
                    std::max(gaps[a + 1], sl::selfLabelOffset + sl::labelWidth(message.label) + 12);
            continue;
        }
        double span = 0;
        for (std::size_t k = a + 1; k <= b; ++k)
            span += gaps[k];
        const double need = sl::labelWidth(message.label) + 24;
        if (need > span)
            gaps[b] += need - span;
    }
    // Boxes of participants whose names break over lines are all as tall as the tallest, so the
    // lifelines start together; everything below moves down by what they grew.
    grow = static_cast<double>(actorLines - 1) * sl::actorLinePitch;
    for (std::size_t i = 0; i < actorCount; ++i) {
        const SequenceActor& actor = diagram.actors[i];
        centres[i] = i == 0 ? widths[0] / 2 + 30 : centres[i - 1] + gaps[i];
        out.actors.push_back({actor.id, actor.label, actor.type, centres[i], sl::actorTop,
                              widths[i], sl::actorHeight + grow});
    }
}

/// Each message's row, and the activation bars along the lifelines.
void SequencePlacement::placeRows() {
    std::map<std::int64_t, double> extra;
    // Frames that begin at one message stand one inside the other, each title a tab's height
    // above the next: the message moves down by all their tabs.
    std::map<std::int64_t, double> starting;
    for (const SequenceBlock& block : diagram.blocks)
        starting[block.startIndex] += 1;
    for (const SequenceBlock& block : diagram.blocks) {
        extra[block.startIndex] =
            std::max(extra[block.startIndex], 28.0 * starting[block.startIndex]);
        for (const SequenceBlockDivider& divider : block.dividers)
            extra[divider.index] = std::max(extra[divider.index], 24.0);
    }
    // The room the notes after each message take before the next one.
    std::map<std::int64_t, double> noteRoom;
    std::set<std::int64_t> belowFrame; // rows whose notes wait below a frame ending there
    for (const SequenceNote& note : diagram.notes) {
        noteRoom[note.afterIndex] += sl::noteHeight(sl::noteLines(note.text).size()) + 14;
        for (std::size_t k = 0; k < note.blocksClosed && k < diagram.blocks.size(); ++k)
            if (diagram.blocks[k].endIndex == note.afterIndex &&
                belowFrame.insert(note.afterIndex).second)
                noteRoom[note.afterIndex] += sl::noteBelowFrame;
    }

    // Open activations per actor id: (top row, depth when opened).
    std::map<std::string, std::vector<std::pair<double, std::size_t>>, std::less<>> stacks;
    double y = sl::firstRow + grow;
    // A stick figure's name stands under it, on the first message's row: the messages start
    // below the names, so that no label is written over one.
    if (std::any_of(diagram.actors.begin(), diagram.actors.end(),
                    [](const SequenceActor& actor) { return actor.type == "actor"; }))
        figureNames = sl::actorNameRoom;
    y += figureNames;
    const std::size_t messageCount = diagram.messages.size();
    // "activate X" and "deactivate X" lines act at the row of the message before them.
    std::size_t nextLine = 0;
    const auto applyLines = [&](std::int64_t afterIndex, double row) {
        for (; nextLine < diagram.activationLines.size() &&
               diagram.activationLines[nextLine].afterIndex <= afterIndex;
             ++nextLine) {
            const SequenceActivationLine& line = diagram.activationLines[nextLine];
            auto& stack = stacks[line.actorId];
            if (line.opens) {
                stack.emplace_back(row, stack.size());
            } else if (!stack.empty()) {
                const auto [top, depth] = stack.back();
                stack.pop_back();
                out.activations.push_back(
                    {line.actorId,
                     centres[column(line.actorId)] - 5 + static_cast<double>(depth) * 4, top,
                     std::max(row, top + 10), 10});
            }
        }
    };
    applyLines(-1, y);
    for (std::size_t i = 0; i < messageCount; ++i) {
        const SequenceMessage& message = diagram.messages[i];
        const auto index = static_cast<std::int64_t>(i);
        if (auto found = extra.find(index); found != extra.end() && found->second > 0)
            y += found->second;
        if (auto found = noteRoom.find(index - 1); found != noteRoom.end())
            y += found->second;
        // A label of several lines stands above its arrow: the row moves down by its extra
        // lines.
        y += static_cast<double>(sl::lineCount(message.label) - 1) * sl::messageLinePitch;
        const bool isSelf = message.from == message.to;
        out.messages.push_back({message.from, message.to, message.label, message.lineStyle,
                                message.arrowHead, centres[column(message.from)],
                                centres[column(message.to)], y, isSelf});
        if (message.activate) {
            auto& stack = stacks[message.to];
            stack.emplace_back(y, stack.size());
        }
        if (message.deactivate) {
            auto found = stacks.find(message.from);
            if (found != stacks.end() && !found->second.empty()) {
                const auto [top, depth] = found->second.back();
                found->second.pop_back();
                out.activations.push_back(
                    {message.from,
                     centres[column(message.from)] - 5 + static_cast<double>(depth) * 4, top, y,
                     10});
            }
        }
        applyLines(index, y);
        y += isSelf ? 70 : 40;
    }
    Y = y;

    // Activations never closed end just above the last row, listed in actor order (then any ids
    // that name no actor, by id) so the output does not depend on how the stacks are stored.
    const auto closeOpen = [&](const std::string& id) {
        auto found = stacks.find(id);
        if (found == stacks.end())
            return;
        for (const auto& [top, depth] : found->second)
            out.activations.push_back(
                {id, centres[column(id)] - 5 + static_cast<double>(depth) * 4, top, Y - 20, 10});
        stacks.erase(found);
    };
    for (const SequenceActor& actor : diagram.actors)
        closeOpen(actor.id);
    while (!stacks.empty())
        closeOpen(stacks.begin()->first);
}

/// The frames of the blocks round the messages they hold, and their dividers.
void SequencePlacement::placeBlocks() {
    const std::size_t messageCount = diagram.messages.size();
    std::vector<std::size_t> lowColumn(messageCount);
    std::vector<std::size_t> highColumn(messageCount);
    for (std::size_t i = 0; i < messageCount; ++i) {
        const std::size_t a = column(diagram.messages[i].from);
        const std::size_t b = column(diagram.messages[i].to);
        lowColumn[i] = std::min(a, b);
        highColumn[i] = std::max(a, b);
    }
    const sl::ColumnRanges ranges(lowColumn, highColumn);
    // How far right each message to itself writes its label, in whole units: a frame holding it
    // reaches past it rather than across it.
    std::vector<std::size_t> labelReach(messageCount, 0);
    for (std::size_t i = 0; i < messageCount; ++i)
        if (out.messages[i].isSelf && !out.messages[i].label.empty())
            labelReach[i] = static_cast<std::size_t>(
                std::max(0.0, std::ceil(out.messages[i].x1 + sl::selfLabelOffset +
                                        sl::labelWidth(out.messages[i].label))));
    const sl::ColumnRanges reaches(labelReach, labelReach);
    const auto rowOf = [&](std::int64_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < messageCount
                   ? out.messages[static_cast<std::size_t>(index)].y
                   : Y;
    };
    for (const SequenceBlock& block : diagram.blocks) {
        std::size_t a = 0;
        std::size_t b = actorCount - 1;
        std::size_t reach = 0;
        const std::int64_t first = std::max<std::int64_t>(block.startIndex, 0);
        const std::int64_t last =
            std::min<std::int64_t>(block.endIndex, static_cast<std::int64_t>(messageCount) - 1);
        if (first <= last) {
            std::tie(a, b) =
                ranges.query(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
            reach = reaches.query(static_cast<std::size_t>(first), static_cast<std::size_t>(last))
                        .second;
        }
        const double left = centres[a] - widths[a] / 2 - 10;
        const double right = std::max(centres[b] + widths[b] / 2 + 10,
                                      reach > 0 ? static_cast<double>(reach) + 10 : 0.0);
        const double topRow = rowOf(block.startIndex);
        const double bottomRow = rowOf(block.endIndex);
        // The frames inside it that begin at the same message (opened after it) hold their
        // titles below its own.
        const auto inner = static_cast<double>(std::count_if(
            diagram.blocks.begin(), diagram.blocks.end(), [&block](const SequenceBlock& other) {
                return other.startIndex == block.startIndex && other.opened > block.opened;
            }));
        const double top = topRow - 40 - 28 * inner;
        PositionedSequenceBlock frame{block.type,   block.label,          left, top,
                                      right - left, bottomRow + 20 - top, {}};
        // A frame in a diagram of no messages stands below the participants and the stick
        // figures' names, as tall as it was: 40 above the row it would start at, its title lay
        // under their boxes.
        // Frames that begin together there stand one inside the other, each a tab lower than
        // the one round it.
        if (messageCount == 0) {
            const auto outer = static_cast<double>(std::count_if(
                diagram.blocks.begin(), diagram.blocks.end(), [&block](const SequenceBlock& other) {
                    return other.startIndex == block.startIndex && other.opened < block.opened;
                }));
            frame.y = std::max(frame.y, sl::lifelineTop + grow + figureNames + 4 + 28 * outer);
        }
        for (const SequenceBlockDivider& divider : block.dividers) {
            const double row = rowOf(divider.index);
            double offset = 28;
            const bool exists =
                divider.index >= 0 && static_cast<std::size_t>(divider.index) < messageCount;
            if (!divider.label.empty() && exists) {
                const auto& message = out.messages[static_cast<std::size_t>(divider.index)];
                const double dividerStart = left + 8;
                const double dividerEnd = dividerStart + sl::labelWidth("[" + divider.label + "]");
                const double messageWidth = sl::labelWidth(message.label);
                const double messageStart = message.isSelf
                                                ? message.x1 + 36
                                                : (message.x1 + message.x2) / 2 - messageWidth / 2;
                if (dividerStart < messageStart + messageWidth && messageStart < dividerEnd)
                    offset = 36;
            }
            frame.dividers.push_back({row - offset, divider.label});
        }
        out.blocks.push_back(std::move(frame));
    }
}

void SequencePlacement::placeNotes() {
    // Notes in source order, each below what came before it at its row: the frames that ended
    // there before it, and the notes before it there that it would cover. A frame grows round
    // the notes it holds.
    {
        std::map<std::int64_t, double> floor; // by row: below the frames that ended there
        std::map<std::int64_t, std::vector<std::size_t>> atRow; // the notes placed there
        std::size_t closed = 0;
        // A frame after the last message holds only notes: its place is theirs, not the one
        // under the last row its missing messages would have given it.
        std::vector<bool> fitted(out.blocks.size(), true);
        for (std::size_t k = 0; k < out.blocks.size() && k < diagram.blocks.size(); ++k)
            fitted[k] = out.messages.empty() || diagram.blocks[k].startIndex <
                                                    static_cast<std::int64_t>(out.messages.size());
        for (const SequenceNote& note : diagram.notes) {
            for (; closed < note.blocksClosed && closed < out.blocks.size(); ++closed) {
                const PositionedSequenceBlock& frame = out.blocks[closed];
                // A frame after the last message ends at the last row: the notes after it there
                // go below it.
                const std::int64_t last = static_cast<std::int64_t>(out.messages.size()) - 1;
                double& below =
                    floor[out.messages.empty() ? diagram.blocks[closed].endIndex
                                               : std::min(diagram.blocks[closed].endIndex, last)];
                below = std::max(below, frame.y + frame.height + sl::noteGap);
            }
            PositionedSequenceNote placed = placeSequenceNote(note, out.messages, actorIndex,
                                                              centres, widths, sl::actorTop + grow);
            const bool anchored = note.afterIndex >= 0 &&
                                  static_cast<std::size_t>(note.afterIndex) < out.messages.size();
            // The frames holding the note whose messages all come after it: each grows up round
            // it, and its title goes above it.
            const auto leads = [&note](const SequenceBlock& block) {
                return block.opened < note.blocksOpened && block.startIndex > note.afterIndex;
            };
            const auto fromOpen =
                diagram.blocks.begin() +
                static_cast<std::ptrdiff_t>(std::min(note.blocksClosed, diagram.blocks.size()));
            // Frames it begins together stand one inside the other, each title below the one
            // of the frame round it: the note goes below them all.
            const auto ledFrames =
                static_cast<double>(std::count_if(fromOpen, diagram.blocks.end(), leads));
            const bool leadsFrame = ledFrames > 0;
            // How far above the note a frame it begins has its top: a tab for it and for each
            // frame it begins that stands inside it.
            const auto titleRoomOver = [&](const SequenceBlock& block) {
                if (!leads(block))
                    return sl::noteGap;
                const auto inner = static_cast<double>(
                    std::count_if(fromOpen, diagram.blocks.end(), [&](const SequenceBlock& other) {
                        return leads(other) && other.opened > block.opened;
                    }));
                return sl::frameTitleRoom * (inner + 1);
            };
            if (note.afterIndex < 0) {
                // Before every message: below the stick figures' names.
                placed.y += figureNames;
            } else if (anchored) {
                // After a message to itself, a note beside its loop or across its label goes
                // below the loop.
                const PositionedSequenceMessage& after =
                    out.messages[static_cast<std::size_t>(note.afterIndex)];
                if (after.isSelf) {
                    const double right =
                        after.x1 + sl::selfLabelOffset + sl::labelWidth(after.label) + sl::noteGap;
                    if (placed.x < right && after.x1 < placed.x + placed.width)
                        placed.y = std::max(placed.y, after.y + 20 + sl::noteGap);
                }
            }
            // Below the title of the frame it begins, in the room the frame's first message made
            // for it.
            if (leadsFrame)
                placed.y += sl::frameTitleRoom * ledFrames;
            placed.y = std::max(placed.y, floor[note.afterIndex]);
            std::vector<std::size_t>& neighbours = atRow[note.afterIndex];
            // The notes before it at its row stand above the frames it begins, titles and all,
            // where those frames reach across them.
            for (std::size_t k = note.blocksClosed; leadsFrame && k < out.blocks.size(); ++k) {
                if (diagram.blocks[k].opened >= note.blocksOpened || !leads(diagram.blocks[k]))
                    continue;
                // Where the frame will reach is not known before its notes are placed: then all
                // the notes before it go above it.
                const PositionedSequenceBlock& frame = out.blocks[k];
                const double left = std::min(frame.x, placed.x);
                const double right = std::max(frame.x + frame.width, placed.x + placed.width);
                for (const std::size_t other : neighbours) {
                    const PositionedSequenceNote& o = out.notes[other];
                    if (!fitted[k] ||
                        (o.x < right + sl::noteGap && left - sl::noteGap < o.x + o.width))
                        placed.y = std::max(placed.y, o.y + o.height + sl::noteGap +
                                                          sl::frameTitleRoom * ledFrames);
                }
            }
            for (bool moved = true; moved;) {
                moved = false;
                for (const std::size_t other : neighbours) {
                    const PositionedSequenceNote& o = out.notes[other];
                    if (o.x < placed.x + placed.width && placed.x < o.x + o.width &&
                        o.y < placed.y + placed.height && placed.y < o.y + o.height) {
                        placed.y = o.y + o.height + sl::noteGap;
                        moved = true;
                    }
                }
            }
            neighbours.push_back(out.notes.size());
            for (std::size_t k = note.blocksClosed; k < out.blocks.size(); ++k) {
                if (diagram.blocks[k].opened >= note.blocksOpened)
                    continue;
                PositionedSequenceBlock& frame = out.blocks[k];
                if (!fitted[k]) {
                    // Its first note gives it its place; the title's tab keeps its width.
                    const std::string title =
                        frame.label.empty() ? frame.type : frame.type + " [" + frame.label + "]";
                    frame.x = placed.x - sl::noteGap;
                    frame.width = std::max(placed.width + 2 * sl::noteGap,
                                           measureTextWidth(title, 11, 600) + 16 + sl::noteGap);
                    frame.y = placed.y - titleRoomOver(diagram.blocks[k]);
                    frame.height = placed.y + placed.height + sl::noteGap - frame.y;
                    fitted[k] = true;
                    continue;
                }
                const double left = std::min(frame.x, placed.x - sl::noteGap);
                const double right =
                    std::max(frame.x + frame.width, placed.x + placed.width + sl::noteGap);
                const double bottom =
                    std::max(frame.y + frame.height, placed.y + placed.height + sl::noteGap);
                // A frame that grows up round the note it begins with keeps its title above it.
                const double top = std::min(frame.y, placed.y - titleRoomOver(diagram.blocks[k]));
                frame.x = left;
                frame.width = right - left;
                frame.y = top;
                frame.height = bottom - top;
            }
            out.notes.push_back(std::move(placed));
        }
    }
}

/// The drawing moved clear of the left edge, its width and height, and the lifelines' length.
void SequencePlacement::placeExtent() {
    double minX = 30;
    double maxX = 0;
    const auto widen = [&](double from, double to) {
        minX = std::min(minX, from);
        maxX = std::max(maxX, to);
    };
    for (std::size_t i = 0; i < actorCount; ++i)
        widen(centres[i] - widths[i] / 2, centres[i] + widths[i] / 2);
    for (const auto& block : out.blocks)
        widen(block.x, block.x + block.width);
    for (const auto& note : out.notes)
        widen(note.x, note.x + note.width);
    for (const auto& message : out.messages)
        if (message.isSelf) {
            const double reach = message.x1 + 30 + 8 + sl::labelWidth(message.label) + 8;
            widen(reach, reach);
        }
    const double shift = minX < 30 ? 30 - minX : 0;
    for (auto& actor : out.actors)
        actor.x += shift;
    for (auto& message : out.messages) {
        message.x1 += shift;
        message.x2 += shift;
    }
    for (auto& activation : out.activations)
        activation.x += shift;
    for (auto& block : out.blocks)
        block.x += shift;
    for (auto& note : out.notes)
        note.x += shift;
    out.width = std::max(maxX + shift + 30, 200.0);
    // Notes after the last message, and the frames round them, hang below the last row; the
    // lifelines go on past them, so a note over participants stands on their lines.
    double lowest = Y;
    for (const auto& note : out.notes)
        lowest = std::max(lowest, note.y + note.height + 10);
    for (const auto& block : out.blocks)
        lowest = std::max(lowest, block.y + block.height + 10);
    for (std::size_t i = 0; i < actorCount; ++i)
        out.lifelines.push_back(
            {diagram.actors[i].id, centres[i] + shift, sl::lifelineTop + grow, lowest});
    out.height = std::max(std::max(Y + 30, lowest + 10), 100.0);
}

} // namespace sequence_layout_cpp

PositionedSequenceDiagram layoutSequenceDiagram(const SequenceDiagram& source,
                                                const RenderOptions&) {
    PositionedSequenceDiagram out;
    if (source.actors.empty())
        return out;
    const SequenceDiagram diagram = withLineBreaks(source);
    sequence_layout_cpp::SequencePlacement place{diagram, out};
    place.placeColumns();
    place.placeRows();
    place.placeBlocks();
    place.placeNotes();
    place.placeExtent();
    return out;
}

} // namespace mermaid
