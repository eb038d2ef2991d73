#pragma once
// One byte range of an agent's artifact fetched through the relay, and the checks a request and
// its chunk pass before they are served or used.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <string>

namespace tolvan {

struct WatchArtifactTransfer {
    /// The most bytes one request may ask for.
    static constexpr std::int64_t chunkBytes = 32768;
    /// The largest artifact a chunk may report.
    static constexpr std::int64_t maxArtifactBytes = 104857600;
};

struct WatchArtifactRequest {
    std::string machine;
    std::string artifactID;
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool operator==(const WatchArtifactRequest&) const = default;

    /// Throws AttachmentTransferError(invalidTransfer "invalid Watch artifact request") unless
    /// the machine is named, the id is 64 lower-case hexadecimal digits, the offset is not
    /// negative and the length is 1 to 32768.
    void validate() const;

    JSON encode() const;
    static WatchArtifactRequest decode(const JSON& json);
};

struct WatchArtifactChunk {
    std::string machine;
    std::string artifactID;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::string data;

    bool operator==(const WatchArtifactChunk&) const = default;

    /// Throws the request's error when it is not well formed, else AttachmentTransferError
    /// (invalidTransfer "invalid Watch artifact reply") unless the chunk answers it.
    void validate(const WatchArtifactRequest& request) const;

    /// "data" as Base64.
    JSON encode() const;
    static WatchArtifactChunk decode(const JSON& json);
};

} // namespace tolvan
