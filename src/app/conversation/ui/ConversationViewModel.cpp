#include "app/conversation/ui/ConversationViewModel.hpp"

namespace tolvan {

ConversationViewModel::ConversationViewModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet) {}

void ConversationViewModel::setMachine(const QString& machine) {
    if (machine == machine_)
        return;
    machine_ = machine;
    emit paneChanged();
}

void ConversationViewModel::setPane(const QString& pane) {
    if (pane == pane_)
        return;
    pane_ = pane;
    emit paneChanged();
}

} // namespace tolvan
