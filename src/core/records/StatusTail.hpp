#pragma once
// Keeps one agent record's status line current cheaply enough to be asked on every refresh: a
// Claude Code record is read once from its last 512 KiB and afterwards only its appended bytes
// (behind a 4096-byte check window); a Grok summary is re-read only when its file changes; Codex
// and pi records go to the incremental reader their extension supplies.

#include "agentkit/JSON.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/StatusLine.hpp"
#include "core/records/RecordLocator.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

class StatusTail {
public:
    /// Reads a Codex or pi record's status incrementally (its extension's own tail); called
    /// under this tail's lock, which is taken before any lock of its own.
    using ForeignReader = std::function<std::optional<StatusLine>(const RecordLocator::Record&)>;

    explicit StatusTail(ForeignReader foreign = {});
    StatusTail(const StatusTail&) = delete;
    StatusTail& operator=(const StatusTail&) = delete;

    /// The record's status line, or nothing when it shows none (yet). Never fails: a missing
    /// file keeps what was held.
    std::optional<StatusLine> read(const RecordLocator::Record& record);
    /// When read() was last called (creation time before that).
    Date lastUsed() const;

private:
    std::optional<StatusLine> readClaude(const std::string& path);
    std::optional<StatusLine> readGrok(const std::string& directory);
    void fullOpenClaude(const std::string& path, const FileStat& stat);
    bool appendClaude(const std::string& path, const FileStat& stat);
    std::optional<StatusLine> heldIfAny() const;

    mutable std::mutex lock_;
    ForeignReader foreign_;
    std::optional<FileStat> stat_; // guarded by lock_
    std::uint64_t offset_ = 0;     // guarded by lock_
    std::string window_;           // guarded by lock_
    StatusLine held_;              // guarded by lock_
    Date lastUsed_;                // guarded by lock_
};

} // namespace tolvan
