#pragma once
// Where the reply still streaming in is cut into the pieces the view draws, read on as it grows:
// a longer form of the reply is read only past where the reading of the form before stopped, so
// an update costs the words it brought, not the reply.
//
// Its cuts are those of StreamedText::cuts (after a blank line at the top level, where what
// comes before is settled), and, inside a top-level paragraph, the cuts a settled message's long
// paragraph takes (MessageMarkup::inRuns): between its lines once the paragraph is longer than
// four runs, and inside a line longer than that, after the spaces nearest four runs on or
// between two characters inside a stretch of a run or more without a space. A heading's line is
// cut inside the same way, each piece of it drawn as a heading of its level. Its pieces meet
// flush there. Every cut is made only once more text can no longer move it, so the cuts of a
// form are the cuts of every longer form (the last line's first cut after a blank line aside,
// which its first character already tells); the growing end after the last cut is at most a few
// runs long however long the line it is in.
//
// A plain value; the main thread.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::MessageMarkup {

class StreamedRuns {
public:
    struct Cut {
        std::size_t at = 0;
        /// Inside a paragraph or a heading: the piece before meets the one from here flush.
        bool flush = false;
        /// Inside a heading: its level, the piece from here starting with as many marks to draw
        /// as the same heading (0 elsewhere).
        std::size_t heading = 0;
        bool operator==(const Cut&) const = default;
    };

    explicit StreamedRuns(std::size_t run);
    /// The cuts of `text`, in order. With `continues` (the text read last is where `text`
    /// starts) read on from where that reading stopped, else from the start.
    const std::vector<Cut>& read(std::string_view text, bool continues);

private:
    void reset();
    /// What the line starting at `from` is, read from its first bytes (`line`: the line, whole
    /// or written far enough that more of it moves nothing): its cut after a blank line, a fence
    /// it opens, whether it is a line of a top-level paragraph.
    void begin(std::string_view line, std::size_t from);
    /// The line [from, end) of `text` read whole: a fence it closes, its cut from the line
    /// before inside a paragraph, its cuts inside.
    void finish(std::string_view text, std::size_t from, std::size_t end);
    /// The cuts inside the line [from, end) of a paragraph, from where its last one stood; a
    /// line not `whole` yet is cut only where what may follow cannot move the cut.
    void inLine(std::string_view text, std::size_t from, std::size_t end, bool whole);

    std::size_t run_;
    std::vector<Cut> cuts_;
    /// How many of cuts_ stand whatever follows (the one after them was read from the last
    /// line's first character).
    std::size_t settled_ = 0;
    /// How far the text was looked through for a link reference definition.
    std::size_t looked_ = 0;
    /// A link reference definition changes links everywhere: a text holding one is not cut.
    bool uncut_ = false;
    /// Where the first line not yet read whole starts, and whether its first bytes were read.
    std::size_t at_ = 0;
    bool begun_ = false;
    /// What begin() found of that line: inside a fence, blank, a paragraph's; and how many cuts
    /// inside it were made.
    bool lineInFence_ = false;
    bool lineBlank_ = false;
    bool lineParagraph_ = false;
    /// The level of the heading that line is (0: none).
    std::size_t lineHeading_ = 0;
    std::size_t lineCuts_ = 0;
    /// Where the last cut inside that line stands.
    std::size_t lineFrom_ = 0;
    std::optional<std::pair<char, std::size_t>> fence_;
    bool afterBlank_ = false;
    bool seenText_ = false;
    bool lastContainer_ = false;
    /// A paragraph may start at the next text line (after a blank line, a heading, a rule, a
    /// fence), whether one is open, and where it started.
    bool mayStart_ = true;
    bool inParagraph_ = false;
    std::size_t paragraphAt_ = 0;
};

} // namespace tolvan::MessageMarkup
