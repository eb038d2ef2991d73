#pragma once
// Timeline events of an agent's record (a scheduled run, a goal, a compaction, a shell command
// the user ran ...) and the attachments of messages. Tag, symbol and line are defined here so
// that every client shows the same words.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// One event shown on a conversation's timeline.
struct RecordEvent {
    enum class Kind {
        scheduledRun,
        goal,
        pullRequest,
        artifact,
        compacted,
        warning,
        subagentStarted,
        command,
        commandOutput,
        shell,
        shellOutput,
        answer,
        questionAsked,
        proposedPlan,
        memory,
        other
    };

    Kind kind = Kind::other;
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::string> url;
    std::optional<std::string> status;
    std::optional<std::vector<Question>> questions;
    std::optional<std::string> questionInstanceID;

    RecordEvent() = default;
    /// The memberwise constructor; an empty `detail` is stored as absent.
    RecordEvent(Kind kind, std::string title, std::optional<std::string> detail = std::nullopt,
                std::optional<std::string> url = std::nullopt,
                std::optional<std::string> status = std::nullopt,
                std::optional<std::vector<Question>> questions = std::nullopt,
                std::optional<std::string> questionInstanceID = std::nullopt);

    bool operator==(const RecordEvent&) const = default;

    /// The kind's raw text ("scheduledRun", ...).
    static std::string_view kindText(Kind kind);
    /// The kind named by a text; `other` for a text that names none.
    static Kind kindFromText(std::string_view text);

    std::string_view tag() const;
    std::string_view symbol() const;
    /// True for the user's own doings: command, shell and answer.
    bool isYours() const;
    /// The event as one line of text; a transcript entry made from the event carries it.
    std::string line() const;
    /// "met" for the statuses met, complete and completed; the status otherwise.
    std::optional<std::string> statusWords() const;
    /// UTF-8 bytes of the question material (texts, ids, headers, option labels and details,
    /// the question instance); what the transcript's byte budget counts for the event.
    std::size_t questionBytes() const;

    JSON encode() const;
    /// Throws JSONError when "kind" or "title" is missing or a member is ill-typed.
    static RecordEvent decode(const JSON& json);
};

/// One image, text or file attached to a message.
struct MessageAttachment {
    enum class Kind { image, text, file };

    Kind kind = Kind::file;
    std::string label;
    std::optional<std::string> text;
    std::optional<std::string> path;
    std::optional<std::string> artifactID;
    std::optional<std::string> machine;
    std::optional<std::string> type;

    bool operator==(const MessageAttachment&) const = default;

    JSON encode() const;
    /// Throws JSONError when "kind" or "label" is missing or a member is ill-typed; an unknown
    /// kind text reads as `file`.
    static MessageAttachment decode(const JSON& json);
};

/// The text with every terminal control sequence ESC [ params intermediates final removed.
std::string stripTerminalCodes(std::string_view text);

/// The text between the first opening tag `<name ...>` and the first `</name` after it,
/// untrimmed; nothing when either is missing.
std::optional<std::string> tagged(std::string_view name, std::string_view text);

} // namespace tolvan
