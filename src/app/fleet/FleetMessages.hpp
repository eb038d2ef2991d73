#pragma once
// The values the message road works on besides the drafts (DraftStore.hpp): a message shown in a
// conversation before the agent's transcript records it, what the fleet needs to know of a pane's
// conversation to tell when it has recorded one, a message on its way to an agent, what the
// composer's message road and prompt mirror keep between their calls, and the key of a question's
// draft answer.

#include "agentkit/RecordEvent.hpp"
#include "app/fleet/DraftStore.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "core/commands/Command.hpp"
#include "core/panex/AgentKind.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// What a daemon is told a file is called: the last component of `name` without control
/// characters or leading dots, at most 200 bytes; "attachment" when nothing is left.
std::string safeAttachmentName(std::string_view name);
/// The file type the bytes show (png, jpg, gif, webp, bmp, tiff, heic, pdf, zip); else the
/// extension of `name` when it is a short run of letters and digits; else "bin".
std::string sniffAttachmentType(std::string_view bytes, std::string_view name);
/// Whether a file type is a picture ("png", "jpg", "jpeg", "gif", "webp", "heic", "heif",
/// "tiff", "bmp", in any case).
bool isPictureType(std::string_view type);

/// A message shown in a pane's conversation before the agent's transcript records it.
struct PendingMessage {
    std::string id;
    std::string text;
    std::vector<MessageAttachment> attachments;
    std::optional<std::string> submittingAgentName;
    long arrivesAt = 1;
    long epoch = 0;
    std::optional<CommandReply::Status> status;

    bool operator==(const PendingMessage&) const = default;
    /// True while the daemon holds the message for the end of the agent's turn.
    bool isQueued() const { return status == CommandReply::Status::held; }
};

/// What the fleet reads of a pane's conversation log: its epoch (a new conversation in the pane
/// starts a new one), how many user messages it holds, and their texts.
struct ConversationMark {
    long epoch = 0;
    long userCount = 0;
    std::vector<std::string> userTexts;

    bool operator==(const ConversationMark&) const = default;
};

/// Where a message must go: the machine state it was written for, the agent's conversation and
/// its kind.
struct MessageSendTarget {
    std::string machineInstanceID;
    std::optional<std::string> sessionID;
    AgentKind kind = AgentKind::other;

    bool operator==(const MessageSendTarget&) const = default;
};

/// One message on its way to an agent.
struct UploadingMessageSend {
    std::string id;
    Draft draft;
    std::string text;
    std::string shown;
    SendMode mode = SendMode::afterTurn;
    std::optional<MessageSendTarget> target;
    std::optional<std::string> editorLease;
};

/// What a question's draft answer is kept under: the pane, the machine state and agent
/// conversation it was asked in, and the question itself.
struct QuestionDraftKey {
    AgentRef ref;
    std::optional<std::string> machineInstanceID;
    std::optional<std::string> sessionID;
    std::string identity;
    bool operator==(const QuestionDraftKey&) const = default;
    auto operator<=>(const QuestionDraftKey&) const = default;
};

/// The composer's messages on their way, one pane's messages after another; only the composer's
/// message road reads and writes them.
struct MessageSendState {
    /// The uploaded files of a message, or the text of the failure.
    struct UploadResult {
        std::vector<CommandImage> images;
        std::optional<std::string> error;
    };
    /// The message of each pane whose files are uploading, and the ones waiting behind it.
    std::map<AgentRef, UploadingMessageSend> uploading;
    std::map<AgentRef, std::vector<UploadingMessageSend>> queued;
    /// Held messages already asked to go now.
    std::set<std::string> sentNow;
    /// Replaces the upload through the machine's daemon (for tests and other hosts); `done` runs
    /// on the main thread.
    std::function<void(const std::vector<Attachment>&, const AgentRef&, const std::string& id,
                       std::function<void(UploadResult)> done)>
        attachmentUploader;
};

/// The prompt mirror's loop and the exact editors it must leave alone; only the composer's prompt
/// controller reads and writes them.
struct PromptMirrorState {
    bool running = false;
    /// Raised at each start and stop: a pass of an older generation ends.
    long generation = 0;
    /// The pause between passes, in seconds.
    double pause = 0.3;
    /// Panes whose finishing edit is in flight.
    std::set<AgentRef> finishingExactEditors;
};

} // namespace tolvan
