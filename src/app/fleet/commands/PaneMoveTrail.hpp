#pragma once
// The panes this app lately moved through the multiplexer: a pane that goes to another space
// comes back under a new identifier there, while the agent in it goes on as it was (the same
// process, the same question on its screen). Whoever follows a pane across such a move (the
// notifications, which must not take the moved pane's question for a new wait) asks here.
//
// Threads: the main thread only (the command road's).

#include "core/commands/Command.hpp"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace tolvan {

class PaneMoveTrail {
public:
    /// The most moves remembered; older ones are forgotten first.
    static constexpr std::size_t kept = 64;

    /// The command `command` moves `pane` of `machine`; where to is not known before its reply.
    void sent(const std::string& command, const std::string& machine, const std::string& pane);
    /// The final reply of a command: a move's new identifier when the reply names it; a failed
    /// move is forgotten, as it moved nothing.
    void answered(const CommandReply& reply);
    /// Whether pane `from` of `machine` was moved to `to`: by a move whose reply named `to`, or
    /// by one still on its way (the machine's snapshot can show the pane in its new place before
    /// the reply comes).
    bool carried(const std::string& machine, const std::string& from, const std::string& to) const;

private:
    struct Move {
        std::string command;
        std::string machine;
        std::string from;
        std::optional<std::string> to;
        bool answered = false;
    };
    std::deque<Move> moves_;
};

} // namespace tolvan
