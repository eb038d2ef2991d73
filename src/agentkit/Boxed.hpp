#pragma once
// An optional value held on the heap: empty, it costs one pointer. A transcript entry carries
// several large parts that few entries have (a task notice, a message from another agent, an
// event, a tool's result); held in place, their room made every entry over a kilobyte, and a
// daemon holding thousands of entries per agent paid that for each line an agent wrote.
//
// It reads and writes like std::optional: has_value, *, ->, value, value_or, emplace, reset,
// assignment from a value or std::nullopt, and comparison by value. A copy copies the value.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvan {

template <typename T> class Boxed {
public:
    using value_type = T;

    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(const T& value) : value_(std::make_unique<T>(value)) {}
    Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
    Boxed(std::optional<T>&& value)
        : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    Boxed(const Boxed& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other)
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    Boxed& operator=(const T& value) {
        emplace(value);
        return *this;
    }
    Boxed& operator=(T&& value) {
        emplace(std::move(value));
        return *this;
    }
    Boxed& operator=(const std::optional<T>& value) { return *this = Boxed(value); }
    Boxed& operator=(std::optional<T>&& value) { return *this = Boxed(std::move(value)); }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T& value() {
        if (!value_)
            throw std::bad_optional_access();
        return *value_;
    }
    const T& value() const {
        if (!value_)
            throw std::bad_optional_access();
        return *value_;
    }
    template <typename U> T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename... Args> T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }

    /// The value as a std::optional, for code that takes one.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const Boxed& a, const T& b) { return a.has_value() && *a == b; }
    friend bool operator==(const Boxed& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    std::unique_ptr<T> value_;
};

} // namespace tolvan
