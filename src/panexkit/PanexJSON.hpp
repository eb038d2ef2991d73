#pragma once
// The multiplexer client's one JSON value: every request, reply and event line is held as a
// PanexJSON while it is built, read and dispatched.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace panex {

/// Raised when text handed to PanexJSON::parse is not valid JSON.
class PanexJSONSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A JSON value with value semantics. Every number is a double (integers above 2^53 lose
/// precision); objects have unique keys and no significant order.
class PanexJSON {
public:
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };
    using Array = std::vector<PanexJSON>;
    using Object = std::map<std::string, PanexJSON, std::less<>>;

    PanexJSON() = default; // null
    PanexJSON(std::nullptr_t) {}
    PanexJSON(bool b) : value_(b) {}
    PanexJSON(double d) : value_(d) {}
    template <typename I,
              std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    PanexJSON(I i) : value_(static_cast<double>(i)) {}
    PanexJSON(const char* s) : value_(std::string(s)) {}
    PanexJSON(std::string s) : value_(std::move(s)) {}
    PanexJSON(std::string_view s) : value_(std::string(s)) {}
    PanexJSON(Array a) : value_(std::move(a)) {}
    PanexJSON(Object o) : value_(std::move(o)) {}

    /// An array literal: PanexJSON::array({1, "two", nullptr}).
    static PanexJSON array(std::initializer_list<PanexJSON> items) { return Array(items); }
    /// An object literal: PanexJSON::object({{"a", 1}}). A repeated key keeps the first value.
    static PanexJSON object(std::initializer_list<std::pair<const std::string, PanexJSON>> members) {
        return Object(members);
    }

    Kind kind() const { return static_cast<Kind>(kindIndex()); }
    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }

    /// The member under `key` of an object; nullptr when missing or when this is no object.
    const PanexJSON* member(std::string_view key) const;
    /// The element at `index` of an array; nullptr when out of range or when this is no array.
    const PanexJSON* element(std::int64_t index) const;

    std::optional<bool> asBool() const;
    std::optional<double> asDouble() const;
    /// A number truncated toward zero, clamped into the 64-bit range (NaN gives 0); nothing for
    /// any other kind.
    std::optional<std::int64_t> asInt() const;
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Object* asObject() const { return std::get_if<Object>(&value_); }
    Array* asArray() { return std::get_if<Array>(&value_); }
    Object* asObject() { return std::get_if<Object>(&value_); }

    /// Parses one JSON text; throws PanexJSONSyntaxError when it is not valid JSON or nests
    /// deeper than the parser allows.
    static PanexJSON parse(std::string_view text);

    /// Compact JSON text. Whole numbers below 2^53 in magnitude are written without a fraction;
    /// other numbers in their shortest round-trip form. A non-finite number anywhere makes the
    /// whole text "null". Never fails.
    std::string serialized() const;

    /// The members of an object value; an empty map for any other kind.
    static Object objectFields(const PanexJSON& encoded);

    /// Same kind and equal payloads; strings compare by canonical equivalence, numbers as
    /// doubles, objects by keys and members regardless of order.
    bool operator==(const PanexJSON& other) const;

private:
    std::size_t kindIndex() const;
    bool appendTo(std::string& out) const;

    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

/// A coding key made from a text or an integer, used to look members up by name.
struct AnyCodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    explicit AnyCodingKey(std::string s) : stringValue(std::move(s)) {}
    explicit AnyCodingKey(int i) : stringValue(std::to_string(i)), intValue(i) {}
    bool operator==(const AnyCodingKey&) const = default;
};

/// Appends `text` to `out` as a JSON string literal (quotes included).
void appendJSONString(std::string& out, std::string_view text);

/// Appends a number in the form PanexJSON writes it; returns false for a non-finite number.
bool appendJSONNumber(std::string& out, double value);

} // namespace panex
