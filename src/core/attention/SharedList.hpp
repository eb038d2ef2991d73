#pragma once
// A list whose elements are shared between its copies, and a map by key made of one. Copying a
// list copies one pointer. The elements are held in runs of a few dozen, each run shared as the
// elements are: the first change to a copy copies the list of runs and the run it changes (a
// pointer per run and per element of that run, not per element of the list), and an element is
// copied only when one list changes it while another still holds it. A machine's snapshot is
// made again on every status event, and nearly all of its agents, queue items, spaces, tabs,
// layouts and status lines are the ones the previous snapshot held: sharing them makes the new
// snapshot cost what changed, not the size of the fleet.
//
// It reads and writes like a vector. Writing through `edit(i)`, the writable `[]`, `front()`,
// `back()` or a writable iterator makes the element the list's own first; so does reading through
// them: code that only reads a list that is not const reads through a const reference to it
// (`std::as_const`), or it copies every element it shares.
//
// Threads: like a vector, one list is not changed and read at once; different lists sharing
// elements may be used on different threads (a shared element or run is never changed in place).

#include "platform/SoleOwner.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tolvan {

template <typename T> class SharedList {
    using Slot = std::shared_ptr<const T>;
    /// A run of consecutive elements; shared between lists as the elements are.
    using Chunk = std::vector<Slot>;
    /// The runs in order, beside the index of each run's first element. Runs are never empty.
    struct Body {
        std::vector<std::shared_ptr<Chunk>> chunks;
        std::vector<std::size_t> starts;
        std::size_t count = 0;
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using const_reference = const T&;

    /// Elements are kept in runs of this many (a run split in two when it grows to twice as
    /// many): changing one element of a list that shares its runs with another copies one run
    /// and the list of runs, a few dozen pointers for thousands of elements.
    static constexpr size_type runLength = 64;

    class iterator;
    /// Reads the elements in order; dereferences to the element, not its pointer.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;

        reference operator*() const { return *slot(); }
        pointer operator->() const { return slot().get(); }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            ++index_;
            if (++offset_ == (*body_->chunks[chunk_]).size()) {
                ++chunk_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        const_iterator& operator--() {
            --index_;
            if (offset_ == 0) {
                --chunk_;
                offset_ = (*body_->chunks[chunk_]).size() - 1;
            } else {
                --offset_;
            }
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator was = *this;
            --*this;
            return was;
        }
        const_iterator& operator+=(difference_type n) {
            return place(static_cast<size_type>(static_cast<difference_type>(index_) + n));
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }
        /// The slot under the iterator (its shared element).
        const std::shared_ptr<const T>& slot() const { return (*body_->chunks[chunk_])[offset_]; }

    private:
        friend class SharedList;
        friend class iterator;
        const_iterator(const Body* body, size_type index) : body_(body) { place(index); }
        /// Moves to element `index` (the end at the count).
        const_iterator& place(size_type index) {
            index_ = index;
            if (!body_)
                return *this;
            const auto& starts = body_->starts;
            if (chunk_ < starts.size() && index >= starts[chunk_] &&
                index - starts[chunk_] < body_->chunks[chunk_]->size()) {
                offset_ = index - starts[chunk_];
                return *this;
            }
            if (index >= body_->count) {
                chunk_ = starts.size();
                offset_ = 0;
                return *this;
            }
            chunk_ = runOf(*body_, index);
            offset_ = index - starts[chunk_];
            return *this;
        }

        const Body* body_ = nullptr;
        size_type chunk_ = 0;
        size_type offset_ = 0;
        size_type index_ = 0;
    };
    /// Writes the elements in order: each is made the list's own as it is dereferenced.
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() = default;
        operator const_iterator() const { return const_iterator(list_->body_.get(), index_); }

        reference operator*() const { return list_->edit(index_); }
        pointer operator->() const { return &list_->edit(index_); }
        reference operator[](difference_type n) const { return *(*this + n); }
        iterator& operator++() { return ++index_, *this; }
        iterator operator++(int) { return iterator(list_, index_++); }
        iterator& operator--() { return --index_, *this; }
        iterator operator--(int) { return iterator(list_, index_--); }
        iterator& operator+=(difference_type n) {
            index_ = static_cast<size_type>(static_cast<difference_type>(index_) + n);
            return *this;
        }
        iterator& operator-=(difference_type n) { return *this += -n; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const iterator& a, const iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        friend class SharedList;
        iterator(SharedList* list, size_type index) : list_(list), index_(index) {}
        SharedList* list_ = nullptr;
        size_type index_ = 0;
    };

    SharedList() = default;
    SharedList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SharedList(const std::vector<T>& values) { assign(values.begin(), values.end()); }
    SharedList(std::vector<T>&& values) {
        for (T& value : values)
            append(std::make_shared<T>(std::move(value)));
    }
    template <std::input_iterator Input> SharedList(Input first, Input last) {
        assign(first, last);
    }

    size_type size() const { return body_ ? body_->count : 0; }
    bool empty() const { return size() == 0; }
    /// Kept for the vector's interface; runs are made as elements come.
    void reserve(size_type) {}
    void clear() { body_.reset(); }

    const_iterator begin() const { return const_iterator(body_.get(), 0); }
    const_iterator end() const { return const_iterator(body_.get(), size()); }
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    std::reverse_iterator<const_iterator> rbegin() const {
        return std::reverse_iterator<const_iterator>(end());
    }
    std::reverse_iterator<const_iterator> rend() const {
        return std::reverse_iterator<const_iterator>(begin());
    }
    std::reverse_iterator<iterator> rbegin() { return std::reverse_iterator<iterator>(end()); }
    std::reverse_iterator<iterator> rend() { return std::reverse_iterator<iterator>(begin()); }
    const T& operator[](size_type i) const { return *shared(i); }
    const T& at(size_type i) const {
        if (i >= size())
            throw std::out_of_range("SharedList::at");
        return *shared(i);
    }
    const T& front() const { return *shared(0); }
    const T& back() const { return *shared(size() - 1); }
    T& operator[](size_type i) { return edit(i); }
    T& front() { return edit(0); }
    T& back() { return edit(size() - 1); }
    /// Drops elements from the end, or adds default-made ones.
    void resize(size_type count) {
        while (size() > count)
            pop_back();
        while (size() < count)
            append(std::make_shared<T>());
    }

    /// The element at `i` as a shared pointer, for another list to hold without copying it.
    const std::shared_ptr<const T>& shared(size_type i) const {
        const size_type run = runOf(*body_, i);
        return (*body_->chunks[run])[i - body_->starts[run]];
    }
    /// The element at `i`, made this list's own first (copied when another list shares it).
    T& edit(size_type i) { return own(slotAt(i)); }
    /// The element at `position`, made this list's own (see `edit(i)`).
    T& edit(const_iterator position) { return edit(position.index_); }
    /// Replaces the element at `i`.
    void set(size_type i, std::shared_ptr<const T> value) { slotAt(i) = std::move(value); }
    void set(size_type i, T value) { slotAt(i) = std::make_shared<T>(std::move(value)); }

    void push_back(const T& value) { append(std::make_shared<T>(value)); }
    void push_back(T&& value) { append(std::make_shared<T>(std::move(value))); }
    /// Adds an element another list holds, sharing it (made as a T, never as a const T).
    void push_back(std::shared_ptr<const T> value) { append(std::move(value)); }
    template <typename... Args> T& emplace_back(Args&&... args) {
        append(std::make_shared<T>(std::forward<Args>(args)...));
        return edit(size() - 1);
    }
    /// Inserts before `position`, a position read from this list (through its const side or
    /// not) since it last changed.
    iterator insert(const_iterator position, std::shared_ptr<const T> value) {
        const size_type at = position.index_;
        if (at == size()) {
            append(std::move(value));
            return iterator(this, at);
        }
        Body& body = ownBody();
        const size_type run = runOf(body, at);
        Chunk& chunk = ownRun(body, run);
        chunk.insert(chunk.begin() + static_cast<difference_type>(at - body.starts[run]),
                     std::move(value));
        ++body.count;
        for (size_type later = run + 1; later < body.starts.size(); ++later)
            ++body.starts[later];
        if (chunk.size() >= 2 * runLength) {
            auto half = std::make_shared<Chunk>(chunk.begin() + runLength, chunk.end());
            chunk.resize(runLength);
            body.chunks.insert(body.chunks.begin() + static_cast<difference_type>(run + 1),
                               std::move(half));
            body.starts.insert(body.starts.begin() + static_cast<difference_type>(run + 1),
                               body.starts[run] + runLength);
        }
        return iterator(this, at);
    }
    iterator insert(const_iterator position, T value) {
        return insert(position, std::make_shared<T>(std::move(value)));
    }
    iterator erase(const_iterator position) { return erase(position, std::next(position)); }
    iterator erase(const_iterator first, const_iterator last) {
        const size_type from = first.index_;
        size_type left = last.index_ - from;
        while (left > 0) {
            Body& body = ownBody();
            const size_type run = runOf(body, from);
            const size_type offset = from - body.starts[run];
            const size_type taken = std::min(left, body.chunks[run]->size() - offset);
            size_type after = run + 1;
            if (taken == body.chunks[run]->size()) {
                body.chunks.erase(body.chunks.begin() + static_cast<difference_type>(run));
                body.starts.erase(body.starts.begin() + static_cast<difference_type>(run));
                after = run;
            } else {
                Chunk& chunk = ownRun(body, run);
                chunk.erase(chunk.begin() + static_cast<difference_type>(offset),
                            chunk.begin() + static_cast<difference_type>(offset + taken));
            }
            body.count -= taken;
            for (size_type later = after; later < body.starts.size(); ++later)
                body.starts[later] -= taken;
            left -= taken;
        }
        if (body_ && body_->count == 0)
            body_.reset();
        return iterator(this, from);
    }
    void pop_back() { erase(end() - 1); }
    /// Removes the elements `remove` holds true for; how many it removed.
    template <typename Predicate> size_type eraseIf(Predicate remove) {
        if (!body_)
            return 0;
        // Runs without an element to remove stay shared; the others are made again without.
        auto kept = std::make_shared<Body>();
        size_type removed = 0;
        for (const std::shared_ptr<Chunk>& chunk : body_->chunks) {
            const Chunk& run = *chunk;
            if (std::none_of(run.begin(), run.end(),
                             [&](const Slot& slot) { return remove(std::as_const(*slot)); })) {
                kept->starts.push_back(kept->count);
                kept->chunks.push_back(chunk);
                kept->count += run.size();
                continue;
            }
            auto fewer = std::make_shared<Chunk>();
            for (const Slot& slot : run)
                if (remove(std::as_const(*slot)))
                    ++removed;
                else
                    fewer->push_back(slot);
            if (fewer->empty())
                continue;
            kept->starts.push_back(kept->count);
            kept->count += fewer->size();
            kept->chunks.push_back(std::move(fewer));
        }
        if (removed == 0)
            return 0;
        body_ = kept->count ? std::move(kept) : nullptr;
        return removed;
    }

    /// One run of consecutive elements, as the lists that share it hold it.
    using Run = std::vector<std::shared_ptr<const T>>;
    /// The runs in order. A run held here is never changed in place (a list that changes it
    /// copies it first), so while one is held its identity stands for its elements: what was
    /// made of a run (its text, say) holds as long as the run is the same one.
    std::vector<std::shared_ptr<const Run>> runs() const {
        if (!body_)
            return {};
        return {body_->chunks.begin(), body_->chunks.end()};
    }

    /// The elements as a vector of their own.
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
    /// The same where a vector is asked for: it copies every element.
    operator std::vector<T>() const { return toVector(); }

    /// Equal when both hold equal elements in the same order; a shared element (or run of
    /// them) is equal to itself without being compared.
    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.size() != b.size())
            return false;
        return forEachUnshared(a, b, [&](size_type i) { return a[i] == b[i]; });
    }

    /// Calls `visit(i)` for each position at which `a` and `b`, of one length, do not hold the
    /// same shared element, in order, until it returns false; a run both hold at one place is
    /// passed over whole, so two lists that differ in a few elements cost their runs and those
    /// elements. False when `visit` stopped it.
    template <typename Visit>
    static bool forEachUnshared(const SharedList& a, const SharedList& b, Visit visit) {
        if (a.body_ == b.body_ || a.empty())
            return true;
        const Body& x = *a.body_;
        const Body& y = *b.body_;
        size_type runX = 0, runY = 0, atX = 0, atY = 0;
        for (size_type i = 0; i < x.count;) {
            const Chunk& chunkX = *x.chunks[runX];
            const Chunk& chunkY = *y.chunks[runY];
            if (atX == 0 && atY == 0 && x.chunks[runX] == y.chunks[runY]) {
                i += chunkX.size();
                ++runX;
                ++runY;
                continue;
            }
            if (chunkX[atX] != chunkY[atY] && !visit(i))
                return false;
            ++i;
            if (++atX == chunkX.size()) {
                ++runX;
                atX = 0;
            }
            if (++atY == chunkY.size()) {
                ++runY;
                atY = 0;
            }
        }
        return true;
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    /// The run holding element `index` (below the count).
    static size_type runOf(const Body& body, size_type index) {
        // Runs are full but for the ones split or shortened since: the guess is most often right.
        const auto& starts = body.starts;
        size_type guess = std::min(index / runLength, starts.size() - 1);
        if (starts[guess] <= index && index - starts[guess] < body.chunks[guess]->size())
            return guess;
        auto after = std::upper_bound(starts.begin(), starts.end(), index);
        return static_cast<size_type>(after - starts.begin()) - 1;
    }
    /// The body, copied first when another list shares it (its runs stay shared).
    Body& ownBody() {
        if (!body_)
            body_ = std::make_shared<Body>();
        else if (!soleOwner(body_))
            body_ = std::make_shared<Body>(*body_);
        return *body_;
    }
    /// Run `run` of the list's own body, copied first when another body shares it.
    static Chunk& ownRun(Body& body, size_type run) {
        std::shared_ptr<Chunk>& chunk = body.chunks[run];
        if (!soleOwner(chunk))
            chunk = std::make_shared<Chunk>(*chunk);
        return *chunk;
    }
    /// The slot of element `i` in a run of the list's own.
    Slot& slotAt(size_type i) {
        Body& body = ownBody();
        const size_type run = runOf(body, i);
        return ownRun(body, run)[i - body.starts[run]];
    }
    void append(Slot value) {
        Body& body = ownBody();
        if (body.chunks.empty() || body.chunks.back()->size() >= runLength) {
            body.chunks.push_back(std::make_shared<Chunk>());
            body.chunks.back()->reserve(runLength);
            body.starts.push_back(body.count);
        }
        ownRun(body, body.chunks.size() - 1).push_back(std::move(value));
        ++body.count;
    }
    /// The element of `slot`, copied first when another list shares it.
    static T& own(Slot& slot) {
        if (!soleOwner(slot))
            slot = std::make_shared<T>(*slot);
        // Every element is made as a T (it is const only through the pointer; one handed in by
        // `push_back`/`set` must be made so too), and this list is its only holder.
        return const_cast<T&>(*slot);
    }

    template <typename Input> void assign(Input first, Input last) {
        body_.reset();
        for (; first != last; ++first)
            append(std::make_shared<T>(*first));
    }

    /// Null when empty.
    std::shared_ptr<Body> body_;
};

