#pragma once
// The system's JSON value. Record lines, command parameters and results, settings values and
// socket lines are held as one; its sorted compact text is what the system compares, digests
// (the command journal's identity digest) and sends, so the writer's output is frozen by tests.
//
// Texts are SharedStrings and containers use ArenaAllocator: parsing runs under a TextScope, so a
// parsed value (or a record window of them) takes a few arena chunks instead of a heap block per
// string and container. Values stay plain: copies share texts, and any part may be kept, moved,
// changed or freed on any thread independently of the rest.

#include "platform/SharedText.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvan {

/// A moment in time; written as ISO 8601 text in whole seconds, UTC.
using Date = std::chrono::system_clock::time_point;

class JSON;

/// Raised by JSON::parse when bytes are not exactly one JSON text, and by the decoders of the
/// system's models when a value does not have the shape they need; what() names the problem.
class JSONError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The members of a JSON object: unique keys kept in ascending byte order (the order the writer
/// uses), stored in one contiguous block so that building and copying small objects stays cheap.
class JSONObject {
public:
    using value_type = std::pair<std::string, JSON>;
    using Storage = std::vector<value_type, ArenaAllocator<value_type>>;
    using const_iterator = Storage::const_iterator;

    JSONObject() = default;
    /// Members from pairs; a later pair with the same key replaces an earlier one.
    JSONObject(std::initializer_list<value_type> members);
    /// Members from pairs in any order; a later pair with the same key replaces an earlier one.
    static JSONObject fromUnsorted(std::vector<value_type> members);
    /// The same, moving the pairs out of `members` (which are left empty but valid).
    static JSONObject fromUnsorted(std::span<value_type> members);

    /// The member under `key`, or nullptr.
    const JSON* find(std::string_view key) const;
    JSON* find(std::string_view key);
    bool contains(std::string_view key) const;
    /// The member under `key`, inserted as null when missing.
    JSON& operator[](std::string_view key);
    /// Sets the member under `key`, replacing any value it had.
    void insert_or_assign(std::string key, JSON value);
    /// Removes the member under `key`; false when there was none.
    bool erase(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    /// Same keys and equal members (JSON equality).
    bool operator==(const JSONObject& other) const;

private:
    friend class JSONTapeReader;
    std::size_t lowerBound(std::string_view key) const;
    Storage members_; // sorted by key, unique
};

/// A JSON value: null, boolean, number, string, array or object. A plain value; read access never
/// fails and gives nullptr or nothing when the value is of another case. A number is a double,
/// or a signed 64-bit integer kept exactly (made from one, or read from an integer literal that
/// fits): sizes, offsets and sequence numbers past 2^53 go through text and back unchanged.
class JSON {
public:
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };
    using Array = std::vector<JSON, ArenaAllocator<JSON>>;
    using Object = JSONObject;

    JSON() noexcept {} // null
    JSON(std::nullptr_t) noexcept {}
    JSON(bool b) noexcept : kind_(Kind::boolean) { payload_.boolean = b; }
    JSON(double d) noexcept : kind_(Kind::number) { payload_.number = d; }
    template <typename I,
              std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    JSON(I i)
    noexcept : kind_(Kind::number) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            if (i > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                payload_.number = static_cast<double>(i);
                return;
            }
        }
        payload_.integer = static_cast<std::int64_t>(i);
        integral_ = true;
    }
    JSON(const char* s) : JSON(keepText(s)) {}
    JSON(const std::string& s) : JSON(keepText(s)) {}
    JSON(std::string_view s) : JSON(keepText(s)) {}
    JSON(SharedString s) noexcept : kind_(Kind::string) {
        new (&payload_.string) SharedString(std::move(s));
    }
    JSON(Array a) noexcept : kind_(Kind::array) { new (&payload_.array) Array(std::move(a)); }
    /// An array of the items (copied into the value's own storage).
    JSON(const std::vector<JSON>& items) : JSON(Array(items.begin(), items.end())) {}
    JSON(Object o) noexcept : kind_(Kind::object) { new (&payload_.object) Object(std::move(o)); }

    JSON(const JSON& other);
    JSON(JSON&& other) noexcept { take(other); }
    JSON& operator=(const JSON& other);
    JSON& operator=(JSON&& other) noexcept {
        if (this != &other) {
            // Taken out first: `other` may be a part of this value.
            JSON taken(std::move(other));
            destroy();
            take(taken);
        }
        return *this;
    }
    ~JSON() { destroy(); }

    /// An array literal: JSON::array({1, "two", nullptr}).
    static JSON array(std::initializer_list<JSON> items) { return Array(items); }
    /// An object literal: JSON::object({{"a", 1}}). A repeated key keeps the later value.
    static JSON object(std::initializer_list<Object::value_type> members) {
        return Object(members);
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }

    /// Key lookup: the member of an object; nullptr when missing or when this is no object.
    const JSON* member(std::string_view key) const;
    /// Index lookup: the element of an array; nullptr out of range or when this is no array.
    const JSON* element(std::int64_t index) const;

    std::optional<bool> asBool() const;
    std::optional<double> asDouble() const;
    /// The number truncated toward zero when that fits a signed 64-bit integer; nothing for a
    /// number outside that range, a non-finite number, or any other case. An integer kept
    /// exactly comes back exactly.
    std::optional<std::int64_t> asInt() const;
    /// True for a number kept as an exact integer.
    bool isInteger() const { return kind_ == Kind::number && integral_; }
    const SharedString* asString() const {
        return kind_ == Kind::string ? &payload_.string : nullptr;
    }
    const Array* asArray() const { return kind_ == Kind::array ? &payload_.array : nullptr; }
    const Object* asObject() const { return kind_ == Kind::object ? &payload_.object : nullptr; }
    Array* asArray() { return kind_ == Kind::array ? &payload_.array : nullptr; }
    Object* asObject() { return kind_ == Kind::object ? &payload_.object : nullptr; }

    // Member shorthands for the record parsers: the member `key` read as a case, or nothing.
    const SharedString* stringMember(std::string_view key) const;
    const Array* arrayMember(std::string_view key) const;
    const Object* objectMember(std::string_view key) const;
    std::optional<bool> boolMember(std::string_view key) const;
    std::optional<double> doubleMember(std::string_view key) const;
    std::optional<std::int64_t> intMember(std::string_view key) const;

    /// Decodes bytes holding exactly one JSON text; throws JSONError when they do not (invalid
    /// text, trailing content, nesting deeper than 512 levels, a number beyond a double's range).
    static JSON parse(std::string_view text);
    /// Decodes one line of text; nothing when it is not exactly one JSON text.
    static std::optional<JSON> parse(std::string_view line, std::nothrow_t) noexcept;

    /// The compact sorted text of the value; the four bytes "null" when the value holds a number
    /// that is not finite (such a value cannot be written).
    std::string serialized() const;
    /// Appends the compact sorted text to `out`; false (with `out` partly written) when a
    /// non-finite number makes the value unwritable.
    bool write(std::string& out) const;
    /// The byte length of serialized(), without keeping the text.
    std::size_t serializedSize() const;
    /// False when a non-finite number anywhere inside makes the value unwritable.
    bool writable() const;

    /// Same case and equal payloads: numbers by value (two integers exactly, otherwise as
    /// doubles), texts by Unicode canonical equivalence,
    /// arrays in order, objects as maps.
    bool operator==(const JSON& other) const;

