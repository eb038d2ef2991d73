#include "app/conversation/rows/ConversationReveal.hpp"

#include "core/records/Characters.hpp"
#include "core/terminal/LiveReply.hpp"

#include <algorithm>
#include <vector>

namespace tolvan {

namespace {

/// The same text: one held in the same place is equal without a look at its bytes (a reply of
/// tens of MiB is compared on every refresh).
bool sameText(const SharedString& a, const SharedString& b) {
    return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

bool asciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Whether `text` can be cut at `at` without changing its letters form: just past whitespace
/// (lower-casing looks at the letters around a character, never across whitespace), or between
/// two ASCII letters (a letter with a case on either side tells each part what the whole would).
bool cutsClean(std::string_view text, std::size_t at) {
    return at == 0 || space(text[at - 1]) ||
           (at < text.size() && asciiLetter(text[at - 1]) && asciiLetter(text[at]));
}

/// How far back or on a clean cut is looked for before the text's whitespace is: a line without
/// a break has a clean cut near anywhere when it is ASCII.
constexpr std::size_t cleanReach = 4096;

/// The last clean cut of `text`, at least `floor`.
std::size_t lastCleanCut(std::string_view text, std::size_t floor) {
    const std::size_t low = text.size() > cleanReach ? text.size() - cleanReach : 0;
    for (std::size_t at = text.size(); at > std::max(low, floor); --at)
        if (cutsClean(text, at))
            return at;
    const std::size_t found = text.find_last_of(" \t\r\n");
    return found == std::string_view::npos || found + 1 < floor ? floor : found + 1;
}

/// The first clean cut of `text` at `from` or after it (its end when there is none near).
std::size_t nextCleanCut(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size() && at < from + cleanReach; ++at)
        if (cutsClean(text, at))
            return at;
    const std::size_t found = text.find_first_of(" \t\r\n", from);
    return found == std::string_view::npos ? text.size() : found + 1;
}

/// Whether the letters form of `newer` starts with that of `older`, made a piece at a time and
/// compared as it comes: a reply of tens of MiB is compared without its letters made whole (the
/// lower-cased copy and the letters, twice the reply, at once).
bool lettersContinue(std::string_view older, std::string_view newer) {
    constexpr std::size_t piece = 64 * 1024;
    std::string a, b;
    std::size_t readA = 0, readB = 0;
    bool any = false;
    while (true) {
        while (a.size() < piece && readA < older.size()) {
            const std::size_t cut = nextCleanCut(older, readA + piece);
            a += characters::letters(older.substr(readA, cut - readA));
            readA = cut;
        }
        if (a.empty() && readA >= older.size())
            return any;
        while (b.size() < a.size() && readB < newer.size()) {
            const std::size_t cut = nextCleanCut(newer, readB + piece);
            b += characters::letters(newer.substr(readB, cut - readB));
            readB = cut;
        }
        if (b.size() < a.size() || b.compare(0, a.size(), a) != 0)
            return false;
        any = any || !a.empty();
        b.erase(0, a.size());
        a.clear();
    }
}

/// StreamReveal::next of the reveal's count, where the count is held as a byte offset into `text`
/// (the reply's own bytes, shared with its row) and the pacing counts characters: the next offset
/// to show, at a character's start, always at whitespace or the end. Only the part not shown yet
/// is split into characters: the pacing needs no more than its length. (The count of characters
/// taken for bytes never reached the end of a reply with a character of more than one byte in it,
/// a dash or an emoji: it stopped short, under the fade, and stepped on every tick.)
std::size_t nextOffset(std::size_t shown, std::string_view text) {
    if (shown >= text.size())
        return text.size();
    const std::string_view rest = text.substr(shown);
    // ASCII without CR LF pairs is a character a byte, walked where it lies.
    const bool bytewise =
        std::all_of(rest.begin(), rest.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        rest.find("\r\n") == std::string_view::npos;
    std::vector<std::string_view> chars;
    if (!bytewise)
        chars = characters::split(rest);
    const std::size_t count = bytewise ? rest.size() : chars.size();
    const auto character = [&](std::size_t at) {
        return bytewise ? rest.substr(at, 1) : chars[at];
    };
    const std::size_t step = count >= 80 ? count / 8 : 10;
    std::size_t target = step;
    while (target < count && !characters::isWhitespace(character(target)))
        ++target;
    if (target >= count)
        return text.size();
    return shown + static_cast<std::size_t>(character(target).data() - rest.data());
}

/// Texts longer than this are compared a piece at a time, their letters not kept: a reply that
/// streams in is read from the agent's screen, far shorter.
constexpr std::size_t keptLetters = 1 << 20;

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
    std::string_view seen = std::string_view(text).substr(0, std::min(shown, text.size()));
    // The screen moved on by some lines: the newer text is the one revealed from a line of it
    // on, and the reader has seen as much of it as of that one from that line. Found so, the
    // place holds whatever the last line seen was (a piece of a line the agent wrapped in a
    // narrow pane, a word cut by the reveal's step: too short to find by itself, it restarted
    // the reveal from the top at every update and the view never reached the reply's newest
    // lines). Only the first lines are tried: a screen's update moves it by a few.
    const std::string_view newest(newer);
    std::size_t from = 0;
    for (int tried = 0; tried < 256 && from < seen.size(); ++tried) {
        const std::size_t next = seen.find('\n', from);
        if (next == std::string_view::npos)
            break;
        from = next + 1;
        while (from < seen.size() && seen[from] == '\n')
            ++from;
        if (from < seen.size() && newest.starts_with(seen.substr(from)))
            return seen.size() - from;
    }
    // The last line the reader saw whole, if it was long enough to tell it from another.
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
    // The new settled cut: the last clean one at or after the old one.
    const std::size_t settled = lastCleanCut(source, from);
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
    if (text.size() > keptLetters || newer.size() > keptLetters)
        return lettersContinue(text, newer);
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
    shown = nextOffset(shown, text);
    return shown < text.size();
}

std::optional<double> ConversationReveal::fraction(const AgentRef& pane,
                                                   const SharedString& rowText) const {
    if (ref != pane || rowText.empty())
        return std::nullopt;
    const std::size_t count = (sameText(text, rowText) || continuesWith(rowText)) ? shown : 0;
    if (count >= rowText.size())
        return std::nullopt;
    // The share is of the characters shown, as the pacing counts them, not of their bytes: a
    // reply of accented letters, CJK or emoji read by its bytes was drawn ahead of the words
    // revealed. A reply past a MiB (a recorded one, never streamed) keeps its bytes' share.
    const std::string_view whole(rowText);
    const bool bytewise =
        std::all_of(whole.begin(), whole.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        whole.find("\r\n") == std::string_view::npos;
    if (!bytewise && whole.size() <= keptLetters) {
        const std::vector<std::string_view> all = characters::split(whole);
        // The characters that start before the count are shown.
        const auto seen = std::partition_point(all.begin(), all.end(), [&](std::string_view c) {
            return static_cast<std::size_t>(c.data() - whole.data()) < count;
        });
        return static_cast<double>(seen - all.begin()) / static_cast<double>(all.size());
    }
    return static_cast<double>(count) / static_cast<double>(rowText.size());
}

} // namespace tolvan
