#include "app/fleet/conversations/TextLayoutBudget.hpp"

#include "app/fleet/diagnostics/MainThreadMeter.hpp"

namespace tolvan {

void FrameTextBudget::take(std::size_t characters, std::function<void()> granted) {
    waiting_.push_back({characters, std::move(granted)});
    schedule();
}

void FrameTextBudget::schedule() {
    if (ticking_ || waiting_.empty())
        return;
    ticking_ = true;
    main_->postAfter(frameSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->tick();
    });
}

void FrameTextBudget::tick() {
    ticking_ = false;
    if (waiting_.empty())
        return;
    Waiter next = std::move(waiting_.front());
    waiting_.pop_front();
    MainThreadMeter::shared().budgetGrant(next.characters);
    // The next frame is booked before the grant runs, so a waiter that asks again from its grant
    // waits behind those already queued.
    schedule();
    next.granted();
}

} // namespace tolvan
