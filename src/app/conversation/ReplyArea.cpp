#include "app/conversation/ReplyArea.hpp"

#include <algorithm>

namespace tolvan {

double ReplyArea::stripsMaxHeight(double available, double composerHeight) {
    return std::max(60.0, available - composerHeight - 48);
}

std::optional<std::string> ReplyArea::note(const std::optional<std::string>& messageError,
                                           const std::optional<AnswerNote>& lastAnswer,
                                           const AgentRef& pane,
                                           const std::optional<AttentionEntry>& current) {
    if (messageError)
        return messageError;
    if (lastAnswer && current && lastAnswer->ref == pane &&
        lastAnswer->fingerprint == current->item.fingerprint)
        return lastAnswer->text;
    return std::nullopt;
}

} // namespace tolvan
