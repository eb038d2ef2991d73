#pragma once
// The kernel's support containers and numeric helpers, with exact semantics at the edges (ties,
// empty queues, NaN, negative operands) because layout results depend on them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace layout {

/// The kernel's version, read by the diagram module.
inline constexpr const char* kLayoutKernelVersion = "1.0.0";

/// A thrown error carrying a message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

/// The base of the kernel's own runtime exceptions.
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string& message = "") : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

/// An argument outside what an operation accepts.
class IllegalArgumentException : public std::invalid_argument {
public:
    explicit IllegalArgumentException(const std::string& description)
        : std::invalid_argument(description) {}
    std::string description() const { return what(); }
};

/// A multimap whose per-key lists stay sorted by the value order (equal values go before the
/// existing ones) and whose keys are read in the key order.
template <typename K, typename V> class TreeMultimap {
public:
    using Less = std::function<bool(const K&, const K&)>;
    using ValueLess = std::function<bool(const V&, const V&)>;

    TreeMultimap(Less keyComparator, ValueLess valueComparator)
        : keyComparator_(std::move(keyComparator)), valueComparator_(std::move(valueComparator)) {}

    void put(const K& key, V value) {
        auto it = storage_.find(key);
        if (it == storage_.end()) {
            keys_.push_back(key);
            storage_.emplace(key, std::vector<V>{std::move(value)});
            return;
        }
        std::vector<V>& list = it->second;
        auto position = std::partition_point(list.begin(), list.end(), [&](const V& element) {
            return valueComparator_(element, value);
        });
        list.insert(position, std::move(value));
    }
    /// The key's list, or an empty list.
    std::vector<V> get(const K& key) const {
        auto it = storage_.find(key);
        return it == storage_.end() ? std::vector<V>{} : it->second;
    }
    /// The key's list, or null.
    const std::vector<V>* find(const K& key) const {
        auto it = storage_.find(key);
        return it == storage_.end() ? nullptr : &it->second;
    }
    std::vector<K> sortedKeys() const {
        std::vector<K> keys = keys_;
        std::stable_sort(keys.begin(), keys.end(), keyComparator_);
        return keys;
    }
    std::vector<V> values() const {
        std::vector<V> result;
        for (const K& key : sortedKeys()) {
            const auto& list = storage_.at(key);
            result.insert(result.end(), list.begin(), list.end());
        }
        return result;
    }
    bool isEmpty() const { return storage_.empty(); }

private:
    std::unordered_map<K, std::vector<V>> storage_;
    std::vector<K> keys_; // insertion order, so equal keys sort the same way every run
    Less keyComparator_;
    ValueLess valueComparator_;
};

/// A first-in first-out queue that drops its consumed front in batches.
template <typename T> class ArrayDeque {
public:
    bool isEmpty() const { return headIndex_ >= storage_.size(); }
    std::size_t count() const { return isEmpty() ? 0 : storage_.size() - headIndex_; }
    std::optional<T> first() const {
        if (isEmpty())
            return std::nullopt;
        return storage_[headIndex_];
    }
    void append(T value) { storage_.push_back(std::move(value)); }
    template <typename Range> void appendAll(const Range& values) {
        storage_.insert(storage_.end(), std::begin(values), std::end(values));
    }
    /// The first element; the queue must not be empty (throws std::out_of_range when it is).
    T removeFirst() {
        if (isEmpty())
            throw std::out_of_range("removeFirst on an empty queue");
        T value = std::move(storage_[headIndex_]);
        ++headIndex_;
        if (headIndex_ > 64 && headIndex_ > storage_.size() / 2) {
            storage_.erase(storage_.begin(),
                           storage_.begin() + static_cast<std::ptrdiff_t>(headIndex_));
            headIndex_ = 0;
        }
        return value;
    }
    void removeAll(bool keepingCapacity = false) {
        storage_.clear();
        if (!keepingCapacity)
            storage_.shrink_to_fit();
        headIndex_ = 0;
    }
    template <typename Pred> bool containsWhere(Pred&& pred) const {
        return std::any_of(storage_.begin() +
                               static_cast<std::ptrdiff_t>(std::min(headIndex_, storage_.size())),
                           storage_.end(), pred);
    }
    std::size_t headIndex() const { return headIndex_; }
    std::size_t storageSize() const { return storage_.size(); }
    auto begin() const {
        return storage_.begin() +
               static_cast<std::ptrdiff_t>(std::min(headIndex_, storage_.size()));
    }
    auto end() const { return storage_.end(); }

private:
    std::vector<T> storage_;
    std::size_t headIndex_ = 0;
};

struct DoubleMath {
    /// |a - b| <= tolerance; false when anything is NaN.
    static bool fuzzyEquals(double a, double b, double tolerance) {
        return std::abs(a - b) <= tolerance;
    }
    /// 0 when fuzzily equal, -1 when a < b, else 1 (NaN operands included).
    static int fuzzyCompare(double a, double b, double tolerance) {
        if (fuzzyEquals(a, b, tolerance))
            return 0;
        return a < b ? -1 : 1;
    }
};

struct NumberConversions {
    /// Quotient truncated toward zero; throws IllegalArgumentException for a zero divisor or an
    /// overflowing quotient.
    static std::int64_t intDiv(std::int64_t a, std::int64_t b);
    /// The remainder that goes with intDiv (the sign of a).
    static std::int64_t intMod(std::int64_t a, std::int64_t b);
    /// Truncates toward zero, clamping into the 64-bit range; NaN gives 0.
    static std::int64_t toInt(double x);
    static double toDouble(std::int64_t x) { return static_cast<double>(x); }
    static bool isNaN(double x) { return std::isnan(x); }
};

struct Strings {
    static bool isNullOrEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }
    static std::string nullToEmpty(const std::optional<std::string>& s) { return s.value_or(""); }
};

class StringWriter {
public:
    void write(const std::string& text) { buffer_ += text; }
    const std::string& toString() const { return buffer_; }

private:
    std::string buffer_;
};

inline double toRadians(double degrees) {
    return degrees * M_PI / 180;
}
inline double toDegrees(double radians) {
    return radians * 180 / M_PI;
}

} // namespace layout
