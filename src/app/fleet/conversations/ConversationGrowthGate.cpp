#include "app/fleet/conversations/ConversationGrowthGate.hpp"

namespace tolvan {

void ConversationGrowthGate::wait(std::function<void()> resume) {
    if (open_)
        resume();
    else
        waiting_.push_back(std::move(resume));
}

void ConversationGrowthGate::set(bool open) {
    if (open == open_)
        return;
    open_ = open;
    if (!open)
        return;
    // Taken whole before resuming: a waiter may wait again or close the gate.
    std::vector<std::function<void()>> resumed = std::move(waiting_);
    waiting_.clear();
    for (auto& resume : resumed)
        resume();
}

} // namespace tolvan
