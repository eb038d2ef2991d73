#pragma once
// A list whose elements are shared between its copies, and a map by key made of one. Copying a
// list copies one pointer; the first change to a copy copies a pointer per element, and an element
// is copied only when one list changes it while another still holds it. A machine's snapshot is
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
// elements may be used on different threads (a shared element is never changed in place).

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
    using Slots = std::vector<std::shared_ptr<const T>>;

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using const_reference = const T&;

    /// Reads the elements in order; dereferences to the element, not its pointer.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Slots::const_iterator at) : at_(at) {}

        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        reference operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.at_ - b.at_;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.at_ <=> b.at_;
        }
        /// The slot under the iterator (its shared element).
        const std::shared_ptr<const T>& slot() const { return *at_; }

    private:
        friend class SharedList;
        typename Slots::const_iterator at_;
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
        explicit iterator(typename Slots::iterator at) : at_(at) {}
        operator const_iterator() const { return const_iterator(at_); }

        reference operator*() const { return own(*at_); }
        pointer operator->() const { return &own(*at_); }
        reference operator[](difference_type n) const { return own(at_[n]); }
        iterator& operator++() { return ++at_, *this; }
        iterator operator++(int) { return iterator(at_++); }
        iterator& operator--() { return --at_, *this; }
        iterator operator--(int) { return iterator(at_--); }
        iterator& operator+=(difference_type n) { return at_ += n, *this; }
        iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return a.at_ - b.at_;
        }
        friend bool operator==(const iterator&, const iterator&) = default;
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

    private:
        typename Slots::iterator at_;
    };

    SharedList() = default;
    SharedList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SharedList(const std::vector<T>& values) { assign(values.begin(), values.end()); }
    SharedList(std::vector<T>&& values) {
        Slots& cells = own();
        cells.reserve(values.size());
        for (T& value : values)
            cells.push_back(std::make_shared<T>(std::move(value)));
    }
    template <std::input_iterator Input> SharedList(Input first, Input last) {
        assign(first, last);
    }

    size_type size() const { return held().size(); }
    bool empty() const { return held().empty(); }
    void reserve(size_type count) { own().reserve(count); }
    void clear() { slots_.reset(); }

    const_iterator begin() const { return const_iterator(held().begin()); }
    const_iterator end() const { return const_iterator(held().end()); }
    iterator begin() { return iterator(own().begin()); }
    iterator end() { return iterator(own().end()); }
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
    const T& operator[](size_type i) const { return *held()[i]; }
    const T& at(size_type i) const { return *held().at(i); }
    const T& front() const { return *held().front(); }
    const T& back() const { return *held().back(); }
    T& operator[](size_type i) { return edit(i); }
    T& front() { return edit(0); }
    T& back() { return edit(size() - 1); }
    /// Drops elements from the end, or adds default-made ones.
    void resize(size_type count) {
        Slots& cells = own();
        if (count < cells.size()) {
            cells.resize(count);
            return;
        }
        cells.reserve(count);
        while (cells.size() < count)
            cells.push_back(std::make_shared<T>());
    }

    /// The element at `i` as a shared pointer, for another list to hold without copying it.
    const std::shared_ptr<const T>& shared(size_type i) const { return held()[i]; }
    /// The element at `i`, made this list's own first (copied when another list shares it).
    T& edit(size_type i) { return own(own()[i]); }
    /// The element at `position`, made this list's own (see `edit(i)`).
    T& edit(const_iterator position) {
        return edit(static_cast<size_type>(position - std::as_const(*this).begin()));
    }
    /// Replaces the element at `i`.
    void set(size_type i, std::shared_ptr<const T> value) { own()[i] = std::move(value); }
    void set(size_type i, T value) { own()[i] = std::make_shared<T>(std::move(value)); }

    void push_back(const T& value) { own().push_back(std::make_shared<T>(value)); }
    void push_back(T&& value) { own().push_back(std::make_shared<T>(std::move(value))); }
    /// Adds an element another list holds, sharing it (made as a T, never as a const T).
    void push_back(std::shared_ptr<const T> value) { own().push_back(std::move(value)); }
    template <typename... Args> T& emplace_back(Args&&... args) {
        own().push_back(std::make_shared<T>(std::forward<Args>(args)...));
        return edit(size() - 1);
    }
    /// Inserts before `position`, a position read from this list (through its const side or
    /// not) since it last changed.
    iterator insert(const_iterator position, std::shared_ptr<const T> value) {
        const auto at = position - std::as_const(*this).begin();
        Slots& cells = own();
        return iterator(cells.insert(cells.begin() + at, std::move(value)));
    }
    iterator insert(const_iterator position, T value) {
        return insert(position, std::make_shared<T>(std::move(value)));
    }
    iterator erase(const_iterator position) { return erase(position, std::next(position)); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = first - std::as_const(*this).begin();
        const auto to = last - std::as_const(*this).begin();
        Slots& cells = own();
        return iterator(cells.erase(cells.begin() + from, cells.begin() + to));
    }
    void pop_back() { own().pop_back(); }
    /// Removes the elements `remove` holds true for; how many it removed.
    template <typename Predicate> size_type eraseIf(Predicate remove) {
        const SharedList& seen = *this;
        if (std::none_of(seen.begin(), seen.end(), [&](const T& value) { return remove(value); }))
            return 0;
        return std::erase_if(own(), [&](const std::shared_ptr<const T>& slot) {
            return remove(std::as_const(*slot));
        });
    }

    /// The elements as a vector of their own.
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }
    /// The same where a vector is asked for: it copies every element.
    operator std::vector<T>() const { return toVector(); }

    /// Equal when both hold equal elements in the same order; a shared element is equal to
    /// itself without being compared.
    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.slots_ == b.slots_)
            return true;
        const Slots& x = a.held();
        const Slots& y = b.held();
        if (x.size() != y.size())
            return false;
        for (size_type i = 0; i < x.size(); ++i)
            if (x[i] != y[i] && !(*x[i] == *y[i]))
                return false;
        return true;
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    const Slots& held() const {
        static const Slots none;
        return slots_ ? *slots_ : none;
    }
    /// The slots, copied first when another list shares them.
    Slots& own() {
        if (!slots_)
            slots_ = std::make_shared<Slots>();
        else if (slots_.use_count() != 1)
            slots_ = std::make_shared<Slots>(*slots_);
        return *slots_;
    }
    /// The element of `slot`, copied first when another list shares it.
    static T& own(std::shared_ptr<const T>& slot) {
        if (slot.use_count() != 1)
            slot = std::make_shared<T>(*slot);
        // Every element is made as a T (it is const only through the pointer; one handed in by
        // `push_back`/`set` must be made so too), and this list is its only holder.
        return const_cast<T&>(*slot);
    }

    template <typename Input> void assign(Input first, Input last) {
        slots_.reset();
        Slots& cells = own();
        for (; first != last; ++first)
            cells.push_back(std::make_shared<T>(*first));
    }

    /// Null when empty and never changed.
    std::shared_ptr<Slots> slots_;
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
