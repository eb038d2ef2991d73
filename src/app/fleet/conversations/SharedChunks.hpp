#pragma once
// A list with value semantics whose copies share fixed-size chunks of elements. A pane's log is
// copied several times on every word of a streaming reply (merged into a copy, kept as the
// published one, stored in the cache), and a long conversation has tens of thousands of rows: a
// plain vector of them makes each copy cost the whole conversation. Here a copy copies one
// pointer a chunk, and a change copies the one chunk it touches while another list shares it.
// Elements come at the end and go at either end.
//
// A plain value: one thread at a time per list; copies may live on other threads (a chunk is
// copied before it is changed whenever a copy shares it).

#include "platform/IndexIterator.hpp"
#include "platform/SoleOwner.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace tolvan {

template <typename T> class SharedChunks {
public:
    using value_type = T;
    using size_type = std::size_t;

    /// A random-access iterator over the elements (read only; change them with mutableAt).
    using const_iterator = IndexIterator<SharedChunks, T>;
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t index) const {
        const std::size_t at = front_ + index;
        return chunks_[at / chunkSize]->items[at % chunkSize];
    }
    /// The element at `index` for changing; copies its chunk first when another list shares it.
    /// (No writable operator[]: every read of a list that is not const would copy chunks.)
    T& mutableAt(std::size_t index) {
        const std::size_t at = front_ + index;
        return writable(at / chunkSize).items[at % chunkSize];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void push_back(T value) {
        const std::size_t at = front_ + size_;
        if (at / chunkSize == chunks_.size())
            chunks_.push_back(std::make_shared<Chunk>());
        Chunk& last = writable(at / chunkSize);
        // A chunk's own elements end where the list does: one trimmed by truncate is refilled.
        last.items.resize(at % chunkSize);
        last.items.push_back(std::move(value));
        ++size_;
    }
    /// Removes the first `count` elements (all of them when count >= size()).
    void eraseFront(std::size_t count) {
        if (count >= size_) {
            clear();
            return;
        }
        front_ += count;
        size_ -= count;
        const std::size_t whole = front_ / chunkSize;
        chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(whole));
        front_ -= whole * chunkSize;
        // What went from the first chunk is let go of now, not when the chunk goes.
        if (front_ > 0) {
            Chunk& first = writable(0);
            std::fill(first.items.begin(),
                      first.items.begin() + static_cast<std::ptrdiff_t>(front_), T{});
        }
    }
    /// Keeps the first `count` elements.
    void truncate(std::size_t count) {
        if (count >= size_)
            return;
        if (count == 0) {
            clear();
            return;
        }
        const std::size_t end = front_ + count;
        const std::size_t kept = (end + chunkSize - 1) / chunkSize;
        chunks_.resize(kept);
        writable(kept - 1).items.resize(end - (kept - 1) * chunkSize);
        size_ = count;
    }
    void clear() {
        chunks_.clear();
        front_ = 0;
        size_ = 0;
    }

    bool operator==(const SharedChunks& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    static constexpr std::size_t chunkSize = 64;

    struct Chunk {
        std::vector<T> items;
    };

    Chunk& writable(std::size_t chunkIndex) {
        std::shared_ptr<Chunk>& chunk = chunks_[chunkIndex];
        if (!soleOwner(chunk))
            chunk = std::make_shared<Chunk>(*chunk);
        return *chunk;
    }

    std::vector<std::shared_ptr<Chunk>> chunks_; // all full but the last, the first from front_
    std::size_t front_ = 0;                      // elements of chunks_[0] already erased
    std::size_t size_ = 0;
};

} // namespace tolvan
