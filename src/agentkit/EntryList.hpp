#pragma once
// The entries of a transcript: a list with value semantics whose copies share storage. A record
// tail copies its parser state before every append and hands a transcript to every reader, so a
// plain vector would copy up to 2000 entries (16 MiB of text) several times per refresh. Here a
// copy shares fixed-size chunks of shared entries: a change copies the pointers of the chunk it
// touches and the one entry it changes, never the rest.

#include "agentkit/TranscriptEntry.hpp"
#include "platform/IndexIterator.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace tolvan {

class EntryList {
public:
    using value_type = TranscriptEntry;
    using size_type = std::size_t;

    /// A random-access iterator over the entries (read only; change entries with mutableAt).
    using const_iterator = IndexIterator<EntryList, TranscriptEntry>;
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    EntryList() = default;
    EntryList(std::initializer_list<TranscriptEntry> entries);
    EntryList(const std::vector<TranscriptEntry>& entries);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const TranscriptEntry& operator[](std::size_t index) const;
    const TranscriptEntry& front() const { return (*this)[0]; }
    const TranscriptEntry& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    /// The entry at `index` for changing; copies its chunk first when another list shares it.
    TranscriptEntry& mutableAt(std::size_t index);
    TranscriptEntry& mutableBack() { return mutableAt(size_ - 1); }
    /// Puts `entry` in place of the one at `index`. Unlike assigning through mutableAt, the entry
    /// replaced is not copied first when another list shares it: a message written again is
    /// not copied once more on its way out.
    void replace(std::size_t index, TranscriptEntry entry);
    void push_back(TranscriptEntry entry);
    /// Removes the first `count` entries (all of them when count >= size()).
    void eraseFront(std::size_t count);
    void clear();

    /// How many entries must go from the front so that at most `maxEntries` stay and the
    /// retained bytes (TranscriptEntry::retainedBytes) of those that stay, summed from the
    /// newest, never exceed `maxBytes` (the newest stays whatever its size). Sizes are cached
    /// per entry and per chunk, so the cost follows the chunks that stay, not the bytes they hold.
    std::size_t frontExcess(std::size_t maxEntries, std::int64_t maxBytes) const;

    std::vector<TranscriptEntry> toVector() const;
    bool operator==(const EntryList& other) const;

private:
    static constexpr std::size_t chunkCapacity = 32;
    static constexpr std::int64_t unknown = -1;

    struct Chunk {
        std::vector<std::shared_ptr<TranscriptEntry>> entries;
        // Retained bytes per entry and of the whole chunk; `unknown` until first asked. Atomic
        // because a chunk shared by copies on several threads may be measured by any of them.
        std::unique_ptr<std::atomic<std::int64_t>[]> sizes;
        mutable std::atomic<std::int64_t> total{unknown};

        Chunk();
        Chunk(const Chunk& other);
        std::int64_t entrySize(std::size_t i) const;
        std::int64_t totalSize() const;
        void invalidate(std::size_t i);
    };

    Chunk& writableChunk(std::size_t chunkIndex);

    std::vector<std::shared_ptr<Chunk>> chunks_; // all full except the last
    std::size_t front_ = 0;                      // entries of chunks_[0] already erased
    std::size_t size_ = 0;
};

} // namespace tolvan
