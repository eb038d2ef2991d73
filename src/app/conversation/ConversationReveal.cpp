/*
 * Tracks how many bytes of a reply are shown while it streams in. `start` takes a text and decides
 * where the count begins, `step` moves it on through StreamReveal::next until it reaches the end,
 * and `fraction` turns it into a share for drawing. Whether one text continues another is judged
 * by their letters, which a cache of two slots holds because `start` and `fraction` ask about the
 * same strings again and again.
 */
#include "app/conversation/ConversationReveal.hpp"

#include "core/records/Characters.hpp"
#include "core/terminal/LiveReply.hpp"

#include <algorithm>

namespace tolvan {

bool ConversationReveal::start(const AgentRef& pane, bool loaded,
                               const std::optional<std::string>& newest) {
    if (!loaded)
        return false;
    // The same pane keeps its text and count here, so a reply that comes back can go on where it
    // stopped.
    if (!newest) {
        if (ref != pane) {
            ref = pane;
            text.clear();
            shown = 0;
        }
        return false;
    }
    const std::size_t n = newest->size();
    // With 40 of 100 bytes shown and the text grown to 160, the count stays 40. The minimum
    // matters because letters can match although the new source is shorter than the count.
    if (ref == pane)
        shown = continuesWith(*newest) ? std::min(n, shown) : 0;
    else
        shown = n;
    ref = pane;
    text = *newest;
    return shown < n;
}

const std::string& ConversationReveal::lettersOf(const std::string& source) const {
    for (std::size_t i = 0; i < letters_.size(); ++i)
        if (letters_[i].source == source) {
            older_ = 1 - i;
            return letters_[i].letters;
        }
    // The one used less lately makes room.
    Letters& slot = letters_[older_];
    older_ = 1 - older_;
    slot.source = source;
    slot.letters = characters::letters(source);
    return slot.letters;
}

bool ConversationReveal::continuesWith(const std::string& newer) const {
    // The second look-up makes room, if it must, in the slot the first did not use.
    const std::string& old = lettersOf(text);
    // Every string starts with the empty one, so a text without letters would otherwise seem
    // continued by whatever follows.
    return !old.empty() && lettersOf(newer).starts_with(old);
}

bool ConversationReveal::step() {
    if (shown >= text.size())
        return false;
    shown = StreamReveal::next(shown, text);
    return shown < text.size();
}

std::optional<double> ConversationReveal::fraction(const AgentRef& pane,
                                                   const std::string& rowText) const {
    if (ref != pane || rowText.empty())
        return std::nullopt;
    // A row that does not continue the stored text counts as 0, hidden until `start` takes it.
    // With 40 shown of a row of 160 bytes the share is 0.25.
    const std::size_t count =
        (text == rowText || continuesWith(rowText)) ? shown : 0;
    if (count >= rowText.size())
        return std::nullopt;
    return static_cast<double>(count) / static_cast<double>(rowText.size());
}

} // namespace tolvan
