/*
 * Holds a pointer to the list and a position. Moving an iterator changes the position alone; each
 * dereference goes back through the list's own operator[], so elements need not be contiguous. The
 * list has to outlive its iterators, and its operator[] must return a reference to a stored
 * element, because operator-> hands out that element's address.
 */
#pragma once
// A read-only random-access iterator over a list that is reached by index (`list[i]`), for the
// lists whose elements lie in shared chunks rather than one array.

#include <compare>
#include <cstddef>
#include <iterator>

namespace tolvan {

template <typename List, typename T> class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    // A default iterator has no list: it can be assigned to and compared, but not dereferenced.
    IndexIterator() = default;
    IndexIterator(const List* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    reference operator[](difference_type n) const { return *(*this + n); }
    IndexIterator& operator++() {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int) {
        auto t = *this;
        ++index_;
        return t;
    }
    IndexIterator& operator--() {
        --index_;
        return *this;
    }
    IndexIterator operator--(int) {
        auto t = *this;
        --index_;
        return t;
    }
    // Goes through the signed type so that negative steps work: index 5 with n = -2 gives 3. The
    // other offset operators all end up here.
    IndexIterator& operator+=(difference_type n) {
        index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
        return *this;
    }
    IndexIterator& operator-=(difference_type n) { return *this += -n; }
    friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
    friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
    // Converts before subtracting, so positions 2 and 5 give -3 rather than a huge unsigned
    // number.
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    // Compares positions without looking at the list, so the result means something only for
    // iterators over the same list.
    bool operator==(const IndexIterator& o) const { return index_ == o.index_; }
    auto operator<=>(const IndexIterator& o) const { return index_ <=> o.index_; }

private:
    const List* list_ = nullptr;
    std::size_t index_ = 0;
};

} // namespace tolvan
