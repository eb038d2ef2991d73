/*
 * Turns a message's delivery status into the row's two flags; no status, or any other, leaves both
 * false.
 */
#include "app/conversation/QueuedMessageRow.hpp"

namespace tolvan {

QueuedMessageRow QueuedMessageRow::of(const std::optional<CommandReply::Status>& status) {
    if (status == CommandReply::Status::held)
        return {true, true};
    if (status == CommandReply::Status::queued)
        return {true, false};
    return {};
}

} // namespace tolvan
