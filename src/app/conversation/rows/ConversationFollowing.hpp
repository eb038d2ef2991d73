#pragma once
// Whether a conversation view keeps its newest row in sight, from the scroll geometry it reports:
// following stops only while the reader scrolls up or a layout change leaves the end out of reach
// during the reader's scroll, and starts again whenever the visible bottom comes within 40 points
// of the end or the reader asks for the newest message. Also the prompt the top of the visible
// part belongs to, whether the prompt header names it, and the row the previous-prompt jump goes
// to.
//
// Main thread, like the view that owns it.

#include <cstdint>
#include <functional>
#include <optional>

namespace tolvan {

class ConversationFollowing {
public:
    /// How close to the end (in points) the visible bottom counts as being at the bottom.
    static constexpr double bottomReach = 40;

    struct Geometry {
        double containerWidth = 0;
        double containerHeight = 0;
        double contentHeight = 0;
        double bottomInset = 0;
        /// The top and bottom of the visible part, in content coordinates.
        double visibleTop = 0;
        double visibleBottom = 0;
        /// The content's end is where the last row really ends. A list that places the rows it
        /// has not built by an average height only guesses it, and a guess is never the bottom.
        bool endKnown = true;
        bool operator==(const Geometry&) const = default;
    };

    /// The prompt row the top of the visible part belongs to; `above` when that row lies above
    /// the top row.
    struct PromptPlace {
        std::int64_t number = 0;
        bool above = false;
        bool operator==(const PromptPlace&) const = default;
    };

    bool following() const { return following_; }
    bool atBottom() const { return atBottom_; }
    bool readerScrolling() const { return readerScrolling_; }
    /// The jump-to-newest button is offered.
    bool canJumpToLatest() const { return !following_ && !atBottom_; }

    /// Takes a new geometry; whether the view must now scroll to the bottom edge.
    bool geometryChanged(const Geometry& geometry);
    /// The reader drags or the scroll decelerates. While the reader scrolls, no layout change
    /// scrolls the view to the end; whether it must scroll there now that the reader's scroll
    /// stopped (it ended within reach of the end, short of it).
    bool setReaderScrolling(bool scrolling);
    /// Follows again and forgets the reader's scroll (a new pane, the pane coming on screen, the
    /// pane being selected, the newest-message request).
    void snapToBottom();
    /// A jump to a row: stops following so that new rows do not pull the view back.
    void stopFollowing();

    /// The place of the top row (absolute number `top`, the rows from `first` on listed): the
    /// nearest prompt row at or above it; nothing without one.
    static std::optional<PromptPlace>
    promptPlace(std::int64_t top, std::int64_t first,
                const std::function<bool(std::int64_t)>& isPrompt);
    /// Whether the prompt header names the prompt of `place` while row `top` is the top row: only
    /// once the top row is past the prompt's own message. The rows made from the prompt's entry
    /// (`entryOf` gives a row's entry), such as its attachments with a page opened under a chip,
    /// are still the user's message: a header there repeats the message over its own chips.
    static bool headerShown(const std::optional<PromptPlace>& place, std::int64_t top,
                            const std::function<std::int64_t(std::int64_t)>& entryOf);
    /// The row the previous-prompt jump goes to from `place`: the start of the prompt the reader
    /// is in, or at a prompt's own first row the nearest prompt row above it; nothing when there
    /// is none.
    static std::optional<std::int64_t>
    previousPrompt(const std::optional<PromptPlace>& place, std::int64_t first,
                   const std::function<bool(std::int64_t)>& isPrompt);

private:
    bool following_ = true;
    bool atBottom_ = true;
    bool readerScrolling_ = false;
    std::optional<Geometry> last_;
};

} // namespace tolvan
