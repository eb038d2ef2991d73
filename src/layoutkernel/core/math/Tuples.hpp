#pragma once
// Small generic containers: pairs, triples, quadruples and single-slot boxes.

#include "layoutkernel/core/Value.hpp"

#include <any>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace layout {

namespace detail {
/// Feeds one more value to a running hash, so that the order of the values counts.
template <typename T> void hashInto(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
template <typename T>
concept Hashable = requires(const T& value) {
    { std::hash<T>{}(value) } -> std::convertible_to<std::size_t>;
};

/// The ordinary text form of a value, as tuple equality and text forms use it.
template <typename T> std::string describe(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return formatDouble(value);
    } else if constexpr (IsSharedPtr<T>::value) {
        return value ? describe(*value) : "nil";
    } else {
        return value.description();
    }
}
} // namespace detail

/// A mutable pair of optional values; also a two-step iterator over its present values.
template <typename F, typename S> class Pair {
public:
    std::optional<F> first;
    std::optional<S> second;

    Pair() = default;
    Pair(F f, S s) : first(std::move(f)), second(std::move(s)) {}
    static std::shared_ptr<Pair> of(F f, S s) { return std::make_shared<Pair>(f, s); }
    static std::shared_ptr<Pair> create() { return std::make_shared<Pair>(); }
    template <typename Map> static std::vector<std::shared_ptr<Pair>> fromMap(const Map& map) {
        std::vector<std::shared_ptr<Pair>> result;
        result.reserve(map.size());
        for (const auto& [k, v] : map)
            result.push_back(of(k, v));
        return result;
    }

    const std::optional<F>& getFirst() const { return first; }
    const std::optional<S>& getSecond() const { return second; }
    void setFirst(F f) { first = std::move(f); }
    void setSecond(S s) { second = std::move(s); }
    void clear() {
        first.reset();
        second.reset();
    }
    /// The first present value, which is then removed; nothing when both are absent.
    std::any next() {
        if (first) {
            std::any v = *first;
            first.reset();
            return v;
        }
        if (second) {
            std::any v = *second;
            second.reset();
            return v;
        }
        return {};
    }
    /// Same element types, and firsts and seconds match by presence and text description.
    template <typename F2, typename S2> bool isEqual(const Pair<F2, S2>& other) const {
        if constexpr (!std::is_same_v<F, F2> || !std::is_same_v<S, S2>) {
            return false;
        } else {
            return matches(first, other.first) && matches(second, other.second);
        }
    }

    struct FirstComparator {
        static int compare(const Pair& a, const Pair& b) {
            return presence(a.first.has_value(), b.first.has_value());
        }
    };
    struct SecondComparator {
        static int compare(const Pair& a, const Pair& b) {
            return presence(a.second.has_value(), b.second.has_value());
        }
    };

private:
    template <typename T>
    static bool matches(const std::optional<T>& a, const std::optional<T>& b) {
        if (!a || !b)
            return !a && !b;
        return detail::describe(*a) == detail::describe(*b);
    }
    static int presence(bool a, bool b) {
        if (a == b)
            return 0;
        return a ? 1 : -1;
    }
};

template <typename A, typename B, typename C> struct Triple {
    A first;
    B second;
    C third;
    const B& getSecond() const { return second; }
    const C& getThird() const { return third; }
    bool operator==(const Triple&) const = default;
    /// "(1, 2, 3)".
    std::string toString() const {
        return "(" + detail::describe(first) + ", " + detail::describe(second) + ", " +
               detail::describe(third) + ")";
    }
};

template <typename A, typename B, typename C, typename D> struct Quadruple {
    A first;
    B second;
    C third;
    D fourth;
    const B& getSecond() const { return second; }
    const C& getThird() const { return third; }
    const D& getFourth() const { return fourth; }
    bool operator==(const Quadruple&) const = default;
};

/// A mutable single-slot box.
template <typename T> class Maybe {
public:
    std::optional<T> object;

    Maybe() = default;
    explicit Maybe(T value) : object(std::move(value)) {}
    static Maybe create() { return Maybe(); }
    const std::optional<T>& get() const { return object; }
    void set(T value) { object = std::move(value); }
    bool hasNext() const { return object.has_value(); }
    bool isEmpty() const { return !object.has_value(); }
    /// The held value, after which the box is empty.
    std::optional<T> next() {
        std::optional<T> v = std::move(object);
        object.reset();
        return v;
    }
    void clear() { object.reset(); }
    bool operator==(const Maybe& other) const { return object == other.object; }
    /// "maybe(nil)" or "maybe(<value>)".
    std::string description() const {
        return object ? "maybe(" + detail::describe(*object) + ")" : "maybe(nil)";
    }
};

/// True when both are absent, or both present and equal.
template <typename T> bool ObjectsEqual(const std::optional<T>& a, const std::optional<T>& b) {
    return a == b;
}

} // namespace layout

// Tuples and boxes hash their elements in order, where every element hashes; an empty box hashes
// apart from a box holding a value.
template <typename A, typename B, typename C>
requires layout::detail::Hashable<A> && layout::detail::Hashable<B> && layout::detail::Hashable<C>
struct std::hash<layout::Triple<A, B, C>> {
    std::size_t operator()(const layout::Triple<A, B, C>& t) const noexcept {
        std::size_t seed = 0;
        layout::detail::hashInto(seed, t.first);
        layout::detail::hashInto(seed, t.second);
        layout::detail::hashInto(seed, t.third);
        return seed;
    }
};

template <typename A, typename B, typename C, typename D>
requires layout::detail::Hashable<A> && layout::detail::Hashable<B> &&
    layout::detail::Hashable<C> && layout::detail::Hashable<D>
struct std::hash<layout::Quadruple<A, B, C, D>> {
    std::size_t operator()(const layout::Quadruple<A, B, C, D>& q) const noexcept {
        std::size_t seed = 0;
        layout::detail::hashInto(seed, q.first);
        layout::detail::hashInto(seed, q.second);
        layout::detail::hashInto(seed, q.third);
        layout::detail::hashInto(seed, q.fourth);
        return seed;
    }
};

template <typename T>
requires layout::detail::Hashable<T>
struct std::hash<layout::Maybe<T>> {
    std::size_t operator()(const layout::Maybe<T>& m) const noexcept {
        std::size_t seed = m.object ? 1 : 0;
        if (m.object)
            layout::detail::hashInto(seed, *m.object);
        return seed;
    }
};