private:
    friend class JSONTapeReader;
    // A tagged union rather than std::variant: parsed values are moved into place and freed by
    // the ten thousand, and both are then a switch on the tag inlined at the call.
    union Payload {
        Payload() noexcept {}
        ~Payload() {}
        bool boolean;
        double number;
        std::int64_t integer;
        SharedString string;
        Array array;
        Object object;
    };

    /// Moves `other`'s payload here (this holds none) and leaves `other` null.
    void take(JSON& other) noexcept {
        switch (other.kind_) {
        case Kind::boolean:
            payload_.boolean = other.payload_.boolean;
            break;
        case Kind::number:
            if (other.integral_)
                payload_.integer = other.payload_.integer;
            else
                payload_.number = other.payload_.number;
            break;
        case Kind::string:
            new (&payload_.string) SharedString(std::move(other.payload_.string));
            other.payload_.string.~SharedString();
            break;
        case Kind::array:
            new (&payload_.array) Array(std::move(other.payload_.array));
            other.payload_.array.~Array();
            break;
        case Kind::object:
            new (&payload_.object) Object(std::move(other.payload_.object));
            other.payload_.object.~Object();
            break;
        case Kind::null:
            break;
        }
        kind_ = other.kind_;
        integral_ = other.integral_;
        other.kind_ = Kind::null;
        other.integral_ = false;
    }
    /// Frees the payload; the value is null after.
    void destroy() noexcept {
        if (kind_ == Kind::string)
            payload_.string.~SharedString();
        else if (kind_ == Kind::array || kind_ == Kind::object)
            destroyContainer();
        kind_ = Kind::null;
        integral_ = false;
    }
    void destroyContainer() noexcept;

    Payload payload_;
    Kind kind_ = Kind::null;
    bool integral_ = false; // a number held in payload_.integer
};

/// Writes `text` as a JSON string literal (quotes included) in the writer's form: the slash
/// bare, characters outside ASCII as UTF-8, control characters escaped, invalid UTF-8 replaced
/// by U+FFFD.
void appendJSONString(std::string& out, std::string_view text);
/// The same without the quotes. A text cut where no UTF-8 sequence is split (see
/// JSONWriter) is written piece by piece as it is whole.
void appendJSONStringBody(std::string& out, std::string_view text);
/// Writes a number in the writer's form (integral and below 2^53 in magnitude: an integer
/// literal; otherwise the shortest text that reads back as the same double). False when it is
/// not finite.
bool appendJSONNumber(std::string& out, double value);

/// Dates as the writer writes them: "2024-05-01T12:34:56Z" (UTC, whole seconds, fraction
/// dropped toward the past).
std::string isoDateText(Date date);
/// Reads the ISO 8601 internet date-time form without a fraction ("Z" or "+hh:mm"); nothing when
/// the text is in any other form. This is how stored dates are read back.
std::optional<Date> parseISODate(std::string_view text);

/// The JSON of any value with an encode() member: null when the value cannot be written (a
/// non-finite number inside it), never an error.
template <typename T> JSON jsonValue(const T& value) {
    JSON json = value.encode();
    if (!json.writable())
        return nullptr;
    return json;
}
/// A date's JSON: its ISO 8601 text.
inline JSON jsonValue(Date date) {
    return isoDateText(date);
}

// ---- inline members of JSONObject that need JSON complete ----

inline bool JSONObject::contains(std::string_view key) const {
    return find(key) != nullptr;
}
inline std::size_t JSONObject::size() const {
    return members_.size();
}
inline bool JSONObject::empty() const {
    return members_.empty();
}
inline JSONObject::const_iterator JSONObject::begin() const {
    return members_.begin();
}
inline JSONObject::const_iterator JSONObject::end() const {
    return members_.end();
}

inline JSON* JSONObject::find(std::string_view key) {
    return const_cast<JSON*>(static_cast<const JSONObject*>(this)->find(key));
}

} // namespace tolvan