/// A map by key whose entries are shared between its copies as a SharedList's elements are; it
/// reads like a std::map (its entries are in key order).
template <typename Key, typename Value> class SharedMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<const Key, Value>;
    using size_type = std::size_t;
    using const_iterator = typename SharedList<value_type>::const_iterator;
    using iterator = const_iterator;

    SharedMap() = default;
    SharedMap(const std::map<Key, Value>& entries) : entries_(entries.begin(), entries.end()) {}
    SharedMap(std::initializer_list<value_type> entries)
        : SharedMap(std::map<Key, Value>(entries)) {}

    size_type size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator find(const Key& key) const {
        const_iterator at = lowerBound(key);
        return at != end() && !(key < at->first) ? at : end();
    }
    size_type count(const Key& key) const { return find(key) != end() ? 1 : 0; }
    bool contains(const Key& key) const { return find(key) != end(); }
    const Value& at(const Key& key) const {
        const_iterator found = find(key);
        if (found == end())
            throw std::out_of_range("SharedMap::at");
        return found->second;
    }

    void insert_or_assign(const Key& key, Value value) {
        const_iterator at = lowerBound(key);
        const auto index = static_cast<size_type>(at - begin());
        if (at != end() && !(key < at->first))
            entries_.set(index, value_type(key, std::move(value)));
        else
            entries_.insert(at, value_type(key, std::move(value)));
    }
    size_type erase(const Key& key) {
        const_iterator found = find(key);
        if (found == end())
            return 0;
        entries_.erase(found);
        return 1;
    }
    void clear() { entries_.clear(); }

    /// The entries in key order, as the list they are kept in.
    const SharedList<value_type>& entries() const { return entries_; }
    operator std::map<Key, Value>() const { return std::map<Key, Value>(begin(), end()); }
    friend bool operator==(const SharedMap& a, const SharedMap& b) {
        return a.entries_ == b.entries_;
    }

private:
    const_iterator lowerBound(const Key& key) const {
        return std::lower_bound(begin(), end(), key, [](const value_type& entry, const Key& k) {
            return entry.first < k;
        });
    }

    SharedList<value_type> entries_;
};

} // namespace tolvan
