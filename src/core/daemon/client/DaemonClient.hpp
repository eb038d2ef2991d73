#pragma once
// The client side of a tolvand's socket: one-shot calls (each on a channel of its own, with a
// deadline fixed before the channel is opened) and a subscription that receives the daemon's
// pushed events.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/commands/Command.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "core/daemon/DeviceRoster.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/records/AttachmentTypes.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

/// What a subscription was granted and the events that follow.
class DaemonSubscription {
public:
    DaemonSubscription(std::shared_ptr<LineChannel> channel, JSON grant)
        : channel_(std::move(channel)), grant_(std::move(grant)) {}
    ~DaemonSubscription() { close(); }

    /// The capability grant of the "subscribe" reply.
    const JSON& grant() const { return grant_; }
    /// The next event or reply; nothing when the daemon ended the connection.
    std::optional<JSON> next();
    /// Sends one message on the subscription (id 0).
    void send(const std::string& method, const JSON::Object& params);
    void close() { channel_->close(); }

private:
    std::shared_ptr<LineChannel> channel_;
    JSON grant_;
};

/// The sending side of a subscription, with what the daemon said it can do. Messages go out
/// with id 0 and are not answered by id: a command's reply comes later as a "command" event.
/// A request written with an id above 1 is answered by id on the link (`onAnswer`).
///
/// Threads: any number of senders (each message is written whole under the write lock); close()
/// from any thread, any number of times. The capabilities are set by the subscription before
/// the link is handed out and only read afterwards.
class DaemonLink {
public:
    explicit DaemonLink(std::shared_ptr<LineChannel> channel) : channel_(std::move(channel)) {}
    ~DaemonLink() = default;
    DaemonLink(const DaemonLink&) = delete;
    DaemonLink& operator=(const DaemonLink&) = delete;

    void send(const Command& command);
    void send(const DevicePresence& presence);
    void watchConversation(const std::string& pane, const std::optional<ConversationHave>& have,
                           std::int64_t limit);
    void unwatchConversation(const std::string& pane);
    /// One value as one line; SocketError closed once the link is closed.
    void write(const JSON& value);
    void close();

    bool takesCommands() const { return takesCommands_; }
    bool takesDurableCommands() const { return takesDurableCommands_; }
    bool takesConversations() const { return takesConversations_; }
    bool takesAgentSwap() const { return takesAgentSwap_; }
    bool takesRecoverableAgentSwap() const { return takesRecoverableAgentSwap_; }
    bool takesFiles() const { return takesFiles_; }
    bool takesArtifacts() const { return takesArtifacts_; }
    bool takesExactPromptEditor() const { return takesExactPromptEditor_; }
    bool takesRepositoryReview() const { return takesRepositoryReview_; }
    /// The daemon's transfer limits as it sent them; null before the greeting.
    const JSON& fileLimits() const { return fileLimits_; }

    /// Takes the capabilities from the daemon's greeting; only the boolean true grants one.
    void granted(const JSON& grant);

private:
    std::shared_ptr<LineChannel> channel_;
    std::mutex lock_;
    std::mutex writeLock_;
    bool closed_ = false; // lock_
    bool takesCommands_ = false;
    bool takesDurableCommands_ = false;
    bool takesConversations_ = false;
    bool takesAgentSwap_ = false;
    bool takesRecoverableAgentSwap_ = false;
    bool takesFiles_ = false;
    bool takesArtifacts_ = false;
    bool takesExactPromptEditor_ = false;
    bool takesRepositoryReview_ = false;
    JSON fileLimits_;
};

/// What a subscription hands its caller, one line at a time on the reading thread.
struct DaemonSubscriptionHandlers {
    std::function<void(const std::shared_ptr<DaemonLink>&)> onOpen;
    std::function<void(const MachineSnapshot&)> onSnapshot;
    std::function<void(const CommandReply&)> onReply;
    std::function<void(const ConversationPush&)> onConversation;
    std::function<void(const std::vector<ConnectedDevice>&)> onDevices;
    /// The answer to a request the client sent on the link with an id of its own (above 1, the
    /// subscription's): the whole line, its "result" or "error" with that id.
    std::function<void(const JSON&)> onAnswer;
};

class PanexShellLink;
struct RepositoryReviewSnapshot;
struct RepositoryReviewPage;
struct RepositoryPRSummary;
enum class RepositoryReviewScope;

/// One frame of a pane's terminal as the daemon streams it.
struct TerminalFrame {
    bool full = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string bytes;

    bool operator==(const TerminalFrame&) const = default;

    /// The frame a record carries; nothing when its "bytes" are missing or not Base64.
    static std::optional<TerminalFrame> decode(const JSON& record);
};

/// An observed pane's frames; closing it (from any thread) stops the daemon's observer.
class TerminalStream {
public:
    explicit TerminalStream(std::shared_ptr<LineChannel> channel) : channel_(std::move(channel)) {}

    /// The next frame; nothing once the terminal has gone or the stream ended. The daemon's
    /// error throws PanexError.
    std::optional<TerminalFrame> next();
    void close() { channel_->close(); }

private:
    std::shared_ptr<LineChannel> channel_;
};

/// A local file held open for one upload. It is opened without following a link and without
/// waiting (a FIFO or a device named as an attachment would hold the uploading thread for good),
/// and checked on the open descriptor, so a file swapped between a look and the open cannot slip
/// through. Every read of the upload goes to this one descriptor.
class AttachmentFile {
public:
    /// Throws std::system_error when the path cannot be opened (a link among them), and
    /// AttachmentTransferError when what is open is not a regular file.
    explicit AttachmentFile(const std::string& path);
    ~AttachmentFile();
    AttachmentFile(const AttachmentFile&) = delete;
    AttachmentFile& operator=(const AttachmentFile&) = delete;

