#pragma once
// One display row of a pane's conversation: a message, a tool group, a note, a task or peer
// message, a timeline event, the attachments of a message, or a time marker. Rows are what the
// conversation view draws; the conversation log builds them from transcript entries.

#include "agentkit/JSON.hpp"
#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordEvent.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/ToolSummary.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

namespace ConversationRows {
struct User {
    std::string text;
    std::optional<Date> date;
    bool operator==(const User&) const = default;
};
struct Assistant {
    std::string text;
    std::optional<Date> date;
    bool operator==(const Assistant&) const = default;
};
struct Tool {
    ToolGroup group;
    bool operator==(const Tool&) const = default;
};
struct System {
    std::string text;
    bool operator==(const System&) const = default;
};
struct Task {
    TaskNotice notice;
    std::optional<Date> date;
    bool operator==(const Task&) const = default;
};
struct Peer {
    PeerMessage message;
    std::optional<Date> date;
    bool operator==(const Peer&) const = default;
};
struct Event {
    RecordEvent event;
    std::optional<Date> date;
    bool isError = false;
    /// The user's own text of the entry that carried the event.
    std::optional<std::string> text;
    bool operator==(const Event&) const = default;
};
struct Attachments {
    std::vector<MessageAttachment> attachments;
    bool operator==(const Attachments&) const = default;
};
struct Time {
    Date date;
    bool operator==(const Time&) const = default;
};
} // namespace ConversationRows

using ConversationRow =
    std::variant<ConversationRows::User, ConversationRows::Assistant, ConversationRows::Tool,
                 ConversationRows::System, ConversationRows::Task, ConversationRows::Peer,
                 ConversationRows::Event, ConversationRows::Attachments, ConversationRows::Time>;

/// The date of a message, task, peer or event row; tool, system, attachments and time rows have
/// none.
std::optional<Date> rowDate(const ConversationRow& row);

} // namespace tolvan
