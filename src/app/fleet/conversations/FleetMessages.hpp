#pragma once
// The values the message road works on besides the drafts (DraftStore.hpp): a message shown in a
// conversation before the agent's transcript records it, what the fleet needs to know of a pane's
// conversation to tell when it has recorded one, and the key of a question's draft answer.

#include "agentkit/RecordEvent.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/drafts/DraftStore.hpp"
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

} // namespace tolvan
