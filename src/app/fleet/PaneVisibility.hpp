#pragma once
// Whether a pane, or the overview holding its card, is on screen: conversations treat a pane that
// is not as off screen and stop following it. Shared by identity between a holder and its cards.
//
// Threads: the main thread only.

namespace tolvan {

class PaneVisibility {
public:
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool onScreen) { onScreen_ = onScreen; }

private:
    bool onScreen_ = false;
};

} // namespace tolvan
