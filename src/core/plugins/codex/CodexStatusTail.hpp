#pragma once
// A Codex agent's status line (model, effort, context use, the usage limit closest to running
// out) from its session record. The daemon asks on every refresh, so the tail reads the last
// 512 KiB of a record once and afterwards only the appended bytes, behind a 4096-byte window
// that proves the file was not rewritten; the whole file is read only when its tail names no
// model.

#include "agentkit/JSON.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/StatusLine.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace tolvan {

namespace CodexStatusReading {
/// The status the records show, the newest turn context and token count winning.
StatusLine parse(std::span<const JSON> records);
/// Applies one record to `status`, overwriting the fields the record sets.
void apply(StatusLine& status, const JSON& record);
} // namespace CodexStatusReading

class CodexStatusTail {
public:
    CodexStatusTail() = default;
    CodexStatusTail(const CodexStatusTail&) = delete;
    CodexStatusTail& operator=(const CodexStatusTail&) = delete;

    /// The status of the record at `path`, brought up to date; nothing while it shows no
    /// model, context use, limit or mode. A missing file keeps what was held.
    std::optional<StatusLine> read(const std::string& path);

private:
    std::optional<StatusLine> readCurrent(const std::string& path);
    void fullOpen(const std::string& path, const FileStat& stat);
    bool append(const std::string& path, const FileStat& stat);

    std::mutex lock_;
    std::optional<FileStat> stat_; // guarded by lock_
    std::uint64_t offset_ = 0;     // guarded by lock_
    std::string window_;           // guarded by lock_
    StatusLine held_;              // guarded by lock_
};

} // namespace tolvan
