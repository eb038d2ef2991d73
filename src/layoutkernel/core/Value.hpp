#pragma once
// The dynamically typed value of layout properties and of the kernel's JSON graph dictionaries.
// See README.md for why it looks the way it does.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace layout {

/// Base of every kernel object that can be stored in a property holder by reference (vectors,
/// chains, spacings, algorithm records, ...). Stored objects are shared, never copied.
class Object {
public:
    virtual ~Object() = default;
    /// A stable text description of the object, used in log messages.
    virtual std::string description() const;
};

/// Describes one enumeration or flag-set type stored in a `Value`: its name and the text of a raw
/// value. Every type has exactly one descriptor, so descriptor identity is type identity.
struct EnumTypeInfo {
    const char* name;
    std::string (*describe)(std::int64_t raw);
};

/// A case of an enumeration or a flag set, tagged with its type.
struct EnumValue {
    const EnumTypeInfo* type = nullptr;
    std::int64_t raw = 0;
    bool operator==(const EnumValue&) const = default;
};

/// Enumerations and flag sets opt in by specialising this with `static const EnumTypeInfo info`,
/// `static std::int64_t raw(T)` and `static T make(std::int64_t)`.
template <typename T> struct EnumTraits;

template <typename T>
concept LayoutEnum = requires {
    EnumTraits<T>::info;
};

class Value;
class Dictionary;
using Array = std::vector<Value>;

/// A dynamically typed value: absent, boolean, integer, double, text, enumeration case, array,
/// dictionary or shared kernel object.
class Value {
public:
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, double, std::string, EnumValue,
                     std::shared_ptr<Array>, std::shared_ptr<Dictionary>, std::shared_ptr<Object>>;

    Value() = default;
    Value(std::nullopt_t) {}
    Value(bool v) : storage_(v) {}
    Value(int v) : storage_(std::int64_t{v}) {}
    Value(std::int64_t v) : storage_(v) {}
    Value(double v) : storage_(v) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(std::string_view v) : storage_(std::string(v)) {}
    Value(EnumValue v) : storage_(v) {}
    Value(Array v);
    Value(Dictionary v);
    Value(std::shared_ptr<Array> v) : storage_(std::move(v)) {}
    Value(std::shared_ptr<Dictionary> v) : storage_(std::move(v)) {}
    template <typename T>
    requires std::is_base_of_v<Object, T> Value(std::shared_ptr<T> v)
        : storage_(std::shared_ptr<Object>(std::move(v))) {
        if (!std::get<std::shared_ptr<Object>>(storage_))
            storage_ = std::monostate{};
    }
    template <LayoutEnum E>
    Value(E e) : storage_(EnumValue{&EnumTraits<E>::info, EnumTraits<E>::raw(e)}) {}

    bool isAbsent() const { return storage_.index() == 0; }
    explicit operator bool() const { return !isAbsent(); }
    bool isBool() const { return std::holds_alternative<bool>(storage_); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(storage_); }
    bool isDouble() const { return std::holds_alternative<double>(storage_); }
    bool isString() const { return std::holds_alternative<std::string>(storage_); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<Array>>(storage_); }
    bool isDictionary() const {
        return std::holds_alternative<std::shared_ptr<Dictionary>>(storage_);
    }
    bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(storage_); }
    bool isEnum() const { return std::holds_alternative<EnumValue>(storage_); }

    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* intValue() const { return std::get_if<std::int64_t>(&storage_); }
    const double* doubleValue() const { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const EnumValue* enumValue() const { return std::get_if<EnumValue>(&storage_); }
    /// The array, or null when the value is no array.
    const Array* arrayValue() const;
    /// The dictionary, or null when the value is no dictionary.
    const Dictionary* dictionaryValue() const;
    Dictionary* mutableDictionary();
    Array* mutableArray();
    const std::shared_ptr<Object>* objectValue() const {
        return std::get_if<std::shared_ptr<Object>>(&storage_);
    }

    /// The value as a T when it holds exactly a T (no conversion between kinds); else nothing.
    template <typename T> std::optional<T> as() const;

    /// The standard text description: a text is itself, an integer 20 gives "20", a double 20
    /// gives "20.0", a boolean "true" or "false", an enumeration its case name.
    std::string description() const;

    const Storage& storage() const { return storage_; }

    /// Deep equality for plain data; objects compare by identity.
    bool operator==(const Value& other) const;

private:
    Storage storage_;
};

/// A dictionary from text to values that keeps its insertion order, so everything written from
/// it comes out the same from run to run.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&&) noexcept = default;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&&) noexcept = default;

    /// The value under key, or null.
    const Value* find(std::string_view key) const;
    /// Stores value under key, replacing an earlier value in its place.
    void set(std::string key, Value value);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t n) {
        entries_.reserve(n);
        rebuildIndex();
    }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    bool operator==(const Dictionary& other) const;

private:
    std::size_t indexOf(std::string_view key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    // Kept only for large dictionaries, so small ones (every graph element) stay a flat scan.
    std::unordered_map<std::string_view, std::size_t> index_;
};

namespace detail {
template <typename T> struct IsSharedPtr : std::false_type {};
template <typename T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using Element = T;
};
} // namespace detail

template <typename T> std::optional<T> Value::as() const {
    if constexpr (std::is_same_v<T, Value>) {
        if (isAbsent())
            return std::nullopt;
        return *this;
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                         std::is_same_v<T, double> || std::is_same_v<T, std::string>) {
        if (const T* v = std::get_if<T>(&storage_))
            return *v;
        return std::nullopt;
    } else if constexpr (LayoutEnum<T>) {
        const EnumValue* e = std::get_if<EnumValue>(&storage_);
        if (e && e->type == &EnumTraits<T>::info)
            return EnumTraits<T>::make(e->raw);
        return std::nullopt;
    } else if constexpr (detail::IsSharedPtr<T>::value) {
        using Element = typename detail::IsSharedPtr<T>::Element;
        if constexpr (std::is_same_v<Element, Array>) {
            if (auto* v = std::get_if<std::shared_ptr<Array>>(&storage_))
                return *v;
            return std::nullopt;
        } else if constexpr (std::is_same_v<Element, Dictionary>) {
            if (auto* v = std::get_if<std::shared_ptr<Dictionary>>(&storage_))
                return *v;
            return std::nullopt;
        } else {
            auto* v = std::get_if<std::shared_ptr<Object>>(&storage_);
            if (!v)
                return std::nullopt;
            if constexpr (std::is_same_v<Element, Object>) {
                return *v;
            } else {
                auto cast = std::dynamic_pointer_cast<Element>(*v);
                if (!cast)
                    return std::nullopt;
                return cast;
            }
        }
    } else {
        static_assert(sizeof(T) == 0, "type cannot be stored in a layout Value");
    }
}

/// The shortest decimal text that reads back as the same double, with ".0" for whole numbers
/// ("1.0", "-0.0", "2.5", "1e+300"); infinities and NaN as "inf", "-inf" and "nan".
std::string formatDouble(double value);

/// Reads the whole text as a double the way the C library's strtod does in the C locale
/// (decimal, hexadecimal, infinity and NaN forms, optional sign), whatever the process locale.
/// Leading white space, trailing characters or an empty text give nothing.
std::optional<double> parseDouble(std::string_view text);

} // namespace layout
