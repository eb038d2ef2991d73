#pragma once
// The gate a pane's conversation waits on before it grows (loads more rows): closed while the
// pane is neither pointed at nor focused on a resting overview, so panes far from the user's
// attention do not spend layout time. Shared by identity between the overview model and a card.
//
// Threads: the main thread only.

#include <functional>
#include <vector>

namespace tolvan {

class ConversationGrowthGate {
public:
    /// A closed gate with nobody waiting.
    ConversationGrowthGate() = default;
    ConversationGrowthGate(const ConversationGrowthGate&) = delete;
    ConversationGrowthGate& operator=(const ConversationGrowthGate&) = delete;

    bool isOpen() const { return open_; }
    /// Runs `resume` at once while the gate is open; otherwise when it next opens.
    void wait(std::function<void()> resume);
    /// How many conversations wait for the gate to open.
    std::size_t waiting() const { return waiting_.size(); }
    /// Stores the flag; opening resumes every waiter once (a waiter that waits again from its
    /// own resumption waits for the next opening). Setting the value it has does nothing.
    void set(bool open);

private:
    bool open_ = false;
    std::vector<std::function<void()>> waiting_;
};

} // namespace tolvan
