#pragma once
// The streaming reveal of a pane's newest reply: which text is being revealed, for which pane,
// and how much of it is shown. A reply that continues the one being revealed keeps what was
// shown, and so does one that holds the last line of it the reader saw; another reply starts
// from nothing; the newest reply of a pane the view has just switched
// to shows whole at once. The view advances it every StreamReveal::tick and masks the unrevealed
// part of the newest row by `fraction`.
//
// A plain value; main thread.

#include "app/fleet/FleetTypes.hpp"
#include "platform/SharedText.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

struct ConversationReveal {
    std::optional<AgentRef> ref;
    /// The row's own text, shared: the newest reply may be tens of MiB.
    SharedString text;
    std::size_t shown = 0;

    /// Takes the pane's newest assistant text (nothing when the last row is not an assistant
    /// row) once its conversation is loaded; whether the reveal must go on stepping. The text is
    /// kept shared with the row, and no reply older than it is held once it is taken.
    bool start(const AgentRef& pane, bool loaded, std::optional<SharedString> newest);
    /// One step; whether more is left.
    bool step();
    /// The share of the last row's text `rowText` to draw for `pane` when the last row is an
    /// assistant row; nothing when it is drawn whole.
    std::optional<double> fraction(const AgentRef& pane, const SharedString& rowText) const;
    /// Whether anything it keeps (the text, the letters it compares by) holds `other`'s bytes.
    bool keeps(const SharedString& other) const;

private:
    /// StreamReveal::continues of `text` and `newer`. A streaming reply is compared on every
    /// update, and more than once (the row's share is read before and after the new text is
    /// taken): the letters form of the last texts compared is kept, so each new text is
    /// lower-cased and stripped once; and a text that extends a kept one reduces only what
    /// follows the kept one's last clean cut, so an update costs its new words, not the reply.
    /// A text of more than a MiB (a recorded reply) is compared a piece at a time instead, and
    /// its letters are not kept.
    bool continuesWith(const SharedString& newer) const;
    /// How much of `newer` the reader has seen when it does not continue the text revealed: as
    /// much as of that text when `newer` is it from one of its first lines on (a reply taller
    /// than the agent's screen, whose first lines went above); else up to the end of the last
    /// whole line shown of that text, when `newer` holds it (the part of such a reply that the
    /// screen still showed, then the whole reply once recorded); nothing otherwise.
    std::size_t carried(const SharedString& newer) const;
    const std::string& lettersOf(const SharedString& source) const;
    struct Letters {
        /// The text it was made of, shared with it.
        SharedString source;
        std::string letters;
        /// Where the source can be cut without changing its letters form: its last clean cut,
        /// just past whitespace (lower-casing looks at the letters around a character, never
        /// across whitespace) or between two ASCII letters (so a line without a break is cut near
        /// its end too), and the length of the letters form of what comes before.
        std::size_t settledBytes = 0;
        std::size_t settledLetters = 0;
    };
    mutable std::array<Letters, 2> letters_;
    mutable std::size_t older_ = 0;
};

} // namespace tolvan
