/*
 * Cuts review lines into pieces and packs them into pages whose complete encoded reply is held to
 * a byte budget. One step turns a diff line into a group of records; the other fills a page from
 * such groups until the next record would exceed the budget, then notes where to resume. Both test
 * candidates by encoding a real reply around them, so JSON escaping and the ids are counted.
 */
#include "core/relay/WatchRepositoryReviewBudget.hpp"

#include "core/relay/RelayJSON.hpp"
#include "core/relay/WatchReply.hpp"

#include <algorithm>
#include <limits>

namespace tolvan {

namespace review_budget {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

// Measures with both next offsets at their largest value, so the digits of the real ones cannot
// push the page over later.
bool fits(const std::string& snapshotID, const std::string& fileID,
          std::vector<WatchRepositoryReviewLine> lines) {
    WatchRepositoryReviewPage page{snapshotID, fileID, std::move(lines), largest, largest};
    return WatchRepositoryReviewBudget::encodedReplyBytes(page) <=
           WatchRepositoryReviewBudget::pageByteBudget;
}

/// The byte length of the UTF-8 scalar starting at `i` (1 for a stray byte).
std::size_t scalarLength(const std::string& text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80    ? 1
                         : byte >= 0xF0 ? 4
                         : byte >= 0xE0 ? 3
                         : byte >= 0xC0 ? 2
                                        : 1;
    // Keeps a sequence cut short by the end of the text from reaching past it: a three-byte lead
    // that is the last byte counts as 1.
    return std::min(length, text.size() - i);
}

} // namespace review_budget

std::int64_t WatchRepositoryReviewBudget::encodedReplyBytes(const WatchRepositoryReviewPage& page) {
    WatchReply reply;
    reply.reviewPage = page;
    std::size_t size = relay::encodedSize(reply.encode());
    if (size > static_cast<std::size_t>(review_budget::largest))
        return review_budget::largest;
    return static_cast<std::int64_t>(size);
}

std::vector<WatchRepositoryReviewLine>
WatchRepositoryReviewBudget::chunks(std::int64_t id, std::optional<std::int64_t> oldLine,
                                    std::optional<std::int64_t> newLine, const std::string& kind,
                                    const std::string& text, const std::string& snapshotID,
                                    const std::string& fileID) {
    WatchRepositoryReviewLine whole{id,   std::nullopt, oldLine,      newLine,
                                    kind, text,         std::nullopt, std::nullopt};
    // Both tests are needed: JSON escaping can make a short text grow, a control character to six
    // bytes for example, and the ids take up budget too.
    if (static_cast<std::int64_t>(text.size()) <= lineChunkByteLimit &&
        review_budget::fits(snapshotID, fileID, {whole}))
        return {whole};
    if (text.empty())
        return {whole}; // nothing to cut: sent as it is, over the budget, rather than dropped

    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        // Scalar boundaries of the longest piece within the byte limit (at least one scalar).
        std::vector<std::size_t> ends;
        std::size_t end = start;
        while (end < text.size()) {
            std::size_t next = end + review_budget::scalarLength(text, end);
            // The first scalar is taken whatever its size, so ends is never empty and start always
            // advances.
            if (!ends.empty() && static_cast<std::int64_t>(next - start) > lineChunkByteLimit)
                break;
            ends.push_back(next);
            end = next;
        }
        std::size_t count = ends.size();
        // Halves the number of scalars until the piece fits, say 1000, 500, 250, which finds a
        // size that fits but not the largest. A single scalar is taken untested. The trial carries
        // the largest chunk count because the real one is not known until the cutting is done.
        while (count > 1) {
            WatchRepositoryReviewLine trial{id,
                                            id,
                                            oldLine,
                                            newLine,
                                            kind,
                                            text.substr(start, ends[count - 1] - start),
                                            static_cast<std::int64_t>(pieces.size()),
                                            review_budget::largest};
            if (review_budget::fits(snapshotID, fileID, {trial}))
                break;
            count /= 2;
        }
        pieces.push_back(text.substr(start, ends[count - 1] - start));
        start = ends[count - 1];
    }
    // Built only now, since each record carries the total n. Joined in order, the pieces give back
    // the text.
    std::vector<WatchRepositoryReviewLine> out;
    const auto n = static_cast<std::int64_t>(pieces.size());
    for (std::int64_t k = 0; k < n; ++k)
        out.push_back({id, id, oldLine, newLine, kind, pieces[static_cast<std::size_t>(k)], k, n});
    return out;
}

WatchRepositoryReviewPage WatchRepositoryReviewBudget::fittingPage(
    const std::string& snapshotID, const std::string& fileID,
    const std::vector<std::vector<WatchRepositoryReviewLine>>& lineChunks,
    std::optional<std::int64_t> upstreamNextOffset, std::int64_t offset, std::int64_t chunkOffset) {
    WatchRepositoryReviewPage page{snapshotID, fileID, {}, std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < lineChunks.size(); ++i) {
        const auto& group = lineChunks[i];
        std::size_t first = 0;
        // The chunk offset applies to the first group alone and is clamped to it: in a group of 3,
        // an offset of 5 starts at index 2 and a negative one at 0.
        if (i == 0 && !group.empty())
            first = static_cast<std::size_t>(
                std::min<std::int64_t>(std::max<std::int64_t>(chunkOffset, 0),
                                       static_cast<std::int64_t>(group.size()) - 1));
        for (std::size_t c = first; c < group.size(); ++c) {
            // The first record goes in unmeasured, so one that is too big on its own still moves
            // the paging forward.
            if (!page.lines.empty()) {
                auto candidate = page.lines;
                candidate.push_back(group[c]);
                if (!review_budget::fits(snapshotID, fileID, std::move(candidate))) {
                    // Points at the record that did not fit. With offset 40, stopping at group 3
                    // and chunk 1 gives 43 and 1, which resume there when passed back with groups
                    // starting at that line.
                    page.nextOffset = offset + static_cast<std::int64_t>(i);
                    page.nextChunkOffset = static_cast<std::int64_t>(c);
                    return page;
                }
            }
            page.lines.push_back(group[c]);
        }
    }
    // All records were taken, so the caller's next offset is passed on and the chunk offset stays
    // absent.
    page.nextOffset = upstreamNextOffset;
    return page;
}

} // namespace tolvan
