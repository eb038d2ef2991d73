#pragma once
// A composer's message on its way to an agent: where it must go, and the messages of each pane
// still uploading their files or waiting behind one that is.

#include "app/fleet/conversations/FleetMessages.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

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
    /// Set once the user takes the message back while its files upload: the upload stops
    /// before its next file, and what it staged by then is never sent.
    std::shared_ptr<std::atomic<bool>> withdrawn = std::make_shared<std::atomic<bool>>(false);
};

/// The composer's messages on their way, one pane's messages after another: the composer's state
/// kept in the fleet (`MessagesController::sends`).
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

} // namespace tolvan
