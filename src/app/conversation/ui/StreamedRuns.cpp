#include "app/conversation/ui/StreamedRuns.hpp"

#include "app/conversation/rows/StreamedText.hpp"
#include "app/conversation/ui/MarkdownBlocks.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"

#include <algorithm>

namespace tolvan::MessageMarkup {

namespace {

using namespace markdownblocks;

/// A block of a long text longer than this many runs is cut inside, as a settled message's is.
constexpr std::size_t longRuns = 4;
/// How many bytes past a cut are read to tell what starts there (a list item's marker).
constexpr std::size_t markerRoom = 16;

/// The level of an ATX heading (up to three spaces, one to six marks, then a space), or 0.
std::size_t headingLevel(std::string_view line) {
    const std::size_t in = line.find_first_not_of(' ');
    if (in == std::string_view::npos || in > 3 || line[in] != '#')
        return 0;
    std::size_t marks = in;
    while (marks < line.size() && line[marks] == '#')
        ++marks;
    return marks - in <= 6 && marks < line.size() && line[marks] == ' ' ? marks - in : 0;
}

/// Whether a piece may start at `rest` and still read as the paragraph's text.
bool goesOnAt(std::string_view rest) {
    return !rest.empty() &&
           std::string_view(" \t#<>=-_+*~`|\\").find(rest.front()) == std::string_view::npos &&
           !opening(rest, 0);
}

} // namespace

StreamedRuns::StreamedRuns(std::size_t run) : run_(std::max<std::size_t>(run, 1)) {}

void StreamedRuns::reset() {
    *this = StreamedRuns(run_);
}

const std::vector<StreamedRuns::Cut>& StreamedRuns::read(std::string_view text, bool continues) {
    if (!continues || text.size() < at_)
        reset();
    cuts_.resize(settled_);
    if (!uncut_ && text.find("]:", looked_ > 0 ? looked_ - 1 : 0) != std::string_view::npos)
        uncut_ = true;
    looked_ = text.size();
    if (uncut_) {
        cuts_.clear();
        settled_ = 0;
        return cuts_;
    }
    for (std::size_t end; (end = text.find('\n', at_)) != std::string_view::npos;) {
        const std::string_view line = text.substr(at_, end - at_);
        if (!begun_)
            begin(line, at_);
        finish(text, at_, end);
        at_ = end + 1;
        begun_ = false;
    }
    // The last line, still growing: read once it is long enough that more of it moves nothing
    // of what its start tells.
    const std::string_view last = text.substr(at_);
    const std::size_t longBlock = longRuns * run_;
    if (!begun_ && last.size() > longBlock)
        begin(last, at_);
    if (begun_ && (lineParagraph_ || lineHeading_ > 0))
        inLine(text, at_, text.size(), false);
    if (begun_ && lineInFence_ && fenceTop_ && fenceTo_ > fenceFrom_)
        inCode(text, at_, text.size(), false, false);
    if (begun_ && innerCodeLine(text.substr(at_), lineInFence_)) {
        containerReaches(text.size());
        inCode(text, at_, text.size(), false, true);
    }
    if (begun_ && lineInner_) {
        containerReaches(text.size());
        inLine(text, lineAt_, text.size(), false);
    }
    settled_ = cuts_.size();
    // Its cut after a blank line, which its first character tells.
    if (!begun_ && !fence_ && !StreamedText::blank(last) && afterBlank_ && seenText_ &&
        !StreamedText::container(last) && !lastContainer_)
        cuts_.push_back({at_, false});
    // The end of a container cut inside, which the line's first character after a blank line
    // tells too (no lazy line follows a blank one): else a reply's last line after a long quote
    // or list item is drawn in it until its line ends, which the last one never does.
    else if (!begun_ && !fence_ && afterBlank_ && !StreamedText::blank(last) &&
             ((inOpen_ && openCut_ && shapeOf(last, open_, false).kept < open_.size()) ||
              (!inOpen_ && endPending_)))
        cuts_.push_back({at_, false});
    return cuts_;
}

void StreamedRuns::begin(std::string_view line, std::size_t from) {
    begun_ = true;
    lineInFence_ = fence_.has_value();
    lineBlank_ = false;
    lineParagraph_ = false;
    lineHeading_ = 0;
    lineCuts_ = 0;
    lineFrom_ = from;
    lineScan_ = from;
    lineAt_ = from;
    lineInner_ = false;
    lineCode_ = false;
    if (lineInFence_)
        return;
    if (StreamedText::blank(line)) {
        lineBlank_ = true;
        afterBlank_ = true;
        inParagraph_ = false;
        mayStart_ = true;
        innerParagraph_ = false;
        // A blank line ends a quote, not a list item.
        if (inOpen_ && shapeOf(line, open_, false).kept < open_.size()) {
            inOpen_ = false;
            endPending_ = openCut_;
        }
        return;
    }
    bool cutHere = false;
    if (inOpen_) {
        const LineShape shape = shapeOf(line, open_, innerParagraph_);
        // (A heading is no paragraph's lazy line.)
        if (shape.kept >= open_.size() && !(shape.lazy && headingOrRule(line))) {
            inContainer(line, from, shape, afterBlank_);
            return;
        }
        // The container ends here: what follows is drawn at the top level again, met flush
        // when it is the next item of the same list.
        inOpen_ = false;
        if (openCut_) {
            const auto opened = opening(line, 0);
            cuts_.push_back({from, !afterBlank_ && opened && !opened->first.quote && !openQuote_});
            cutHere = true;
        }
    } else if (endPending_) {
        cuts_.push_back({from, false});
        cutHere = true;
    }
    endPending_ = false;
    if (!cutHere && afterBlank_ && seenText_ && !StreamedText::container(line) && !lastContainer_) {
        cuts_.push_back({from, false});
        cutHere = true;
    }
    // (Whether what came before ends here whatever this line is.)
    const bool clear = from == 0 || cutHere || mayStart_ || inParagraph_;
    fence_ = StreamedText::fence(line);
    fenceTop_ = fence_.has_value();
    fenceFrom_ = from;
    fenceTo_ = 0;
    seenText_ = true;
    lastContainer_ = StreamedText::container(line);
    afterBlank_ = false;
    const std::size_t in = line.find_first_not_of(' ');
    if (fence_) {
        inParagraph_ = false;
        mayStart_ = false;
    } else if (headingOrRule(line)) {
        // A heading or a rule is a line of its own; a paragraph may follow at once.
        inParagraph_ = false;
        mayStart_ = true;
        lineHeading_ = headingLevel(line);
    } else if ((in < 4 && line[in] == '<') || opening(line, 0)) {
        // HTML, a quote or a list item: what follows is theirs until a blank line.
        inParagraph_ = false;
        mayStart_ = false;
        if (line[in] != '<')
            openContainer(line, from, clear);
    } else if (inParagraph_) {
        lineParagraph_ = true;
    } else if (mayStart_ && line.front() != ' ' && line.front() != '\t') {
        inParagraph_ = true;
        paragraphAt_ = from;
        lineParagraph_ = true;
        mayStart_ = false;
    } else {
        inParagraph_ = false;
        mayStart_ = false;
    }
}

void StreamedRuns::finish(std::string_view text, std::size_t from, std::size_t end) {
    const std::string_view line = text.substr(from, end - from);
    if (innerFenceOpen_ && innerFenceLine_ == from && innerFenceTo_ == 0)
        innerFenceTo_ = end;
    const auto closing = lineInFence_ ? StreamedText::fence(line) : std::nullopt;
    const bool closes =
        closing && closing->first == fence_->first && closing->second >= fence_->second &&
        StreamedText::blank(line.substr(line.find(fence_->first) + closing->second));
    if (!closes && innerCodeLine(line, lineInFence_) && from > innerFenceLine_) {
        // A long code block in a quote or list item, as a top-level one: between its lines and
        // inside its long ones, each piece drawn in them as the same block.
        if (inOpen_)
            containerReaches(end);
        if (end - innerFenceFrom_ > longRuns * run_ && from > innerFenceTo_ + 1) {
            cuts_.insert(cuts_.end() - static_cast<std::ptrdiff_t>(lineCuts_),
                         {from, true, 0, open_, innerFenceFrom_, innerFenceTo_});
            openCut_ = true;
        }
        inCode(text, from, end, true, true);
        if (!lineInFence_)
            return;
    }
    if (lineInFence_) {
        if (closes) {
            fence_.reset();
            fenceTop_ = false;
            mayStart_ = true;
            innerFenceOpen_ = false;
        } else if (fenceTop_ && fenceTo_ > fenceFrom_) {
            // A long code block between its lines, once the line is read whole (and so is no
            // closing fence), before the cuts inside it.
            if (from > fenceTo_ + 1 && end - fenceFrom_ > longRuns * run_)
                cuts_.insert(cuts_.end() - static_cast<std::ptrdiff_t>(lineCuts_),
                             {from, true, 0, {}, fenceFrom_, fenceTo_});
            inCode(text, from, end, true, false);
        }
        seenText_ = !line.empty();
        lastContainer_ = StreamedText::container(line);
        afterBlank_ = false;
        if (inOpen_)
            containerReaches(end);
        return;
    }
    if (fence_ && fenceTop_ && fenceFrom_ == from)
        fenceTo_ = end;
    if (lineInner_) {
        containerReaches(end);
        // Between two lines of its paragraph once that is longer than four runs, where the
        // line's content goes on as the paragraph's text.
        const std::string_view rest = text.substr(lineAt_, end - lineAt_);
        if (openLong_ && from > innerParagraphAt_ && end - innerParagraphAt_ > longRuns * run_ &&
            goesOnAt(rest) && rest.find('|') == std::string_view::npos) {
            cuts_.insert(cuts_.end() - static_cast<std::ptrdiff_t>(lineCuts_),
                         {from, true, 0, open_});
            openCut_ = true;
        }
        inLine(text, lineAt_, end, true);
        return;
    }
    if (inOpen_)
        containerReaches(end);
    if (lineHeading_ > 0)
        inLine(text, from, end, true);
    if (lineBlank_ || !lineParagraph_)
        return;
    // Between two lines of a paragraph longer than four runs by now, where the line starts a
    // paragraph's text too (and is no table's header: the line after it is not read yet when
    // the line holds a pipe).
    if (from > paragraphAt_ && end - paragraphAt_ > longRuns * run_ && goesOnAt(line) &&
        line.find('|') == std::string_view::npos)
        cuts_.insert(cuts_.end() - static_cast<std::ptrdiff_t>(lineCuts_), {from, true});
    inLine(text, from, end, true);
}

void StreamedRuns::inLine(std::string_view text, std::size_t from, std::size_t end, bool whole) {
    const std::string_view line = text.substr(from, end - from);
    const std::size_t longBlock = longRuns * run_;
    if (line.size() <= longBlock)
        return;
    const auto startsUTF8 = [&](std::size_t at) {
        return (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
    };
    std::size_t at = lineFrom_ - from;
    while (!whole || line.size() - at > run_) {
        std::size_t cut = std::string_view::npos;
        std::size_t next = std::string_view::npos;
        for (std::size_t j = 1;; ++j) {
            const std::size_t start = at + j * run_;
            if (start >= line.size())
                return;
            // (Not whole: the window and what its last cut would start with must be written.)
            if (!whole && start + run_ + markerRoom > line.size())
                return;
            const std::size_t stop = std::min(start + run_, line.size());
            if (line.substr(start, stop - start).find(' ') == std::string_view::npos) {
                // A stretch of a run or more without a space: between two characters.
                for (std::size_t k = start; k < stop && cut == std::string_view::npos; ++k)
                    if (startsUTF8(k) && goesOnAt(line.substr(k)))
                        cut = k;
                if (cut == std::string_view::npos)
                    next = stop; // a long stretch of marks: the piece goes on over it
                break;
            }
            if (stop >= at + longBlock) {
                // Words up to a long block on: after the spaces nearest before it.
                const std::size_t target = std::min(at + longBlock, line.size() - 1);
                for (std::size_t k = target; k > at + run_ && cut == std::string_view::npos; --k)
                    if (line[k - 1] == ' ' && line[k] != ' ' && goesOnAt(line.substr(k)))
                        cut = k;
                if (cut == std::string_view::npos)
                    next = target;
                break;
            }
        }
        if (cut != std::string_view::npos) {
            cuts_.push_back(
                {from + cut, true, lineHeading_, lineInner_ ? open_ : std::vector<Container>{}});
            openCut_ = openCut_ || lineInner_;
            ++lineCuts_;
            at = cut;
        } else {
            at = next;
        }
        lineFrom_ = from + at;
    }
}

void StreamedRuns::inCode(std::string_view text, std::size_t from, std::size_t end, bool whole,
                          bool inner) {
    const std::string_view line = text.substr(from, end - from);
    if (line.size() <= longRuns * run_)
        return;
    // Every run's length from the cut before, at the first character no fence's indent takes
    // off and no closing fence starts with; a line not whole yet only where the bytes after the
    // cut are written, which tell whether a character starts there.
    std::size_t at = lineFrom_ - from;
    for (std::size_t k = std::max(at + run_, lineScan_ - from); k < line.size(); ++k) {
        if (!whole && k + markerRoom > line.size()) {
            lineScan_ = from + k;
            return;
        }
        if (k - at < run_ || std::string_view(" \t\r`~").find(line[k]) != std::string_view::npos ||
            !startsCharacter(line, k))
            continue;
        if (inner) {
            cuts_.push_back({from + k, true, 0, open_, innerFenceFrom_, innerFenceTo_});
            openCut_ = true;
        } else {
            cuts_.push_back({from + k, true, 0, {}, fenceFrom_, fenceTo_});
        }
        ++lineCuts_;
        at = k;
        lineFrom_ = from + k;
    }
    lineScan_ = end;
}

void StreamedRuns::openContainer(std::string_view line, std::size_t from, bool cutBefore) {
    open_.clear();
    std::ptrdiff_t at = 0;
    while (const auto opened = opening(line, at)) {
        open_.push_back(opened->first);
        at = opened->second;
    }
    inOpen_ = true;
    openAt_ = from;
    openLong_ = false;
    openCut_ = false;
    openQuote_ =
        std::all_of(open_.begin(), open_.end(), [](const Container& c) { return c.quote; });
    openStarts_ = openQuote_ && cutBefore;
    innerParagraph_ = false;
    innerFence_.reset();
    // (An indented fence opened on the line is read as the top level reads it.)
    if (fence_)
        return;
    const std::string_view rest = line.substr(static_cast<std::size_t>(at));
    if (fenceAt(rest, 0)) {
        innerFence_ = StreamedText::fence(rest);
        openInnerFence(from, from + static_cast<std::size_t>(at));
        return;
    }
    if (StreamedText::blank(rest) || headingOrRule(rest) || rest.front() == '<' ||
        rest.front() == ' ' || rest.front() == '\t')
        return;
    innerParagraph_ = true;
    innerParagraphAt_ = from;
    lineInner_ = true;
    lineAt_ = from + static_cast<std::size_t>(at);
    lineFrom_ = lineAt_;
}

void StreamedRuns::inContainer(std::string_view line, std::size_t from, const LineShape& shape,
                               bool afterBlank) {
    // As the top level reads it: an indented fence, and no cut after a blank line.
    fence_ = StreamedText::fence(line);
    fenceTop_ = false;
    seenText_ = true;
    lastContainer_ = StreamedText::container(line);
    afterBlank_ = false;
    inParagraph_ = false;
    mayStart_ = false;
    const std::size_t content = shape.kept >= open_.size() && !shape.contentAt.empty()
                                    ? static_cast<std::size_t>(shape.contentAt[open_.size() - 1])
                                    : 0;
    const std::string_view rest = line.substr(std::min(content, line.size()));
    if (innerFence_) {
        const auto closing = StreamedText::fence(rest);
        if (closing && closing->first == innerFence_->first &&
            closing->second >= innerFence_->second &&
            StreamedText::blank(rest.substr(rest.find(innerFence_->first) + closing->second))) {
            innerFence_.reset();
            innerFenceOpen_ = false;
        } else {
            lineCode_ = shape.kept >= open_.size();
        }
        innerParagraph_ = false;
        return;
    }
    if (fence_) {
        innerParagraph_ = false;
        openInnerFence(from, from + content);
        return;
    }
    if (!shape.lazy && fenceAt(rest, 0)) {
        innerFence_ = StreamedText::fence(rest);
        innerParagraph_ = false;
        openInnerFence(from, from + content);
        return;
    }
    const bool paragraphLine =
        shape.lazy ||
        (!StreamedText::blank(rest) && !opening(rest, 0) && !headingOrRule(rest) &&
         rest.front() != '<' && (innerParagraph_ || (rest.front() != ' ' && rest.front() != '\t')));
    if (!paragraphLine) {
        innerParagraph_ = false;
        return;
    }
    const bool starts = !innerParagraph_;
    innerParagraph_ = true;
    lineInner_ = true;
    lineAt_ = from + content;
    lineFrom_ = lineAt_;
    if (!starts)
        return;
    innerParagraphAt_ = from;
    // A paragraph of its own inside it, after a blank line: a piece of its own once the
    // container is long.
    if (openLong_ && afterBlank && goesOnAt(rest)) {
        cuts_.push_back({from, false, 0, open_});
        openCut_ = true;
    }
}

void StreamedRuns::openInnerFence(std::size_t line, std::size_t content) {
    innerFenceOpen_ = true;
    innerFenceLine_ = line;
    innerFenceFrom_ = content;
    innerFenceTo_ = 0;
}

bool StreamedRuns::innerCodeLine(std::string_view line, bool inFence) const {
    if (!innerFenceOpen_ || !inOpen_ || innerFenceTo_ <= innerFenceFrom_)
        return false;
    // (Read the top level's way, a list item's fence is the open fence; its lines that leave
    // the item are not cut.)
    return inFence ? !fenceTop_ && shapeOf(line, open_, false).kept >= open_.size() : lineCode_;
}

void StreamedRuns::containerReaches(std::size_t end) {
    if (!inOpen_ || openLong_ || end - openAt_ <= longRuns * run_)
        return;
    openLong_ = true;
    // A long quote is drawn without its marks from its start on, as its pieces are.
    if (openStarts_) {
        place({openAt_, false, 0, open_});
        openCut_ = true;
    }
}

void StreamedRuns::place(Cut cut) {
    const auto at = std::lower_bound(cuts_.begin(), cuts_.end(), cut.at,
                                     [](const Cut& c, std::size_t to) { return c.at < to; });
    if (at != cuts_.end() && at->at == cut.at) {
        at->inside = cut.inside;
        return;
    }
    cuts_.insert(at, std::move(cut));
}

std::string StreamedRuns::pieceText(std::string_view text, std::size_t from, std::size_t to,
                                    const Cut& cut) {
    std::string out;
    if (cut.heading > 0)
        out.append(cut.heading, '#').append(" ");
    if (cut.fenceTo > cut.fenceFrom)
        out.append(text.substr(cut.fenceFrom, cut.fenceTo - cut.fenceFrom)).append("\n");
    if (cut.inside.empty()) {
        out.append(text.substr(from, to - from));
        return out;
    }
    out.reserve(out.size() + (to - from));
    for (std::size_t at = from; at < to;) {
        const std::size_t end = std::min(text.find('\n', at), to);
        std::string_view line = text.substr(at, end - at);
        // (A piece that starts inside a line has nothing to take off it.)
        if (at == 0 || text[at - 1] == '\n') {
            std::ptrdiff_t in = 0;
            for (const Container& container : cut.inside) {
                const std::ptrdiff_t next = within(line, in, container);
                if (next < 0)
                    break;
                in = next;
            }
            line.remove_prefix(std::min(static_cast<std::size_t>(in), line.size()));
        }
        out.append(line);
        if (end < to)
            out += '\n';
        at = end + 1;
    }
    return out;
}

} // namespace tolvan::MessageMarkup
