#pragma once
// The shared allowance of text layout per display frame: work that lays out much text (building
// an overview pane card, tearing one down) asks for a grant and runs only in frames that have
// room, so a burst of such work spreads over frames instead of stalling one.
//
// Threads: the main thread only; grants run there.

#include "app/fleet/MainQueue.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace tolvan {

class TextLayoutBudget {
public:
    /// A whole frame's allowance: a caller asking for it gets a frame to itself.
    static constexpr std::size_t frameCharacters = 150;

    virtual ~TextLayoutBudget() = default;
    /// Runs `granted` on the main thread once a frame has room for `characters`; callers are
    /// served in the order they asked.
    virtual void take(std::size_t characters, std::function<void()> granted) = 0;
    /// Whether nobody waits for a grant.
    virtual bool idle() const = 0;
};

/// The budget until the Markdown renderer measures its frames: one grant per frame tick of the
/// main queue, whatever the size asked, which is what a caller asking for a whole frame gets from
/// the real budget when no other text is laid out.
class FrameTextBudget : public TextLayoutBudget,
                        public std::enable_shared_from_this<FrameTextBudget> {
public:
    static constexpr double frameSeconds = 1.0 / 60;

    explicit FrameTextBudget(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}
    void take(std::size_t characters, std::function<void()> granted) override;
    bool idle() const override { return waiting_.empty(); }

private:
    struct Waiter {
        std::size_t characters;
        std::function<void()> granted;
    };
    void schedule();
    void tick();

    std::shared_ptr<MainQueue> main_;
    std::deque<Waiter> waiting_;
    bool ticking_ = false;
};

} // namespace tolvan
