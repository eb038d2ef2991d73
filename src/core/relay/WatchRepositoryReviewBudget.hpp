#pragma once
// Keeps review pages inside one relay message: long diff lines are split into numbered chunks,
// and a page takes as many chunks as fit, saying where the next page starts. Sizes are measured
// by encoding a whole relay reply that carries only the page.

#include "core/relay/WatchRepositoryReview.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvan {

struct WatchRepositoryReviewBudget {
    static constexpr std::int64_t messageByteLimit = 60000;
    static constexpr std::int64_t pageByteBudget = 36000;
    static constexpr std::int64_t lineChunkByteLimit = 12000;

    /// The relay JSON size of a reply carrying only the page; the largest integer when it cannot
    /// be encoded.
    static std::int64_t encodedReplyBytes(const WatchRepositoryReviewPage& page);
    /// The line whole when it fits, else its text cut at scalar boundaries into chunks of at most
    /// 12000 bytes whose one-line pages fit (a single scalar always goes). None when even the
    /// whole line with an empty text does not fit.
    static std::vector<WatchRepositoryReviewLine>
    chunks(std::int64_t id, std::optional<std::int64_t> oldLine,
           std::optional<std::int64_t> newLine, const std::string& kind, const std::string& text,
           const std::string& snapshotID, const std::string& fileID);
    /// As many chunks of the groups (group i is logical line offset + i) as fit, from
    /// `chunkOffset` of the first group. The first line is always taken, even when it alone is
    /// over the budget: it is sent as one oversized page rather than never.
    static WatchRepositoryReviewPage
    fittingPage(const std::string& snapshotID, const std::string& fileID,
                const std::vector<std::vector<WatchRepositoryReviewLine>>& lineChunks,
                std::optional<std::int64_t> upstreamNextOffset, std::int64_t offset,
                std::int64_t chunkOffset);
};

} // namespace tolvan
