#pragma once
// The notice an agent puts into its conversation when a background task (a shell command, a
// sub-agent, a monitor) ends: a user message holding a <task-notification> block of fields.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

struct TaskNotice {
    enum class Kind { command, agent, monitor, other };

    Kind kind = Kind::other;
    std::string title;
    std::string summary;
    std::optional<std::string> status;
    std::optional<std::int64_t> exitCode;
    std::optional<std::string> event;
    std::optional<std::string> result;
    std::optional<std::string> taskID;
    std::optional<std::string> outputFile;

    bool operator==(const TaskNotice&) const = default;

    /// True when the exit code is present and not 0, else when a status other than
    /// "completed" is present.
    bool isFailure() const;

    /// The notice held by a user text, or nothing when the text is not a task notification.
    static std::optional<TaskNotice> parse(std::string_view text);
    /// The notice of a text the agent marked as a task notification by other means than the
    /// <task-notification> block: the block's fields when it holds them without the block, else
    /// its first line as the summary. Nothing when the text is blank.
    static std::optional<TaskNotice> parseMarked(std::string_view text);

    JSON encode() const;
    /// Throws JSONError when "kind", "title" or "summary" is missing, a member is ill-typed, or
    /// the kind is not one of command, agent, monitor, other.
    static TaskNotice decode(const JSON& json);
};

} // namespace tolvan