    int descriptor() const { return fd_; }
    /// The file's size when it was opened.
    std::int64_t size() const { return size_; }
    /// Its first bytes, at most `count` (fewer for a shorter file), for telling its type.
    std::string head(std::size_t count) const;

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

class DaemonClient {
public:
    /// How long a subscription's channel may stay silent before it counts as broken.
    static constexpr double subscriptionTimeout = 86400;

    explicit DaemonClient(std::string socketPath);
    explicit DaemonClient(std::shared_ptr<const LineChannelOpener> opener);

    std::string socketPath() const { return opener_->label(); }
    const std::shared_ptr<const LineChannelOpener>& opener() const { return opener_; }

    /// One request; its result, or the daemon's error as PanexError, or SocketError (a failure
    /// after the deadline is always "request timed out").
    JSON call(const std::string& method, const JSON::Object& params, double timeout);
    MachineSnapshot snapshot();
    AnswerOutcome answer(const AnswerRequest& request);
    /// Subscribes with this device's presence (when given); waits up to `timeout` for the grant.
    std::unique_ptr<DaemonSubscription> subscribe(const std::optional<JSON>& device,
                                                  double timeout = 15);
    /// Follows the daemon on the calling thread until the connection ends (returns) or breaks
    /// (throws); the link is closed either way. Lines whose member does not decode are skipped.
    void subscribe(const DaemonSubscriptionHandlers& handlers,
                   const std::optional<DevicePresence>& presence);
    /// Opens the multiplexer's client-shell endpoint through the daemon; the handshake must
    /// finish within `timeout` (positive and finite), the link then lasts until closed.
    std::unique_ptr<PanexShellLink> openPanexShell(double timeout);
    /// Follows a pane's terminal; the size is sent only when both columns and rows are given.
    std::unique_ptr<TerminalStream> observe(const std::string& pane, std::optional<int> cols,
                                            std::optional<int> rows);

    // File transfers, one call per chunk (DaemonClientTransfers.cpp). Each blocks the calling
    // thread for the whole transfer and throws the first failure: the call's, the daemon's
    // error reply, AttachmentTransferError, or PanexError "bad_artifact" for a reply that does
    // not fit the request.

    AttachmentUploadReceipt beginAttachment(const std::string& id, const std::string& name,
                                            const std::string& type, std::int64_t size,
                                            const std::optional<std::string>& destinationPane,
                                            const std::optional<std::string>& workingDirectory);
    AttachmentUploadReceipt appendAttachmentChunk(const std::string& id, std::int64_t offset,
                                                  std::string_view data);
    StagedAttachmentReference finalizeAttachment(const std::string& id);
    /// Uploads a regular file from where the daemon says it holds the upload up to the size
    /// the file had at the start, reading it chunk by chunk (`chunkBytes` kept to 1 ... 4 MiB).
    StagedAttachmentReference
    uploadAttachmentFile(const std::string& id, const std::string& path, const std::string& name,
                         const std::string& type, const std::optional<std::string>& destinationPane,
                         const std::optional<std::string>& workingDirectory,
                         std::int64_t chunkBytes);
    /// The same for a file already open (its type told from its own first bytes).
    StagedAttachmentReference
    uploadAttachmentFile(const std::string& id, const AttachmentFile& file, const std::string& name,
                         const std::string& type, const std::optional<std::string>& destinationPane,
                         const std::optional<std::string>& workingDirectory,
                         std::int64_t chunkBytes);
    /// The same for bytes in memory (`chunkBytes` at least 1).
    StagedAttachmentReference
    uploadAttachmentData(const std::string& id, std::string_view data, const std::string& name,
                         const std::string& type, const std::optional<std::string>& destinationPane,
                         const std::optional<std::string>& workingDirectory,
                         std::int64_t chunkBytes);
    /// One piece of an artifact (`length` kept to 1 ... 4 MiB) and the artifact's total size.
    struct ArtifactPiece {
        std::string data;
        std::int64_t size = 0;
    };
    ArtifactPiece artifactChunk(const std::string& id, std::int64_t offset, std::int64_t length);
    /// A whole artifact in memory.
    std::string artifactData(const std::string& id, std::int64_t chunkBytes);
    /// A whole artifact of `machine` downloaded into this device's artifact cache; its path.
    std::string cacheArtifact(const std::string& id, const std::string& machine,
                              std::int64_t chunkBytes);

    // Repository review (DaemonClientReview.cpp). Each is one call; the call's failures reach
    // the caller unchanged, and a result that does not decode throws JSONError.

    /// "review.snapshot" (30 s): the changes of the worktree the pane's agent works in.
    RepositoryReviewSnapshot repositoryReview(const std::string& pane, RepositoryReviewScope scope,
                                              const std::optional<std::string>& base);
    /// "review.file" (30 s): the page of a file's lines at `offset`, of the daemon's page size.
    RepositoryReviewPage repositoryReviewFile(const std::string& pane,
                                              const std::string& snapshotID,
                                              const std::string& fileID, std::int64_t offset);
    /// "review.pr" (15 s): the pull request of the snapshot's branch and its checks.
    RepositoryPRSummary repositoryReviewPR(const std::string& pane, const std::string& snapshotID,
                                           bool refresh);
    /// "review.receipt" (15 s): how the feedback command with that identifier ended; nothing
    /// when the daemon knows no such submission.
    std::optional<CommandReply> reviewFeedbackReceipt(const std::string& id);

private:
    std::shared_ptr<const LineChannelOpener> opener_;
    std::mutex lock_;
    std::int64_t counter_ = 0; // lock_
};

} // namespace tolvan
