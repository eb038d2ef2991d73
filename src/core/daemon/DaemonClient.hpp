#pragma once
// The client side of a tolvand's socket: one-shot calls (each on a channel of its own, with a
// deadline fixed before the channel is opened) and a subscription that receives the daemon's
// pushed events.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/records/AttachmentTypes.hpp"

#include <cstdint>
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

class DaemonClient {
public:
    explicit DaemonClient(std::string socketPath);
    explicit DaemonClient(std::shared_ptr<const LineChannelOpener> opener);

    std::string socketPath() const { return opener_->label(); }

    /// One request; its result, or the daemon's error as PanexError, or SocketError (a failure
    /// after the deadline is always "request timed out").
    JSON call(const std::string& method, const JSON::Object& params, double timeout);
    MachineSnapshot snapshot();
    AnswerOutcome answer(const AnswerRequest& request);
    /// Subscribes with this device's presence (when given); waits up to `timeout` for the grant.
    std::unique_ptr<DaemonSubscription> subscribe(const std::optional<JSON>& device,
                                                  double timeout = 15);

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

private:
    std::shared_ptr<const LineChannelOpener> opener_;
    std::mutex lock_;
    std::int64_t counter_ = 0; // lock_
};

} // namespace tolvan
