#include "agentkit/EntryList.hpp"

#include "platform/SoleOwner.hpp"

namespace tolvan {

EntryList::Chunk::Chunk() : sizes(new std::atomic<std::int64_t>[chunkCapacity]) {
    entries.reserve(chunkCapacity);
    for (std::size_t i = 0; i < chunkCapacity; ++i)
        sizes[i].store(unknown, std::memory_order_relaxed);
}

EntryList::Chunk::Chunk(const Chunk& other)
    : entries(other.entries), sizes(new std::atomic<std::int64_t>[chunkCapacity]),
      total(other.total.load(std::memory_order_relaxed)) {
    entries.reserve(chunkCapacity);
    for (std::size_t i = 0; i < chunkCapacity; ++i)
        sizes[i].store(other.sizes[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::int64_t EntryList::Chunk::entrySize(std::size_t i) const {
    std::int64_t size = sizes[i].load(std::memory_order_relaxed);
    if (size == unknown) {
        size = entries[i]->retainedBytes();
        sizes[i].store(size, std::memory_order_relaxed);
    }
    return size;
}

std::int64_t EntryList::Chunk::totalSize() const {
    std::int64_t sum = total.load(std::memory_order_relaxed);
    if (sum == unknown) {
        sum = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            sum += entrySize(i);
        total.store(sum, std::memory_order_relaxed);
    }
    return sum;
}

void EntryList::Chunk::invalidate(std::size_t i) {
    sizes[i].store(unknown, std::memory_order_relaxed);
    total.store(unknown, std::memory_order_relaxed);
}

EntryList::EntryList(std::initializer_list<TranscriptEntry> entries) {
    for (const TranscriptEntry& e : entries)
        push_back(e);
}

EntryList::EntryList(const std::vector<TranscriptEntry>& entries) {
    for (const TranscriptEntry& e : entries)
        push_back(e);
}

const TranscriptEntry& EntryList::operator[](std::size_t index) const {
    std::size_t at = front_ + index;
    return *chunks_[at / chunkCapacity]->entries[at % chunkCapacity];
}

namespace {
// Makes `shared` the only owner of its object, copying the object when others share it.
template <typename T> T& own(std::shared_ptr<T>& shared) {
    if (!soleOwner(shared))
        shared = std::make_shared<T>(*shared);
    return *shared;
}
} // namespace

EntryList::Chunk& EntryList::writableChunk(std::size_t chunkIndex) {
    return own(chunks_[chunkIndex]);
}

TranscriptEntry& EntryList::mutableAt(std::size_t index) {
    std::size_t at = front_ + index;
    Chunk& chunk = writableChunk(at / chunkCapacity);
    chunk.invalidate(at % chunkCapacity);
    return own(chunk.entries[at % chunkCapacity]);
}

void EntryList::replace(std::size_t index, TranscriptEntry entry) {
    std::size_t at = front_ + index;
    Chunk& chunk = writableChunk(at / chunkCapacity);
    chunk.invalidate(at % chunkCapacity);
    chunk.entries[at % chunkCapacity] = std::make_shared<TranscriptEntry>(std::move(entry));
}

void EntryList::push_back(TranscriptEntry entry) {
    if (chunks_.empty() || chunks_.back()->entries.size() == chunkCapacity)
        chunks_.push_back(std::make_shared<Chunk>());
    Chunk& chunk = writableChunk(chunks_.size() - 1);
    chunk.entries.push_back(std::make_shared<TranscriptEntry>(std::move(entry)));
    chunk.invalidate(chunk.entries.size() - 1);
    ++size_;
}

void EntryList::eraseFront(std::size_t count) {
    if (count >= size_) {
        clear();
        return;
    }
    front_ += count;
    size_ -= count;
    std::size_t wholeChunks = front_ / chunkCapacity;
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(wholeChunks));
    front_ %= chunkCapacity;
    // The entries before the front are no longer listed: let go of them now, not when their
    // whole chunk goes, so that a list trimmed a few entries at a time holds what it lists. A
    // chunk that other lists share is copied first; theirs keep their entries.
    if (front_ > 0) {
        Chunk& first = writableChunk(0);
        for (std::size_t i = 0; i < front_; ++i)
            first.entries[i].reset();
    }
}

void EntryList::clear() {
    chunks_.clear();
    front_ = 0;
    size_ = 0;
}

std::size_t EntryList::frontExcess(std::size_t maxEntries, std::int64_t maxBytes) const {
    std::size_t drop = size_ > maxEntries ? size_ - maxEntries : 0;
    std::int64_t running = 0;
    // Walk from the newest chunk; a chunk that fits whole is added by its cached total.
    for (std::size_t c = chunks_.size(); c-- > 0;) {
        const Chunk& chunk = *chunks_[c];
        const std::size_t first = c == 0 ? front_ : 0;
        if (first == 0 && running + chunk.totalSize() <= maxBytes) {
            running += chunk.totalSize();
            continue;
        }
        for (std::size_t i = chunk.entries.size(); i-- > first;) {
            running += chunk.entrySize(i);
            const std::size_t index = c * chunkCapacity + i - front_;
            // The newest entry stays whatever its size: a reply longer than the budget (one
            // message written again and again as it grows) left the conversation with nothing.
            if (running > maxBytes)
                return std::max(drop, index + 1 < size_ ? index + 1 : index);
        }
    }
    return drop;
}

std::vector<TranscriptEntry> EntryList::toVector() const {
    return std::vector<TranscriptEntry>(begin(), end());
}

bool EntryList::operator==(const EntryList& other) const {
    if (size_ != other.size_)
        return false;
    if (front_ == other.front_ && chunks_ == other.chunks_)
        return true;
    for (std::size_t i = 0; i < size_; ++i) {
        const TranscriptEntry& mine = (*this)[i];
        const TranscriptEntry& theirs = other[i];
        if (&mine != &theirs && !(mine == theirs))
            return false; // shared entries are equal
    }
    return true;
}

} // namespace tolvan
