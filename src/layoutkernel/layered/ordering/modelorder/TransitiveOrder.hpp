#pragma once
// The decisions of one sort by a model-order comparator: which element was found to come after
// which, closed transitively as decisions are recorded, so the comparator stays consistent over
// everything it has compared. Elements are keyed by identity; the sets are only asked whether
// they hold an element, so their iteration order never reaches a result.

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

namespace layout {

template <typename T> class TransitiveOrder {
public:
    using Set = std::unordered_set<const T*>;

    /// Gives the element empty entries in both maps where it has none.
    void ensure(const T* e) {
        biggerThan[e];
        smallerThan[e];
    }
    bool isBigger(const T* a, const T* b) { return biggerThan[a].count(b) != 0; }
    bool isSmaller(const T* a, const T* b) { return smallerThan[a].count(b) != 0; }

    /// At most this many insertions are made between two clears. Closing the order grows with
    /// the square of the elements and each record with their number: one node with 10,000 ports
    /// held gigabytes, and freeing them took seconds past the layout's deadline. Past the budget
    /// decisions are no longer remembered; a sort still ends (insertion sort needs no
    /// consistent comparator to stop), its order then follows the comparator's rules alone.
    static constexpr std::size_t kMaxInsertions = std::size_t{1} << 21;

    /// Records that big comes after small, and everything that follows from it.
    void record(const T* big, const T* small) {
        ensure(big);
        ensure(small);
        const Set biggerOfSmall = biggerThan[small];
        const Set smallerOfBig = smallerThan[big];
        const std::size_t cost = 2 + biggerOfSmall.size() * (2 + smallerOfBig.size()) +
                                 smallerOfBig.size() * (2 + biggerOfSmall.size());
        if (insertions + cost > kMaxInsertions)
            return;
        insertions += cost;
        biggerThan[big].insert(small);
        smallerThan[small].insert(big);
        for (const T* z : biggerOfSmall) {
            biggerThan[big].insert(z);
            smallerThan[z].insert(big);
            smallerThan[z].insert(smallerOfBig.begin(), smallerOfBig.end());
        }
        for (const T* w : smallerOfBig) {
            smallerThan[small].insert(w);
            biggerThan[w].insert(small);
            biggerThan[w].insert(biggerOfSmall.begin(), biggerOfSmall.end());
        }
    }
    void clear() {
        biggerThan.clear();
        smallerThan.clear();
        insertions = 0;
    }

    std::unordered_map<const T*, Set> biggerThan;
    std::unordered_map<const T*, Set> smallerThan;
    std::size_t insertions = 0; ///< made since the last clear, an upper bound
};

} // namespace layout
