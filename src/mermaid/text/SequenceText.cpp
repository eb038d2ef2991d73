// Sequence diagrams as text: actor boxes side by side with lifelines, messages as arrows from top
// to bottom, blocks as frames, notes as boxes, the actor boxes repeated at the bottom.

#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/parse/SequenceDiagramParser.hpp"
#include "mermaid/text/Canvas.hpp"
#include "mermaid/text/DiagramText.hpp"

#include <algorithm>
#include <unordered_map>

namespace mermaid::text {

namespace sequence_text_cpp {

// Lines split at every newline character, trimmed, without empty and "%%" lines.
std::vector<std::string> sourceLines(std::string_view source) {
    // Works on bytes, so a line break of several bytes is matched as a whole sequence; the other
    // bytes go into `current` unchanged, which keeps UTF-8 text intact.
    std::vector<std::string> lines;
    std::string current;
    // Ends the line gathered so far. Trimming comes before the tests, so an indented "  %% note"
    // is dropped as a comment and a line of blanks counts as empty.
    auto flush = [&] {
        std::string piece = current;
        const auto first = piece.find_first_not_of(" \t\v\f");
        const auto last = piece.find_last_not_of(" \t\v\f");
        piece = first == std::string::npos ? "" : piece.substr(first, last - first + 1);
        if (!piece.empty() && piece.rfind("%%", 0) != 0)
            lines.push_back(piece);
        current.clear();
    };
    // Besides the ASCII breaks, this recognises the UTF-8 forms of U+0085 (two bytes) and of
    // U+2028 and U+2029 (three bytes). A "\r\n" pair flushes twice, and the second, empty piece is
    // dropped.
    for (std::size_t i = 0; i < source.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            flush();
        } else if (c == 0xC2 && i + 1 < source.size() &&
                   static_cast<unsigned char>(source[i + 1]) == 0x85) {
            flush();
            // Steps over the second byte of the break, which would otherwise start the next line
            // as a stray byte.
            ++i;
        } else if (c == 0xE2 && i + 2 < source.size() &&
                   static_cast<unsigned char>(source[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(source[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(source[i + 2]) == 0xA9)) {
            flush();
            i += 2;
        } else {
            current += source[i];
        }
    }
    // The last line may have no newline after it, so what is left is flushed here.
    flush();
    return lines;
}

// The characters for one drawing style. glyphs() fills them by position, so a field that is added
// or moved here needs the same change in both of its lists.
struct Glyphs {
    std::string tl, tr, bl, br, h, v, teeLeft, teeRight, solid, dashed, divider;
    std::string filledRight, openRight, filledLeft, openLeft;
};

Glyphs glyphs(bool ascii) {
    // In ASCII, filled and open arrowheads share one character, so the kind of head cannot be told
    // there; dashed lines still differ, "." against "-".
    if (ascii)
        return {"+", "+", "+", "+", "-", "|", "+", "+", "-", ".", "-", ">", ">", "<", "<"};
    return {"┌", "┐", "└", "┘", "─", "│", "├", "┤", "─", "╌", "╌", "▶", "▷", "◀", "◁"};
}

// A note's box with its borders: x and y are the top left cell, width is the widest line plus 4 (a
// border and a blank on each side), height the line count plus 2.
struct NotePlacement {
    long long x = 0, y = 0, width = 0, height = 0;
    std::vector<std::string> lines;
};

// The canvas and the role of each of its cells, both indexed column first, [x][y]. The two must
// keep the same size, since blank() checks bounds on the canvas alone and then indexes both.
struct Drawer {
    Canvas canvas;
    RoleCanvas roles;
    bool ascii = false;
    void put(long long x, long long y, const std::string& ch, CharRole role) {
        setCharAndRole(x, y, ch, role, canvas, roles);
    }
    // A line drawn across another (a message or a frame over a lifeline, a frame over a frame
    // it shares a side with) turns the crossing into the junction of both, so that no line
    // seems to stop at the other. Dashed lines have no crossing character; they cross solid.
    void join(long long x, long long y, const std::string& ch, CharRole role) {
        // In ASCII, or outside the canvas, there is nothing to merge and the character is handed
        // to put() as it is.
        if (!ascii && x >= 0 && y >= 0 && x < static_cast<long long>(canvas.size()) &&
            y < static_cast<long long>(canvas[static_cast<std::size_t>(x)].size())) {
            const std::string& current =
                canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            // A dashed piece takes part as a solid one. `drawn` then differs from `ch`, which is
            // how the branch below recognises a dashed line.
            const std::string& drawn = ch == "╌" ? "─" : ch;
            if (isJunctionChar(current) && isJunctionChar(drawn)) {
                // A solid "─" over "│" goes through mergeJunctions, while a dashed one over "│" is
                // written as "┼" directly. When either character is no junction character, the new
                // one simply replaces the old.
                if (current != "│" || ch == drawn)
                    put(x, y, mergeJunctions(current, drawn), CharRole::junction);
                else
                    put(x, y, "┼", CharRole::junction);
                return;
            }
        }
        put(x, y, ch, role);
    }
    /// Empties a cell, as a box does over what lies behind it.
    void blank(long long x, long long y) {
        if (x < 0 || y < 0 || x >= static_cast<long long>(canvas.size()) ||
            y >= static_cast<long long>(canvas[static_cast<std::size_t>(x)].size()))
            return;
        canvas[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = " ";
        // The role goes with the character, or the emptied cell would keep the role of the line
        // that was there.
        roles[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)].reset();
    }
    // Writes one element of characters() per column from x on. Cells left of column 0, or at
    // `limit` and beyond, are skipped one by one, so the rest of the text keeps its columns; a
    // negative limit means no right edge.
    void text(long long x, long long y, const std::string& line, CharRole role,
              long long limit = -1) {
        const std::vector<std::string> chars = characters(line);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const long long cx = x + static_cast<long long>(i);
            if (cx < 0 || (limit >= 0 && cx >= limit))
                continue;
            put(cx, y, chars[i], role);
        }
    }
    // Draws a box around `centre` with its own height, the label's lines plus two. A label 5 wide
    // gives width 9, and with centre 10 the box runs from column 6 to 14; a label 4 wide gives
    // width 8, from 6 to 13, with the centre just right of the middle.
    void actorBox(long long centre, long long top, const std::string& label, const Glyphs& g) {
        const std::vector<std::string> lines = splitLines(label);
        const long long m = maxLineWidth(label);
        const long long n = static_cast<long long>(lines.size());
        const long long width = m + 2 + 2;
        const long long left = centre - width / 2;
        put(left, top, g.tl, CharRole::border);
        for (long long x = left + 1; x < left + width - 1; ++x)
            put(x, top, g.h, CharRole::border);
        put(left + width - 1, top, g.tr, CharRole::border);
        for (long long i = 0; i < n; ++i) {
            const long long row = top + 1 + i;
            put(left, row, g.v, CharRole::border);
            put(left + width - 1, row, g.v, CharRole::border);
            const std::string& line = lines[static_cast<std::size_t>(i)];
            // Each line is centred within the widest one; an odd spare column falls to its right.
            text(left + 1 + 1 + (m - charCount(line)) / 2, row, line, CharRole::text);
        }
        const long long bottom = top + n + 1;
        put(left, bottom, g.bl, CharRole::border);
        for (long long x = left + 1; x < left + width - 1; ++x)
            put(x, bottom, g.h, CharRole::border);
        put(left + width - 1, bottom, g.br, CharRole::border);
    }
};

// Division rounded up, for a of zero or more and b above zero: ceilDiv(9, 2) is 5 and ceilDiv(8,
// 2) is 4.
long long ceilDiv(long long a, long long b) {
    return (a + b - 1) / b;
}

/// Where everything of a diagram goes: the lifelines' columns, each message's rows, the
/// blocks' and notes' rows, and the canvas's size.
struct Placement {
    // From an actor's id to its position in the diagram's actor list, which is also its position
    // in `half` and `X`.
    std::unordered_map<std::string, std::size_t> index;
    /// Half of each actor's box, and its lifeline's column.
    std::vector<long long> half, X;
    /// The actor boxes' height.
    long long H = 3;
    // One entry per message. For a message between two actors the label stands above the arrow;
    // for a self message arrowRow is the top of the loop and the label starts one row below it.
    std::vector<long long> labelRow, arrowRow;
    // One entry per block, left empty when no message has the block's start or end index;
    // drawBlocks skips a block that lacks either row.
    std::vector<std::optional<long long>> blockTop, blockBottom;
    // By block, then by divider; empty when the divider's index matches no message.
    std::vector<std::vector<std::optional<long long>>> dividerRow;
    std::vector<NotePlacement> notes;
    /// The row of the bottom actor boxes, and the canvas's width.
    long long finalRow = 0, W = 0;

    // Nothing for an unknown id. Messages with such an end are passed over when columns are spaced
    // and arrows drawn, while notes, frames and the width fall back to the first actor.
    std::optional<std::size_t> actorOf(const std::string& id) const {
        const auto found = index.find(id);
        if (found == index.end())
            return std::nullopt;
        return found->second;
    }
};

/// The lifelines' columns: each actor's box fits, and so does each message's label between the
/// lifelines it spans.
void placeColumns(const SequenceDiagram& d, Placement& place) {
    // Needs at least one actor, since X[0] is set without a check; renderSequence returns before
    // this when there is none.
    const auto& actors = d.actors;
    const std::size_t count = actors.size();
    // If two actors carry the same id, the later one takes the entry.
    for (std::size_t i = 0; i < count; ++i)
        place.index[actors[i].id] = i;
    auto actorOf = [&place](const std::string& id) { return place.actorOf(id); };
    auto& half = place.half;
    auto& X = place.X;
    auto& H = place.H;
    half.resize(count);
    X.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Rounded up so that the first box, centred at X[0] = half[0], does not start left of
        // column 0: a label 5 wide gives 5, and its box starts at column 1.
        half[i] = ceilDiv(maxLineWidth(actors[i].label) + 4, 2);
        // One height for the whole row of boxes, set by the label with the most lines.
        H = std::max(H, lineCount(actors[i].label) + 2);
    }
    // gap[j] is the room that labels ask for between lifelines j and j + 1. With a single actor
    // there are no gaps.
    std::vector<long long> gap(count > 1 ? count - 1 : 0, 0);
    for (const SequenceMessage& m : d.messages) {
        const auto a = actorOf(m.from);
        const auto b = actorOf(m.to);
        if (!a || !b)
            continue;
        // A message to itself writes its label right of its loop, short of the next lifeline.
        if (*a == *b) {
            // The label starts 6 columns right of its lifeline. The last actor has no neighbour to
            // keep clear of; placeWidth makes room there instead.
            if (*a + 1 < count)
                gap[*a] = std::max(gap[*a], maxLineWidth(m.label) + 6);
            continue;
        }
        // The direction of the message does not matter for the room it needs.
        const std::size_t lo = std::min(*a, *b);
        const std::size_t hi = std::max(*a, *b);
        // The label's need is shared evenly by the gaps it spans: a label 20 wide over three gaps
        // asks ceilDiv(24, 3) = 8 of each.
        const long long need = ceilDiv(maxLineWidth(m.label) + 4, static_cast<long long>(hi - lo));
        for (std::size_t j = lo; j < hi; ++j)
            gap[j] = std::max(gap[j], need);
    }
    // Columns are built left to right, each from the one before, so widening one gap moves all
    // later lifelines along.
    X[0] = half[0];
    // The largest of three demands wins: both half boxes with a space between, the labels' gap,
    // and a minimum of 10. Halves 5 and 4 with a gap of 14 give max(11, 16, 10) = 16.
    for (std::size_t k = 1; k < count; ++k)
        X[k] = X[k - 1] + std::max({half[k - 1] + half[k] + 2, gap[k - 1] + 2, 10LL});
}

/// The rows, top to bottom: each message's label and arrow, the blocks' frames and dividers,
/// and the notes after the message they follow.
void placeRows(const SequenceDiagram& d, Placement& place) {
    // Reads X and H, so placeColumns must have run before.
    auto actorOf = [&place](const std::string& id) { return place.actorOf(id); };
    const auto& X = place.X;
    const long long H = place.H;
    auto& labelRow = place.labelRow;
    auto& arrowRow = place.arrowRow;
    auto& blockTop = place.blockTop;
    auto& blockBottom = place.blockBottom;
    auto& dividerRow = place.dividerRow;
    auto& notes = place.notes;
    const std::size_t messageCount = d.messages.size();
    labelRow.resize(messageCount);
    arrowRow.resize(messageCount);
    blockTop.resize(d.blocks.size());
    blockBottom.resize(d.blocks.size());
    dividerRow.resize(d.blocks.size());
    for (std::size_t b = 0; b < d.blocks.size(); ++b)
        dividerRow[b].resize(d.blocks[b].dividers.size());
    // y is the first row not yet used. Each item starts at y + 1, which leaves a row of bare
    // lifelines above it, and then moves y just past itself.
    long long y = H;
    // Places the notes that follow message `after`, stacked in the order of the diagram's list,
    // and moves the shared y down. A note whose afterIndex is neither -1 nor a message's index
    // gets no place.
    auto placeNotes = [&](long long after) {
        for (const SequenceNote& note : d.notes) {
            if (note.afterIndex != after)
                continue;
            NotePlacement p;
            p.lines = splitLines(note.text);
            p.width = maxLineWidth(note.text) + 4;
            p.height = static_cast<long long>(p.lines.size()) + 2;
            // A note that names no actor, or an unknown one, hangs on the first lifeline.
            std::size_t anchor = 0;
            if (!note.actorIds.empty())
                anchor = actorOf(note.actorIds[0]).value_or(0);
            const long long A = X[anchor];
            long long left;
            if (note.position == "left") {
                // The box ends at A - 2, so one blank column stays before the lifeline; a note on
                // the right starts at A + 2 for the same reason.
                left = A - p.width - 1;
            } else if (note.position == "right") {
                left = A + 2;
            } else if (note.actorIds.size() < 2) {
                left = A - p.width / 2;
            } else {
                // Centred between the first two actors named; further ids have no influence. An
                // unknown second id counts as the first, which centres the note on that lifeline.
                const long long A2 = X[actorOf(note.actorIds[1]).value_or(anchor)];
                left = (A + A2) / 2 - p.width / 2;
            }
            // A wide note near the left edge is moved right to column 0, even if it then no longer
            // sits centred or clear of its lifeline.
            p.x = std::max(left, 0LL);
            p.y = y + 1;
            y = (y + 1) + p.height;
            notes.push_back(std::move(p));
        }
    };
    // A note written before the first message is drawn above it.
    placeNotes(-1);
    for (std::size_t k = 0; k < messageCount; ++k) {
        const auto ki = static_cast<long long>(k);
        // Frame tops come before dividers, and both before the message, so that the message with
        // the same index falls below them. Blocks that start at the same message each get a row of
        // their own.
        for (std::size_t b = 0; b < d.blocks.size(); ++b)
            if (d.blocks[b].startIndex == ki) {
                blockTop[b] = y + 1;
                y += 2;
            }
        for (std::size_t b = 0; b < d.blocks.size(); ++b)
            for (std::size_t v = 0; v < d.blocks[b].dividers.size(); ++v)
                if (d.blocks[b].dividers[v].index == ki) {
                    dividerRow[b][v] = y + 1;
                    y += 2;
                }
        const SequenceMessage& m = d.messages[k];
        const long long P = lineCount(m.label);
        // A loop takes three rows. With y = 3 and a label of one line, its top is row 4, the label
        // row 5, its bottom row 6, and y becomes 7.
        if (m.from == m.to) {
            arrowRow[k] = y + 1;
            labelRow[k] = y + 2;
            y += P + 3;
        } else {
            // With y = 3 and a label of one line, the label is at row 4, the arrow at row 5, and y
            // becomes 6; a longer label pushes the arrow down.
            labelRow[k] = y + 1;
            arrowRow[k] = y + 1 + P;
            y += P + 2;
        }
        // Placed before the blocks are closed, so a note after a block's last message lies within
        // the rows of its frame.
        placeNotes(ki);
        for (std::size_t b = 0; b < d.blocks.size(); ++b)
            if (d.blocks[b].endIndex == ki) {
                blockBottom[b] = y + 1;
                y += 2;
            }
    }
    // Leaves at least one row of lifeline above the bottom boxes: with H = 3 and nothing to draw
    // between, the boxes take rows 0 to 2 and start again at row 4.
    place.finalRow = messageCount == 0 && notes.empty() ? H + 1 : y + 1;
}

/// The canvas's width: the last actor's box, self-messages' labels and the notes fit.
void placeWidth(const SequenceDiagram& d, Placement& place) {
    // Must follow placeRows, which fills the notes read here.
    auto actorOf = [&place](const std::string& id) { return place.actorOf(id); };
    const auto& X = place.X;
    const auto& half = place.half;
    const std::size_t count = d.actors.size();
    long long& W = place.W;
    W = X[count - 1] + half[count - 1] + 2;
    // Self messages alone are looked at, because labels between two lifelines lie left of the last
    // one. A label 10 wide at lifeline 5 ends at column 20 and asks for a width of 24, which also
    // holds a frame's side at column 22.
    for (const SequenceMessage& m : d.messages)
        if (m.from == m.to)
            W = std::max(W, X[actorOf(m.from).value_or(0)] + charCount(m.label) + 9);
    for (const NotePlacement& p : place.notes)
        W = std::max(W, p.x + p.width + 1);
}

/// The lifelines and the actor boxes at their top and bottom.
void drawLifelines(const SequenceDiagram& d, const Placement& place, const Glyphs& g,
                   const AsciiConfig& config, Drawer& draw) {
    const auto& actors = d.actors;
    const std::size_t count = actors.size();
    const auto& X = place.X;
    const long long H = place.H;
    const long long finalRow = place.finalRow;
    // Drawn first and down to finalRow itself; the bottom boxes then overwrite that row.
    for (std::size_t i = 0; i < count; ++i)
        for (long long row = H; row <= finalRow; ++row)
            draw.put(X[i], row, g.v, CharRole::line);
    for (std::size_t i = 0; i < count; ++i) {
        draw.actorBox(X[i], 0, actors[i].label, g);
        draw.actorBox(X[i], finalRow, actors[i].label, g);
        // The junctions go on after the boxes, whose borders would cover them. In ASCII the plain
        // border stays.
        if (!config.useAscii) {
            draw.put(X[i], H - 1, "┬", CharRole::junction);
            draw.put(X[i], finalRow, "┴", CharRole::junction);
        }
    }
}

/// Each message: its label above an arrow between two lifelines, or a loop back to its own.
void drawMessages(const SequenceDiagram& d, const Placement& place, const Glyphs& g,
                  const AsciiConfig& config, Drawer& draw, std::vector<TracedLine>* trace) {
    // Runs after drawLifelines, because join() turns what is already on the canvas into crossings.
    auto actorOf = [&place](const std::string& id) { return place.actorOf(id); };
    const std::size_t messageCount = d.messages.size();
    const auto& X = place.X;
    const auto& labelRow = place.labelRow;
    const auto& arrowRow = place.arrowRow;
    const long long W = place.W;
    for (std::size_t k = 0; k < messageCount; ++k) {
        const SequenceMessage& m = d.messages[k];
        const auto a = actorOf(m.from);
        const auto b = actorOf(m.to);
        if (!a || !b)
            continue;
        // Any style other than "dashed" is drawn solid, and below any head other than "filled" is
        // drawn open.
        const std::string& lineChar = m.lineStyle == "dashed" ? g.dashed : g.solid;
        const bool filled = m.arrowHead == "filled";
        const long long F = X[*a];
        const long long T = X[*b];
        const std::vector<std::string> lines = splitLines(m.label);
        // The pointer holds just for this turn of the loop, since the next emplace_back may move
        // the elements. Messages skipped above add no entry, so a position in the trace can differ
        // from the message's index.
        TracedLine* traced =
            trace ? &trace->emplace_back(TracedLine{m.from, m.to, {}, {}}) : nullptr;
        const auto label = [&](long long left, long long top) {
            for (std::size_t l = 0; l < lines.size(); ++l) {
                const long long row = top + static_cast<long long>(l);
                draw.text(left - (*a != *b ? charCount(lines[l]) / 2 : 0), row, lines[l],
                          CharRole::text, W);
                if (traced)
                    for (long long j = 0, n = charCount(lines[l]); j < n; ++j)
                        traced->label.emplace_back(left - (*a != *b ? n / 2 : 0) + j, row);
            }
        };
        // Notes for the trace that the arrow passes a cell level or upright; without a trace it
        // does nothing.
        const auto mark = [&](long long x, long long y, bool upright) {
            if (traced)
                (upright ? traced->cells[{x, y}].upright : traced->cells[{x, y}].level) = true;
        };
        if (*a != *b) {
            label((F + T) / 2, labelRow[k]);
            const long long row = arrowRow[k];
            for (long long x = std::min(F, T); x <= std::max(F, T); ++x)
                mark(x, row, false);
            // The message leaves its sender's lifeline at a junction and crosses the lifelines
            // between.
            if (!config.useAscii)
                draw.join(F, row, F < T ? g.teeLeft : g.teeRight, CharRole::junction);
            // Both end columns are left out: the sender's holds the junction, the receiver's the
            // arrowhead.
            for (long long x = std::min(F, T) + 1; x <= std::max(F, T) - 1; ++x)
                draw.join(x, row, lineChar, CharRole::line);
            // Written with put, not join, so the head replaces the receiver's lifeline instead of
            // merging with it.
            draw.put(T, row,
                     F < T ? (filled ? g.filledRight : g.openRight)
                           : (filled ? g.filledLeft : g.openLeft),
                     CharRole::arrow);
        } else {
            // The loop covers columns F to F + 4 and rows S to S + 2, leaving at the top and
            // coming back with its arrowhead at the bottom.
            const long long S = arrowRow[k];
            draw.put(F, S, config.useAscii ? "+" : "├", CharRole::junction);
            for (long long x = F + 1; x <= F + 3; ++x) {
                draw.put(x, S, lineChar, CharRole::line);
                draw.put(x, S + 2, lineChar, CharRole::line);
            }
            draw.put(F + 4, S, config.useAscii ? "+" : "┐", CharRole::corner);
            draw.put(F + 4, S + 1, config.useAscii ? "|" : "│", CharRole::line);
            // Both level runs are traced with their corners, the single cell between them as
            // upright.
            for (long long x = F; x <= F + 4; ++x) {
                mark(x, S, false);
                mark(x, S + 2, false);
            }
            mark(F + 4, S + 1, true);
            // Column F + 5 stays blank between the loop and the label.
            label(F + 6, S + 1);
            draw.put(F, S + 2, filled ? g.filledLeft : g.openLeft, CharRole::arrow);
            draw.put(F + 4, S + 2, config.useAscii ? "+" : "┘", CharRole::corner);
        }
    }
}

/// The blocks' frames around the messages they hold, with their headers and dividers.
void drawBlocks(const SequenceDiagram& d, const Placement& place, const Glyphs& g, Drawer& draw) {
    // Runs after the messages, so that a frame's sides join the arrows they cross and its texts
    // cover what lies under them.
    auto actorOf = [&place](const std::string& id) { return place.actorOf(id); };
    const std::size_t messageCount = d.messages.size();
    const auto& X = place.X;
    const auto& blockTop = place.blockTop;
    const auto& blockBottom = place.blockBottom;
    const auto& dividerRow = place.dividerRow;
    const long long W = place.W;
    for (std::size_t b = 0; b < d.blocks.size(); ++b) {
        if (!blockTop[b] || !blockBottom[b])
            continue;
        const SequenceBlock& block = d.blocks[b];
        // Start values turned inside out, so that the first message sets both. Without one, left
        // normally ends up at or beyond right and the block is skipped below.
        long long minX = W;
        long long maxX = 0;
        // The last column of a self message's label inside the frame: the side stands past it,
        // not across it ("docker bui│d api").
        long long selfLabelEnd = -1;
        // endIndex is included. Indices outside the message list are ignored.
        for (long long k = block.startIndex; k <= block.endIndex; ++k) {
            if (k < 0 || k >= static_cast<long long>(messageCount))
                continue;
            const SequenceMessage& m = d.messages[static_cast<std::size_t>(k)];
            const std::size_t a = actorOf(m.from).value_or(0);
            const std::size_t c = actorOf(m.to).value_or(0);
            minX = std::min(minX, X[std::min(a, c)]);
            maxX = std::max(maxX, X[std::max(a, c)]);
            if (a == c && !m.label.empty())
                selfLabelEnd = std::max(selfLabelEnd, X[a] + 6 + maxLineWidth(m.label) - 1);
        }
        // The frame stands 4 columns outside the outermost lifelines, held within the canvas:
        // lifelines at 5 and 25 give sides at 1 and 29 when W is at least 30. A self label may
        // push the right side further, one blank column past its end.
        const long long left = std::max(0LL, minX - 4);
        long long right = std::max(std::min(maxX + 4, W - 1), selfLabelEnd + 2);
        if (left >= right)
            continue; // a block that covers no message has no frame
        const long long top = *blockTop[b];
        const long long bottom = *blockBottom[b];
        // The header and the dividers' texts are written whole over the lifelines inside the
        // frame, hiding what they cover. Each starts at the first column from which it covers no
        // lifeline inside the frame; failing that, at the first from which every lifeline it
        // covers lies behind one of its letters (a blank there would show the lifeline through
        // the text, "loop [Every┼minute]"). The frame widens to hold a text that runs past it.
        auto onLifeline = [&](long long x) { return std::find(X.begin(), X.end(), x) != X.end(); };
        // Reads `right` as it stands at the call, so a text placed later can use the room an
        // earlier one gained.
        auto startOf = [&](const std::vector<std::string>& chars) {
            const long long n = static_cast<long long>(chars.size());
            for (long long s = left + 1; s + n <= right; ++s) {
                bool clear = true;
                for (long long i = 0; i < n && clear; ++i)
                    clear = !onLifeline(s + i);
                if (clear)
                    return s;
            }
            // Has no right bound but still ends: past the last lifeline nothing is covered, so a
            // start there always fits.
            for (long long s = left + 1;; ++s) {
                bool hidden = true;
                for (long long i = 0; i < n && hidden; ++i)
                    hidden = chars[static_cast<std::size_t>(i)] != " " || !onLifeline(s + i);
                if (hidden)
                    return s;
            }
        };
        // Texts are placed before anything is drawn, since each may widen the frame, and kept here
        // until the borders are done.
        struct FrameText {
            long long row, start;
            std::vector<std::string> chars;
        };
        std::vector<FrameText> texts;
        auto placeText = [&](long long row, const std::string& text) {
            FrameText placed{row, 0, characters(text)};
            placed.start = startOf(placed.chars);
            // The side comes directly after the last character at the earliest: 12 characters from
            // column 5 fill 5 to 16, so right becomes at least 17.
            right = std::max(right, placed.start + static_cast<long long>(placed.chars.size()));
            texts.push_back(std::move(placed));
        };
        // A "rect" highlights with a colour the text cannot show: its frame stays, untitled.
        const std::string header = block.type == "rect"  ? ""
                                   : block.label.empty() ? block.type
                                                         : block.type + " [" + block.label + "]";
        const std::vector<std::string> headerLines = splitLines(header);
        // The first header line sits in the top border, further lines below it; those that would
        // reach the bottom border are left out.
        for (std::size_t l = 0; l < headerLines.size(); ++l) {
            const long long row = top + static_cast<long long>(l);
            if (row < bottom && !headerLines[l].empty())
                placeText(row, headerLines[l]);
        }
        for (std::size_t v = 0; v < block.dividers.size(); ++v)
            if (dividerRow[b][v] && !block.dividers[v].label.empty())
                placeText(*dividerRow[b][v], "[" + block.dividers[v].label + "]");
        // A side on a lifeline would read as that lifeline.
        while (onLifeline(right))
            ++right;
        // Here left and right are final. The borders go through join so that lifelines, arrows and
        // other frames become junctions with them.
        draw.join(left, top, g.tl, CharRole::border);
        for (long long x = left + 1; x < right; ++x)
            draw.join(x, top, g.h, CharRole::border);
        draw.join(right, top, g.tr, CharRole::border);
        draw.join(left, bottom, g.bl, CharRole::border);
        for (long long x = left + 1; x < right; ++x)
            draw.join(x, bottom, g.h, CharRole::border);
        draw.join(right, bottom, g.br, CharRole::border);
        for (long long row = top + 1; row < bottom; ++row) {
            draw.join(left, row, g.v, CharRole::border);
            draw.join(right, row, g.v, CharRole::border);
        }
        // Drawn after the sides, so that each end merges with the side already standing there.
        for (std::size_t v = 0; v < block.dividers.size(); ++v) {
            if (!dividerRow[b][v])
                continue;
            const long long row = *dividerRow[b][v];
            draw.join(left, row, g.teeLeft, CharRole::junction);
            for (long long x = left + 1; x < right; ++x)
                draw.join(x, row, g.divider, CharRole::line);
            draw.join(right, row, g.teeRight, CharRole::junction);
        }
        // Last, and with put, so that the letters replace the border, divider and lifelines below
        // them.
        for (const FrameText& placed : texts)
            for (std::size_t i = 0; i < placed.chars.size(); ++i)
                draw.put(placed.start + static_cast<long long>(i), placed.row, placed.chars[i],
                         CharRole::text);
    }
}

/// The notes' boxes and text, over whatever lies beneath.
void drawNotes(const Placement& place, const Glyphs& g, Drawer& draw) {
    const auto& notes = place.notes;
    for (const NotePlacement& p : notes) {
        // Notes may reach past the size first chosen, so the canvas and the roles grow together,
        // by the same amounts, before anything is written.
        increaseSize(draw.canvas, p.x + p.width, p.y + p.height);
        increaseRoleCanvasSize(draw.roles, p.x + p.width, p.y + p.height);
        const long long right = p.x + p.width - 1;
        const long long bottom = p.y + p.height - 1;
        // Written with put, so that the border covers lines beneath it instead of joining them.
        draw.put(p.x, p.y, g.tl, CharRole::border);
        draw.put(right, p.y, g.tr, CharRole::border);
        draw.put(p.x, bottom, g.bl, CharRole::border);
        draw.put(right, bottom, g.br, CharRole::border);
        for (long long x = p.x + 1; x < right; ++x) {
            draw.put(x, p.y, g.h, CharRole::border);
            draw.put(x, bottom, g.h, CharRole::border);
        }
        for (long long row = p.y + 1; row < bottom; ++row) {
            draw.put(p.x, row, g.v, CharRole::border);
            draw.put(right, row, g.v, CharRole::border);
        }
        // The note covers what lies behind it: a lifeline through it would cut its text.
        for (long long row = p.y + 1; row < bottom; ++row)
            for (long long x = p.x + 1; x < right; ++x)
                draw.blank(x, row);
        // Two columns in, past the border and one blank; the box was sized from the same lines, so
        // they fit without a limit.
        for (std::size_t i = 0; i < p.lines.size(); ++i)
            draw.text(p.x + 2, p.y + 1 + static_cast<long long>(i), p.lines[i], CharRole::text);
    }
}

/// Draws the diagram; `trace`, when given, receives each message's arrow and label cells.
std::string renderSequence(std::string_view source, const AsciiConfig& config,
                           std::optional<ColorMode> mode, const std::optional<AsciiTheme>& theme,
                           std::vector<TracedLine>* trace) {
    const SequenceDiagram d = withLineBreaks(parseSequenceDiagram(sourceLines(source)));
    // The layout below counts on at least one actor. The trace, if given, stays as it was.
    if (d.actors.empty())
        return "";
    const Glyphs g = glyphs(config.useAscii);
    // The order is fixed: rows need the columns and box height, and the width needs both the
    // columns and the placed notes.
    Placement place;
    placeColumns(d, place);
    placeRows(d, place);
    placeWidth(d, place);

    // The number of the last row, not a count: with finalRow 8 and H 3 the bottom boxes take rows
    // 8 to 10, and this is 10.
    const long long canvasHeight = std::max(0LL, place.finalRow + place.H - 1);
    Drawer draw{mkCanvas(place.W, canvasHeight), mkRoleCanvas(place.W, canvasHeight),
                config.useAscii};
    // Each layer builds on those before it: messages and frames merge with the lines already
    // there, and notes cover everything.
    drawLifelines(d, place, g, config, draw);
    drawMessages(d, place, g, config, draw, trace);
    drawBlocks(d, place, g, draw);
    drawNotes(place, g, draw);
    CanvasToStringOptions options;
    // The options point into `draw`, which has to live until canvasToString returns.
    options.roleCanvas = &draw.roles;
    options.colorMode = mode;
    options.theme = theme;
    return canvasToString(draw.canvas, options);
}

} // namespace sequence_text_cpp

std::string renderSequenceAscii(std::string_view source, const AsciiConfig& config,
                                std::optional<ColorMode> mode,
                                const std::optional<AsciiTheme>& theme) {
    return sequence_text_cpp::renderSequence(source, config, mode, theme, nullptr);
}

// Runs the full drawing and drops its text, so that the traced cells come from the same layout as
// the drawn diagram. Gives an empty list when the diagram has no actors.
std::vector<TracedLine> traceSequenceLines(std::string_view source, const AsciiConfig& config) {
    std::vector<TracedLine> lines;
    sequence_text_cpp::renderSequence(source, config, std::nullopt, std::nullopt, &lines);
    return lines;
}

} // namespace mermaid::text
