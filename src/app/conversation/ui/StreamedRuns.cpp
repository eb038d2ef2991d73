#include "app/conversation/ui/StreamedRuns.hpp"

#include "app/conversation/rows/StreamedText.hpp"
#include "app/conversation/ui/MarkdownBlocks.hpp"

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
    settled_ = cuts_.size();
    // Its cut after a blank line, which its first character tells.
    if (!begun_ && !fence_ && !StreamedText::blank(last) && afterBlank_ && seenText_ &&
        !StreamedText::container(last) && !lastContainer_)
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
    if (lineInFence_)
        return;
    if (StreamedText::blank(line)) {
        lineBlank_ = true;
        afterBlank_ = true;
        inParagraph_ = false;
        mayStart_ = true;
        return;
    }
    if (afterBlank_ && seenText_ && !StreamedText::container(line) && !lastContainer_)
        cuts_.push_back({from, false});
    fence_ = StreamedText::fence(line);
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
    if (lineInFence_) {
        const auto closing = StreamedText::fence(line);
        if (closing && closing->first == fence_->first && closing->second >= fence_->second &&
            StreamedText::blank(line.substr(line.find(fence_->first) + closing->second))) {
            fence_.reset();
            mayStart_ = true;
        }
        seenText_ = !line.empty();
        lastContainer_ = StreamedText::container(line);
        afterBlank_ = false;
        return;
    }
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
            cuts_.push_back({from + cut, true, lineHeading_});
            ++lineCuts_;
            at = cut;
        } else {
            at = next;
        }
        lineFrom_ = from + at;
    }
}

} // namespace tolvan::MessageMarkup
