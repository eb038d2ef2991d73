#pragma once
// Inline data of tool results (an image a tool produced, a PDF) does not travel inside
// transcripts: each data part is stored once as an artifact of this machine and replaced by a
// reference clients fetch through the artifact channel. A bounded cache keyed by the bytes
// spares the digest and the store check when the same transcript is handed out again.

#include "agentkit/tools/ToolResult.hpp"
#include "core/records/AttachmentTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tolvan {

class ToolResultMaterializer {
public:
    static constexpr std::size_t countLimit = 128;
    static constexpr std::int64_t costLimit = 33554432;

    ToolResultMaterializer() = default;
    ToolResultMaterializer(const ToolResultMaterializer&) = delete;
    ToolResultMaterializer& operator=(const ToolResultMaterializer&) = delete;

    /// The result with every data part replaced by an artifact reference of `machine` (or, when
    /// it cannot be stored, a placeholder "… unavailable" part). Never throws.
    ToolResult materialize(const ToolResult& result, const std::string& machine);

    /// The artifact extension of a MIME type ("png" for "image/png", "bin" for unknown ones).
    static std::string extension(const std::optional<std::string>& mimeType);

private:
    ToolResultPart materializePart(const ToolResultPart& part, const std::string& machine);
    std::optional<StagedAttachmentReference> cached(const std::string& data);
    void remember(const std::string& data, StagedAttachmentReference reference);

    struct Entry {
        StagedAttachmentReference reference;
        std::list<std::string>::iterator age;
    };
    std::mutex lock_;
    std::list<std::string> ages_;                  // guarded by lock_; oldest first
    std::unordered_map<std::string, Entry> cache_; // guarded by lock_
    std::int64_t cost_ = 0;                        // guarded by lock_
};

} // namespace tolvan
