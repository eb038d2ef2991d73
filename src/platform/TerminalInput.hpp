#pragma once
// What a terminal emulator built on libvterm 0.1.4 may be given of a program's output. That
// version hangs, writes past its arrays or moves its cursor off the grid on some byte sequences
// any program can print, and draws broken UTF-8 differently depending on where its input was
// cut; every emulator here (the app's live terminal, the stand-in multiplexer's panes) feeds it
// only what this filter lets through.
//
// Threads: a filter belongs to one emulator and is used under whatever guards that emulator.

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvan {

/// The narrowest grid an emulator keeps: libvterm writes past its row when a wide character
/// lands on a grid one column wide, so a one-column pane is shown two columns wide.
inline constexpr int terminalMinCols = 2;

/// The most arguments libvterm holds for one control sequence; it writes past its arrays on a
/// sequence with more.
inline constexpr int terminalArgumentLimit = 16;

/// The bytes as UTF-8 text, each invalid or cut-short sequence replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);

/// Turns a program's output, fed in pieces cut anywhere, into text libvterm handles safely:
/// valid UTF-8 only (a character cut at the end of a piece waits for the next), without repeats
/// (CSI ... b), control sequences with more arguments or marks than libvterm holds, or C1
/// controls, and with each operating system command (OSC, a window title) given whole, as
/// libvterm drops one it is given in pieces (one that another sequence breaks off, which libvterm
/// leaves unused, is left out). Everything else passes through unchanged, in order.
class TerminalInputFilter {
public:
    /// The next piece of output; returns what of it (and of the pieces before) may be written
    /// to libvterm now. Never fails: anything unusable is replaced or left out.
    std::string feed(std::string_view bytes);

private:
    std::string carry_; // at most three bytes of a character cut at the end of a feed
    /// Where the sequence filter stands in the output: outside a sequence, after ESC, inside a
    /// control sequence whose bytes so far (`sequence_`) wait for its final byte, inside one
    /// that is being left out, or inside an operating system command too long to wait for.
    enum class Scan { text, escape, control, discard, overlongString } scan_ = Scan::text;
    std::string sequence_;
    std::size_t parameters_ = 0; // where the control sequence's parameters begin in sequence_
    /// An operating system command is open: its bytes so far (`held_`) wait for its end, unless
    /// it grows past stringLimit, which keeps the filter's memory bounded (it is then left out).
    bool string_ = false;
    bool stringEscape_ = false; // the open command saw ESC: the next character ends it
    std::string held_;
    static constexpr std::size_t stringLimit = 4096;

    /// The text without what libvterm 0.1.4 mishandles, kept across feeds: repeats (CSI … b),
    /// which loop forever on a character that takes no column (none yet, or a lone combining
    /// mark), control sequences with more arguments or marks than it can hold, and the C1
    /// controls; an operating system command still open at the end is held back.
    std::string withoutRepeats(std::string_view text);
    /// Scans text[i] (and the byte after it, for a C1 control), appending what passes to out.
    void scanByte(std::string_view text, std::size_t& i, std::string& out);
};

} // namespace tolvan
