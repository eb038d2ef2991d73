#pragma once
// Whether a pane, or the overview holding its card, is on screen: conversations treat a pane that
// is not as off screen and stop following it. Shared by identity between a holder and its cards.
//
// Threads: the main thread only.

#include <functional>

namespace tolvan {

class PaneVisibility {
public:
    bool onScreen() const { return onScreen_; }
    /// Stores the flag; `onChange` hears of it only when the value changed.
    void setOnScreen(bool onScreen) {
        if (onScreen == onScreen_)
            return;
        onScreen_ = onScreen;
        if (onChange)
            onChange(onScreen_);
    }
    /// Told the new flag after each change; empty by default.
    std::function<void(bool)> onChange;

private:
    bool onScreen_ = false;
};

} // namespace tolvan
