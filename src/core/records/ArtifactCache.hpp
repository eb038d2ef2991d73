#pragma once
// A device's cache of artifacts fetched from other machines: verified against their digest when
// written and on every lookup, filed by machine and identifier, trimmed to 512 MiB (least
// recently used first) after each download.

#include "agentkit/JSON.hpp"
#include "core/records/AttachmentTypes.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::Attachments {

/// One download into the cache: pieces are hashed as they are written to a hidden temporary
/// file, which is installed under the artifact's name only when the whole content matches its
/// identifier. Destroying an unfinished writer removes its temporary file.
class CacheWriter {
public:
    /// Creates the cache folder and an empty temporary file (0600); throws std::system_error.
    CacheWriter(std::string machine, std::string artifactID, std::int64_t chunkBytes, Date now);
    ~CacheWriter();
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

    /// Appends the piece that starts at offset(); `total` is the artifact's size as the source
    /// reports it. Throws AttachmentTransferError when the transfer breaks a rule.
    void append(std::string_view piece, std::int64_t total);
    /// Verifies, installs, records and trims; returns the cached path.
    std::string finish();

    std::int64_t offset() const { return offset_; }
    std::optional<std::int64_t> total() const { return total_; }
    std::int64_t chunkBytes() const { return chunkBytes_; }
    const std::string& targetPath() const { return targetPath_; }
    const std::string& tempPath() const { return tempPath_; }

private:
    struct Hasher;
    std::string machine_;
    std::string artifactID_;
    std::int64_t chunkBytes_;
    Date now_;
    std::string tempPath_;
    std::string targetPath_;
    int fd_ = -1;
    std::int64_t offset_ = 0;
    std::optional<std::int64_t> total_;
    std::unique_ptr<Hasher> hasher_;
};

/// One piece from a source: its bytes and the artifact's total size.
struct FetchedPiece {
    std::string data;
    std::int64_t size = 0;
};
/// Fetches the piece at an offset of at most the given size; throws on failure.
using FetchPiece = std::function<FetchedPiece(std::int64_t offset, std::int64_t length)>;

/// Caches bytes held in memory; returns the cached path.
std::string cacheStore(const std::string& machine, const std::string& artifactID,
                       std::string_view data, Date now);
/// Downloads through `fetch` piece by piece; returns the cached path. With `cancelled`, a set
/// flag ends the download (before the writer, before and after each fetch, before finishing)
/// with std::system_error(ECANCELED).
std::string cacheStore(const std::string& machine, const std::string& artifactID,
                       std::int64_t chunkBytes, Date now, const FetchPiece& fetch,
                       const std::atomic<bool>* cancelled = nullptr);
/// The cached copy's path when it exists and still has its digest (it becomes the most recently
/// used); a damaged copy is removed with its record.
std::optional<std::string> cachePath(const std::string& machine, const std::string& artifactID);
/// The cached copy's bytes, or nothing.
std::optional<std::string> cacheData(const std::string& machine, const std::string& artifactID);
/// Removes the least recently used cached files until the rest fit in `limit` bytes.
void pruneCache(std::int64_t limit);

} // namespace tolvan::Attachments
