#pragma once
// The mouse reporting a pane's program asked for, and what becomes of the mouse reports a client
// types into the pane. A client that shows a pane's terminal turns every click into a report (it
// cannot know what the program wants); a multiplexer passes a report on only to a program that
// turned reporting on, in the form and with the events it asked for, and keeps every other click
// for itself: a shell at its prompt never reads a report as typed text.
//
// Threads: one per pane, used under whatever guards the pane's screen.

#include <string>
#include <string_view>

namespace panexsim {

class MouseModes {
public:
    /// Which mouse events the program asked to be told of (xterm's private modes 9, 1000, 1002
    /// and 1003; the last one set wins, and resetting any of them ends reporting).
    enum class Tracking { off, presses, clicks, drags, motion };

    /// Follows the program's output: its DECSET and DECRST of the mouse modes, and a full reset.
    /// Control sequences must arrive whole (the screen's input filter holds a cut one back).
    void observe(std::string_view output);
    Tracking tracking() const { return tracking_; }
    /// Whether reports go out in SGR form (mode 1006) rather than xterm's original bytes.
    bool sgr() const { return sgr_; }

    /// The typed bytes with each SGR mouse report (ESC [ < b ; col ; row M or m) passed on in the
    /// program's form when it asked for such an event, and left out otherwise. Everything else
    /// passes unchanged and in order.
    std::string route(std::string_view typed) const;

private:
    Tracking tracking_ = Tracking::off;
    bool sgr_ = false;

    void setMode(int mode, bool on);
    /// The report in the program's form; empty when the program asked for no such event.
    std::string report(int button, int col, int row, bool pressed) const;
};

} // namespace panexsim
