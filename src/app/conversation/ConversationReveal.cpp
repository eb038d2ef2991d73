#include "app/conversation/ConversationReveal.hpp"

#include "core/terminal/LiveReply.hpp"

#include <algorithm>

namespace tolvan {

bool ConversationReveal::start(const AgentRef& pane, bool loaded,
                               const std::optional<std::string>& newest) {
    if (!loaded)
        return false;
    if (!newest) {
        if (ref != pane) {
            ref = pane;
            text.clear();
            shown = 0;
        }
        return false;
    }
    const std::size_t n = newest->size();
    if (ref == pane)
        shown = StreamReveal::continues(text, *newest) ? std::min(n, shown) : 0;
    else
        shown = n;
    ref = pane;
    text = *newest;
    return shown < n;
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
    const std::size_t count =
        (text == rowText || StreamReveal::continues(text, rowText)) ? shown : 0;
    if (count >= rowText.size())
        return std::nullopt;
    return static_cast<double>(count) / static_cast<double>(rowText.size());
}

} // namespace tolvan
