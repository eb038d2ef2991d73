#include "app/conversation/rows/ConversationReveal.hpp"

#include "core/records/Characters.hpp"
#include "core/terminal/LiveReply.hpp"

#include <algorithm>

namespace tolvan {

namespace {

/// The same text: one held in the same place is equal without a look at its bytes (a reply of
/// tens of MiB is compared on every refresh).
bool sameText(const SharedString& a, const SharedString& b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

} // namespace

bool ConversationReveal::start(const AgentRef& pane, bool loaded,
                               std::optional<SharedString> newest) {
    if (!loaded)
        return false;
    if (!newest) {
        if (ref != pane) {
            ref = pane;
            text = SharedString();
            shown = 0;
        }
        return false;
    }
    const std::size_t n = newest->size();
    if (ref == pane)
        shown = continuesWith(*newest) ? std::min(n, shown) : carried(*newest);
    else
        shown = n;
    ref = pane;
    text = std::move(*newest);
    // The letters of the reply before are no use once it is gone, and they hold it.
    for (Letters& kept : letters_)
        if (!sameText(kept.source, text))
            kept = Letters{};
    return shown < n;
}

std::size_t ConversationReveal::carried(const SharedString& newer) const {
    // The last line the reader saw whole, if it was long enough to tell it from another.
    std::string_view seen = std::string_view(text).substr(0, std::min(shown, text.size()));
    const std::size_t end = seen.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos)
        return 0;
    seen = seen.substr(0, end + 1);
    const std::size_t start = seen.find_last_of('\n');
    const std::string_view line = start == std::string_view::npos ? seen : seen.substr(start + 1);
    if (line.size() < 12)
        return 0;
    // The newest occurrence: a reply's own words near its end are found first.
    const std::size_t at = std::string_view(newer).rfind(line);
    return at == std::string_view::npos ? 0 : at + line.size();
}

const std::string& ConversationReveal::lettersOf(const SharedString& source) const {
    for (std::size_t i = 0; i < letters_.size(); ++i)
        if (sameText(letters_[i].source, source)) {
            older_ = 1 - i;
            return letters_[i].letters;
        }
    // A kept text this one extends gives its letters up to its settled cut.
    std::size_t from = 0;
    std::string made;
    for (const Letters& kept : letters_)
        if (kept.settledBytes > from && source.size() > kept.source.size() &&
            source.starts_with(kept.source)) {
            from = kept.settledBytes;
            made.assign(kept.letters, 0, kept.settledLetters);
        }
    // The new settled cut: past the last whitespace at or after the old one.
    const std::size_t space = source.find_last_of(" \t\r\n");
    const std::size_t settled = space == std::string::npos || space + 1 < from ? from : space + 1;
    made += characters::letters(std::string_view(source).substr(from, settled - from));
    const std::size_t settledLetters = made.size();
    made += characters::letters(std::string_view(source).substr(settled));
    // The one used less lately makes room.
    Letters& slot = letters_[older_];
    older_ = 1 - older_;
    slot.source = source;
    slot.letters = std::move(made);
    slot.settledBytes = settled;
    slot.settledLetters = settledLetters;
    return slot.letters;
}

bool ConversationReveal::continuesWith(const SharedString& newer) const {
    // The second look-up makes room, if it must, in the slot the first did not use.
    const std::string& old = lettersOf(text);
    return !old.empty() && lettersOf(newer).starts_with(old);
}

bool ConversationReveal::keeps(const SharedString& other) const {
    return text.sharesBlockWith(other) ||
           std::any_of(letters_.begin(), letters_.end(),
                       [&](const Letters& kept) { return kept.source.sharesBlockWith(other); });
}

bool ConversationReveal::step() {
    if (shown >= text.size())
        return false;
    shown = StreamReveal::next(shown, text);
    return shown < text.size();
}

std::optional<double> ConversationReveal::fraction(const AgentRef& pane,
                                                   const SharedString& rowText) const {
    if (ref != pane || rowText.empty())
        return std::nullopt;
    const std::size_t count = (sameText(text, rowText) || continuesWith(rowText)) ? shown : 0;
    if (count >= rowText.size())
        return std::nullopt;
    return static_cast<double>(count) / static_cast<double>(rowText.size());
}

} // namespace tolvan
