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
// flush there. A quote or a list item of the top level longer than four runs is cut inside as a
// settled message's is: its paragraphs at their blank lines, between their lines and inside
// their long lines, each piece from such a cut drawn without the marks its lines share, that
// many indents in (a list item's first line keeps its marker, a long quote is cut at its start
// too), and the text after it cut from it. A fenced code block of the top level longer than four
// runs is cut between its lines, and inside a line longer than that every run's length where a
// character starts, each piece from such a cut starting with the block's opening line to draw as
// the same block, met flush. Every cut is made only once more text can no longer
// move it, so the cuts of a form are the cuts of every longer form (the last line's first cut after
// a blank line aside, which its first character already tells); the growing end after the last cut
// is at most a few runs long however long the line it is in.
//
// A plain value; the main thread.

#include "app/conversation/ui/MarkdownBlocks.hpp"

#include <cstddef>
#include <optional>
#include <string>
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
        /// Inside a long quote or list item: the levels of them the piece from here is drawn in,
        /// outermost first (their marks taken off its lines, one indent in a level).
        std::vector<markdownblocks::Container> inside = {};
        /// Inside a long fenced code block: its opening line, [fenceFrom, fenceTo) of the text,
        /// which the piece from here starts with to draw as the same block (both 0 elsewhere).
        std::size_t fenceFrom = 0;
        std::size_t fenceTo = 0;
        bool operator==(const Cut&) const = default;
    };

    /// The Markdown a piece [from, to) of `text` that starts at `cut` draws: with the heading's
    /// marks or the code block's opening line it goes on in first, its lines without the marks
    /// of the quotes and list items it is drawn in.
    static std::string pieceText(std::string_view text, std::size_t from, std::size_t to,
                                 const Cut& cut);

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
    /// The cuts inside the line [from, end) of a long code block, as inLine's (`inner`: the
    /// block in the open quote or list item).
    void inCode(std::string_view text, std::size_t from, std::size_t end, bool whole, bool inner);
    /// A fence opens inside the open quote or list item on the line at `line`, its content
    /// (without their marks) at `content`.
    void openInnerFence(std::size_t line, std::size_t content);
    /// Whether the line read (`inFence`: read as the top level's open fence) is one of that
    /// block's, once its opening line was read whole.
    bool innerCodeLine(std::string_view line, bool inFence) const;
    /// The line at `from` opens a quote or list item of the top level.
    void openContainer(std::string_view line, std::size_t from, bool cutBefore);
    /// A line of that container (`shape`: how it sits in it).
    void inContainer(std::string_view line, std::size_t from,
                     const markdownblocks::LineShape& shape, bool afterBlank);
    /// The container has reached `end`: once longer than four runs, it is cut inside.
    void containerReaches(std::size_t end);
    /// `cut`, which may stand before cuts already made (a long quote's start).
    void place(Cut cut);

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
    /// Where the last cut inside that line stands, and how far past it a code line was looked
    /// through for the next.
    std::size_t lineFrom_ = 0;
    std::size_t lineScan_ = 0;
    std::optional<std::pair<char, std::size_t>> fence_;
    bool afterBlank_ = false;
    bool seenText_ = false;
    bool lastContainer_ = false;
    /// A paragraph may start at the next text line (after a blank line, a heading, a rule, a
    /// fence), whether one is open, and where it started.
    bool mayStart_ = true;
    bool inParagraph_ = false;
    std::size_t paragraphAt_ = 0;
    /// Where the inside of the line read is cut from (its content in a container), and whether
    /// it is a line of the container's paragraph.
    std::size_t lineAt_ = 0;
    bool lineInner_ = false;
    /// The quote or list item of the top level the lines are in: its levels on its first line,
    /// where it starts, whether it is long by now, cut inside, may be cut at its start (a quote
    /// whose start ends nothing before it), and all quotes.
    std::vector<markdownblocks::Container> open_;
    bool inOpen_ = false;
    std::size_t openAt_ = 0;
    bool openLong_ = false;
    bool openCut_ = false;
    bool openStarts_ = false;
    bool openQuote_ = false;
    /// Its paragraph: whether the line before was one of its, and where it started; a fence
    /// opened inside a quote (its mark and length).
    bool innerParagraph_ = false;
    std::size_t innerParagraphAt_ = 0;
    std::optional<std::pair<char, std::size_t>> innerFence_;
    /// A container cut inside ended at a blank line: the next text line is cut at.
    bool endPending_ = false;
    /// The top-level fence open: its opening line, once read whole.
    std::size_t fenceFrom_ = 0;
    std::size_t fenceTo_ = 0;
    bool fenceTop_ = false;
    /// A fence open inside the quote or list item: the line it opened on, its opening line
    /// without their marks, once read whole; and whether the line read is one of its.
    bool innerFenceOpen_ = false;
    std::size_t innerFenceLine_ = 0;
    std::size_t innerFenceFrom_ = 0;
    std::size_t innerFenceTo_ = 0;
    bool lineCode_ = false;
};

} // namespace tolvan::MessageMarkup
