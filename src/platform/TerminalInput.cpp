#include "platform/TerminalInput.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tolvan {

std::string validUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            std::uint32_t v = c & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                v = (v << 6) | (s[i + k] & 0x3F);
            static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = v >= least[length] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and any continuation bytes that belong to the broken sequence.
            ++i;
            while (i < n && (s[i] & 0xC0) == 0x80 && length > 1) {
                ++i;
                --length;
            }
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

namespace {

/// Whether libvterm can hold a control sequence begun so far: it writes past its arrays when a
/// sequence has more than 16 arguments, so such a sequence (and any long one, which keeps the
/// filter's memory bounded) is left out whole.
bool sane(std::string_view parameters) {
    constexpr std::size_t lengthLimit = 64;
    constexpr int markLimit = 2; // leading private marks (< = > ?) and intermediate bytes
    if (parameters.size() > lengthLimit)
        return false;
    int separators = 0;
    int leaders = 0;
    int intermediates = 0;
    for (const char byte : parameters) {
        const auto c = static_cast<unsigned char>(byte);
        separators += c == ';' || c == ':';
        leaders += c >= 0x3C && c <= 0x3F;
        intermediates += c >= 0x20 && c <= 0x2F;
    }
    return separators < terminalArgumentLimit && leaders <= markLimit && intermediates <= markLimit;
}

/// How many bytes at the end begin a character that is not complete yet (0 to 3).
std::size_t unfinishedTail(std::string_view bytes) {
    // Look back over at most three bytes for the lead byte of a character that needs more.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: keep looking for its lead
        std::size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

std::string TerminalInputFilter::feed(std::string_view bytes) {
    // Output arrives in pieces cut anywhere, also inside a character, and the emulator would
    // show each half as a broken character: the unfinished end waits for the next piece.
    std::string joined;
    if (!carry_.empty()) {
        joined = std::exchange(carry_, std::string()) + std::string(bytes);
        bytes = joined;
    }
    std::size_t keep = unfinishedTail(bytes);
    carry_.assign(bytes.substr(bytes.size() - keep));
    bytes.remove_suffix(keep);
    // libvterm's own decoding of broken UTF-8 depends on where its input was cut (and so would
    // what is drawn), so it is given only valid text.
    return withoutRepeats(validUTF8(bytes));
}

std::string TerminalInputFilter::withoutRepeats(std::string_view text) {
    std::string out = std::exchange(held_, std::string());
    out.reserve(out.size() + text.size());
    std::size_t stringStart = 0; // where the open string begins in out (held_ begins with it)
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // libvterm ends a string at BEL, CAN and SUB, and at ESC and the byte after it (the
        // proper end is ESC and a backslash); controls in between it runs as they come.
        const bool ends = string_ && (c == 0x07 || c == 0x18 || c == 0x1A ||
                                      (stringEscape_ && c >= 0x20 && c <= 0x7E));
        // ESC and any other byte leaves the string unused and begins a sequence of its own
        // (ESC [ a control sequence). The string is left out: the sequence may still be held
        // here, and libvterm, given the string without it, would take what comes next (a BEL)
        // for the string's end.
        if (ends && stringEscape_ && c != '\\')
            out.resize(stringStart);
        stringEscape_ = string_ && !ends && (stringEscape_ || c == 0x1B);
        const Scan before = scan_;
        scanByte(text, i, out);
        if (ends)
            string_ = false;
        if (before == Scan::escape && scan_ == Scan::text && sequence_.back() == ']') {
            // An operating system command (a window title, most often) begins; libvterm begins
            // one at "]" also after intermediate bytes (ESC ( ]).
            string_ = true;
            stringStart = out.size() - sequence_.size();
        }
        if (string_ && out.size() - stringStart > stringLimit) {
            out.resize(stringStart);
            string_ = false;
            scan_ = Scan::overlongString;
        }
    }
    // libvterm drops a string it is given in pieces: the open one waits for its end.
    if (string_) {
        held_.assign(out, stringStart);
        out.resize(stringStart);
    }
    return out;
}

void TerminalInputFilter::scanByte(std::string_view text, std::size_t& i, std::string& out) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (scan_ != Scan::text) {
        // Inside a sequence libvterm restarts at ESC, gives up at CAN and SUB, and runs
        // other controls (and skips DEL) as they come, leaving the sequence open.
        // The sequence given up is left out whole: passed on unfinished, it would take up
        // whatever comes next in libvterm, which never sees what ends it here.
        if (c == 0x1B) {
            sequence_.assign(1, char(c));
            scan_ = Scan::escape;
            return;
        }
        if (c == 0x07 && scan_ == Scan::overlongString) {
            scan_ = Scan::text;
            return;
        }
        if (c == 0x18 || c == 0x1A) {
            out += char(c);
            scan_ = Scan::text;
            return;
        }
        if (c < 0x20 || c == 0x7F) {
            out += char(c);
            return;
        }
        // libvterm reads past characters beyond ASCII inside a sequence; they are left out
        // here, so that what follows them is seen as libvterm will see it.
        if (c >= 0x80)
            return;
    }
    switch (scan_) {
    case Scan::text:
        if (c == 0x1B) {
            scan_ = Scan::escape;
            sequence_.assign(1, char(c));
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            // The C1 controls U+0080 ... U+009F are left out: no program writes them as
            // UTF-8, and libvterm moves its cursor off the grid on some of them.
            ++i;
        } else {
            out += char(c);
        }
        break;
    case Scan::escape:
        sequence_ += char(c);
        if (c == '[') {
            scan_ = Scan::control;
            parameters_ = sequence_.size();
        } else if (c >= 0x20 && c <= 0x2F) {
            // An intermediate byte: libvterm stays in the escape (and still takes "["),
            // however many come; past a few they are not kept.
            if (sequence_.size() > 4)
                sequence_.pop_back();
        } else {
            out += sequence_;
            scan_ = Scan::text;
        }
        break;
    case Scan::control:
        sequence_ += char(c);
        if (c >= 0x40 && c <= 0x7E) {
            // Parameters only, then "b": a repeat. Anything else passes on whole.
            const bool repeat =
                c == 'b' && std::all_of(sequence_.begin() + parameters_, sequence_.end() - 1,
                                        [](char p) { return p >= 0x30 && p <= 0x3F; });
            if (!repeat)
                out += sequence_;
            scan_ = Scan::text;
        } else if (!sane(std::string_view(sequence_).substr(parameters_))) {
            sequence_.clear();
            scan_ = Scan::discard;
        }
        break;
    case Scan::discard:
        if (c >= 0x40 && c <= 0x7E)
            scan_ = Scan::text;
        break;
    case Scan::overlongString:
        break;
    }
}

} // namespace tolvan
