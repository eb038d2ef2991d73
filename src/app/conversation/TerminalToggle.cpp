/*
 * The face names the view a press would bring, not the one showing.
 */
#include "app/conversation/TerminalToggle.hpp"

namespace tolvan {

TerminalToggle TerminalToggle::of(bool terminalShown) {
    if (terminalShown)
        return {"text.bubble", "Show the conversation"};
    return {"terminal", "Show the terminal"};
}

} // namespace tolvan
