#pragma once
// The hand-written half of the multiplexer's generated schema: the decoding error, the readers and
// writers of the plain value types, value equality with canonical string comparison, and the box
// that lets recursive unions hold themselves. The generated coders (src/panexkit/generated/) are
// written against these.

#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexSchemaString.hpp"
#include "panexkit/PanexTape.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace panex {

/// A value that could not be decoded into a schema type. Decoding stops at the first failure and
/// produces no partial value.
struct PanexDecodingError : std::exception {
    enum class Reason { missingKey, null, wrongKind, numberNotRepresentable };

    Reason reason = Reason::wrongKind;
    /// The JSON keys and array positions from the top value to the failing place; positions are
    /// written "[2]". For a missing key the path ends at the object and `missingKey` names the key.
    std::vector<std::string> path;
    /// The value type that was expected there ("string", "integer", "PaneInfo", ...).
    std::string expected;
    /// What was found, for people.
    std::string description;
    /// The key that was absent, for Reason::missingKey.
    std::string missingKey;

    PanexDecodingError(Reason reason, std::string expected, std::string description);

    /// A readable one-line message: reason, path, expected type and description.
    const char* what() const noexcept override;

    /// The path as one text ("$.panes[2].pane_id").
    std::string pathText() const;

    /// A missing-key error whose path ends at the current object.
    static PanexDecodingError missingKeyAt(std::string_view key);
    /// The same, raised inside a record's member loop: that record's own handler leaves the key
    /// out of the path (the path ends at the object).
    static PanexDecodingError missingKeyInRecord(std::string_view key);

    /// Called by the enclosing record while the error travels up: puts `key` in front of the path.
    void enterKey(std::string_view key);
    /// Called by the enclosing array: puts the position in front of the path.
    void enterIndex(std::size_t index);

private:
    mutable std::string message_;
    // A missing-key error is raised inside the object that lacks the key; the record that catches
    // it must not add that key to the path a second time.
    bool raisedForMissingKey_ = false;
};

/// An owning, copyable pointer with value semantics, used where a schema type contains itself.
template <typename T> class Box {
public:
    Box() : value_(std::make_unique<T>()) {}
    Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Box(Box&& other) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other)
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Box& operator=(Box&& other) noexcept = default;
    ~Box() = default;

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }

    bool operator==(const Box& other) const {
        if (!value_ || !other.value_)
            return !value_ && !other.value_;
        return value_ == other.value_ || *value_ == *other.value_;
    }

private:
    std::unique_ptr<T> value_;
};

/// A read-only view of one JSON value: either a node of a PanexJSON or a value of a text parsed
/// with PanexParsedText. The generated decoders read through it, so a reply can be decoded straight
/// from its text without building a PanexJSON first. A view is valid while what it points into is.
/// It is two pointers, passed in registers, and reads a parsed text's values inline.
class JSONRef {
public:
    /// No value: an absent member.
    JSONRef() = default;
    JSONRef(const PanexJSON& value) : at_(&value) {}
    /// The value whose first tape word is `word`.
    JSONRef(const ParsedTape* tape, const std::uint64_t* word) : at_(word), tape_(tape) {}

    bool isAbsent() const { return at_ == nullptr; }
    PanexJSON::Kind kind() const {
        if (tape_)
            return tapeKind(tapeType());
        return at_ ? node()->kind() : PanexJSON::Kind::null;
    }
    bool isNull() const {
        if (tape_)
            return tapeType() == 'n';
        return kind() == PanexJSON::Kind::null;
    }
    /// The text of a string value, or nothing.
    std::optional<std::string_view> string() const {
        if (tape_) {
            if (tapeType() != '"')
                return std::nullopt;
            return tape::stringAt(*tape_, word());
        }
        if (at_)
            if (const auto* text = node()->asString())
                return std::string_view(*text);
        return std::nullopt;
    }
    /// The number (integers as doubles, as PanexJSON holds them), or nothing.
    std::optional<double> number() const {
        if (tape_) {
            // Numbers read from text go through a double, exactly as PanexJSON holds them, so
            // both roads give the same values and the same errors.
            const char type = tapeType();
            if (type == 'l' || type == 'u' || type == 'd')
                return tape::numberAt(word());
            return std::nullopt;
        }
        return at_ ? node()->asDouble() : std::nullopt;
    }
    std::optional<bool> boolean() const {
        if (tape_) {
            const char type = tapeType();
            if (type == 't' || type == 'f')
                return type == 't';
            return std::nullopt;
        }
        return at_ ? node()->asBool() : std::nullopt;
    }
    /// The first tape word of a value read from text; null for a PanexJSON node or no value.
    const std::uint64_t* textWord() const { return tape_ ? word() : nullptr; }
    /// A PanexJSON copy of the value (null for an absent view).
    PanexJSON materialized() const;

private:
    friend struct JSONRefAccess;
    const PanexJSON* node() const { return static_cast<const PanexJSON*>(at_); }
    const std::uint64_t* word() const { return static_cast<const std::uint64_t*>(at_); }
    char tapeType() const { return tape::typeOf(word()); }
    static PanexJSON::Kind tapeKind(char type) {
        switch (type) {
        case 't':
        case 'f':
            return PanexJSON::Kind::boolean;
        case 'l':
        case 'u':
        case 'd':
            return PanexJSON::Kind::number;
        case '"':
            return PanexJSON::Kind::string;
        case '[':
            return PanexJSON::Kind::array;
        case '{':
            return PanexJSON::Kind::object;
        default:
            return PanexJSON::Kind::null;
        }
    }

    // A PanexJSON node, or the first tape word of a parsed text's value when tape_ is set.
    const void* at_ = nullptr;
    const ParsedTape* tape_ = nullptr;
};

/// Parses JSON text for decoding without building a PanexJSON; reuse one object to reuse its
/// buffers. The views it hands out are valid until the next parse or its destruction.
class PanexParsedText {
public:
    PanexParsedText();
    ~PanexParsedText();
    PanexParsedText(const PanexParsedText&) = delete;
    PanexParsedText& operator=(const PanexParsedText&) = delete;

    /// The root value of `text`; throws PanexJSONSyntaxError when it is not JSON.
    JSONRef parse(std::string_view text);
    /// The same; a string with room for the parser's padding after its bytes is read in place
    /// rather than copied.
    JSONRef parse(const std::string& text);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    ParsedTape tape_;
};

// Writers of the plain value types. Generated types have their own overloads.
inline PanexJSON encode(const std::string& value) {
    return PanexJSON(value);
}
inline PanexJSON encode(const PanexString& value) {
    return PanexJSON(value.view());
}
inline PanexJSON encode(std::int64_t value) {
    return PanexJSON(value);
}
inline PanexJSON encode(double value) {
    return PanexJSON(value);
}
inline PanexJSON encode(bool value) {
    return PanexJSON(value);
}
inline PanexJSON encode(const PanexJSON& value) {
    return value;
}
PanexJSON encode(const std::map<std::string, std::string>& value);
PanexJSON encode(const std::map<std::string, std::optional<std::string>>& value);
PanexJSON encode(const PanexStringMap<PanexString>& value);
PanexJSON encode(const PanexStringMap<std::optional<PanexString>>& value);

template <typename T> PanexJSON encode(const std::vector<T>& values) {
    PanexJSON::Array array;
    array.reserve(values.size());
    for (const auto& value : values)
        array.push_back(encode(static_cast<const T&>(value)));
    return PanexJSON(std::move(array));
}

// Readers of the plain value types; each throws PanexDecodingError.
void decode(JSONRef json, std::string& out);
/// Copies the text into the thread's decoding arena when a TextScope is active.
void decode(JSONRef json, PanexString& out);
void decode(JSONRef json, std::int64_t& out);
void decode(JSONRef json, double& out);
void decode(JSONRef json, bool& out);
void decode(JSONRef json, PanexJSON& out);
void decode(JSONRef json, std::map<std::string, std::string>& out);
void decode(JSONRef json, std::map<std::string, std::optional<std::string>>& out);
void decode(JSONRef json, PanexStringMap<PanexString>& out);
void decode(JSONRef json, PanexStringMap<std::optional<PanexString>>& out);

namespace decoding {
/// Calls `each(context, position, element)` for every element; wrong kind (or null) unless
/// `json` is an array. Returns the number of elements.
std::size_t forEachElement(JSONRef json, std::size_t (*count)(void*, std::size_t),
                           void (*each)(void*, std::size_t, JSONRef), void* context);
/// The integer reader beyond its common case (an integer read from text within 2^53).
void decodeInteger(JSONRef json, std::int64_t& out);
} // namespace decoding

// Readers into a value just constructed by default (a new vector element, an optional just
// emplaced, a member of a record being decoded). They skip the copy that lets decode() leave its
// target unchanged on failure: on failure the target holds a partial value, and every caller
// discards it. Generated records have their own overloads; any other type is read by decode().
template <typename T> void decodeFresh(JSONRef json, T& out) {
    decode(json, out);
}
template <typename T> void decodeFresh(JSONRef json, std::vector<T>& out);
template <typename T> void decodeFresh(JSONRef json, Box<T>& out);

inline void decodeFresh(JSONRef json, PanexString& out);
inline void decodeFresh(JSONRef json, std::int64_t& out);
inline void decodeFresh(JSONRef json, bool& out);

template <typename T> void decodeFresh(JSONRef json, std::vector<T>& out) {
    decoding::forEachElement(
        json,
        [](void* context, std::size_t size) {
            static_cast<std::vector<T>*>(context)->reserve(size);
            return size;
        },
        [](void* context, std::size_t index, JSONRef element) {
            // (std::vector<bool> has no element to decode into.)
            auto& decoded = *static_cast<std::vector<T>*>(context);
            try {
                if constexpr (std::is_same_v<T, bool>) {
                    bool value{};
                    decode(element, value);
                    decoded.push_back(value);
                } else {
                    decodeFresh(element, decoded.emplace_back());
                }
            } catch (PanexDecodingError& error) {
                error.enterIndex(index);
                throw;
            }
        },
        &out);
}

template <typename T> void decode(JSONRef json, std::vector<T>& out) {
    // Decoded apart: a failure leaves `out` as it was, never a partial vector.
    std::vector<T> values;
    decodeFresh(json, values);
    out = std::move(values);
}

template <typename T> void decode(JSONRef json, Box<T>& out) {
    decode(json, *out);
}
template <typename T> void decodeFresh(JSONRef json, Box<T>& out) {
    decodeFresh(json, *out);
}

/// Decodes one value of any schema type; throws PanexDecodingError.
template <typename T> T decodeValue(JSONRef json) {
    // The value's strings share a few blocks instead of one heap block each.
    decoding::TextScope texts;
    T value{};
    decodeFresh(json, value);
    return value;
}
template <typename T> T decodeValue(const PanexJSON& json) {
    return decodeValue<T>(JSONRef(json));
}

/// Decodes one value straight from JSON text; throws PanexJSONSyntaxError or PanexDecodingError.
template <typename T> T decodeValueFromText(std::string_view text) {
    PanexParsedText parsed;
    return decodeValue<T>(parsed.parse(text));
}

/// Helpers of the generated coders.
namespace decoding {

/// Whether T is one of Ts: the cheap test that lets only a union's own alternatives convert to it.
template <typename T, typename... Ts>
inline constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

/// How deeply recursive schema values (layout trees, agent-view filters) may nest before the
/// decoding fails; far below what would exhaust the stack.
inline constexpr int maximumDepth = 200;

/// Counts the nesting of recursive decoders on this thread; too deep fails with wrong kind.
class DepthGuard {
public:
    DepthGuard();
    ~DepthGuard();
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

/// Reads the members of a record in one pass: `json` must be an object (else null / wrong kind
/// naming `typeName`); slots[i] receives the member under keys[i] (the last one when a key is
/// repeated) and stays absent when there is none. `keys` are sorted by bytes.
void members(JSONRef json, std::string_view typeName, const std::string_view* keys,
             std::size_t count, JSONRef* slots);
/// The member in `slot`, which must be present (null included); missing key `key` otherwise.
[[noreturn]] void failMissingMember(std::string_view key);
[[gnu::always_inline]] inline JSONRef required(JSONRef slot, std::string_view key) {
    if (slot.isAbsent())
        failMissingMember(key);
    return slot;
}
/// Whether an optional member holds a value: absent and null both give no value.
[[gnu::always_inline]] inline bool present(JSONRef slot) {
    return !slot.isAbsent() && !slot.isNull();
}
/// Throws null / wrong kind naming `typeName` for a value that is not a string.
[[noreturn]] void failString(JSONRef json, std::string_view typeName);
/// The string, or null / wrong kind naming `typeName`.
inline std::string_view string(JSONRef json, std::string_view typeName) {
    const std::optional<std::string_view> text = json.string();
    if (!text)
        failString(json, typeName);
    return *text;
}
/// The tag text of a tagged union: `json` must be an object with a string under `tagKey`.
std::string_view tag(JSONRef json, std::string_view tagKey, std::string_view typeName);
/// The position of `text` in the byte-sorted `texts`, or `count` when it is not there.
std::size_t find(const std::string_view* texts, std::size_t count, std::string_view text);
/// Adds a member to an object being written (not a template, so that every key length does not
/// instantiate the map's insertion anew).
void put(PanexJSON::Object& object, std::string_view key, PanexJSON value);
/// `payload` (an object) with the tag member set, replacing any member of that name.
PanexJSON withTag(PanexJSON payload, std::string_view tagKey, std::string_view tagText);

/// The hash of a string enumeration: its case position, and for the catch-all its text.
std::size_t enumerationHash(std::size_t position, bool catchAll, const std::string& text);

/// Strings are equal when canonically equivalent (equal bytes answer at once).
bool equalStrings(std::string_view a, std::string_view b);

// Every overload is declared before any template body so that nested containers
// (an optional array of strings, an optional map) find the right one.
template <typename T> bool equalValues(const T& a, const T& b);
inline bool equalValues(const std::string& a, const std::string& b) {
    return equalStrings(a, b);
}
inline bool equalValues(const PanexString& a, const PanexString& b) {
    return equalStrings(a.view(), b.view());
}
inline bool equalValues(double a, double b) {
    return a == b;
}
template <typename T> bool equalValues(const std::optional<T>& a, const std::optional<T>& b);
template <typename T> bool equalValues(const std::vector<T>& a, const std::vector<T>& b);
bool equalValues(const std::map<std::string, std::string>& a,
                 const std::map<std::string, std::string>& b);
bool equalValues(const std::map<std::string, std::optional<std::string>>& a,
                 const std::map<std::string, std::optional<std::string>>& b);
bool equalValues(const PanexStringMap<PanexString>& a, const PanexStringMap<PanexString>& b);
bool equalValues(const PanexStringMap<std::optional<PanexString>>& a,
                 const PanexStringMap<std::optional<PanexString>>& b);

template <typename T> bool equalValues(const T& a, const T& b) {
    return a == b;
}
template <typename T> bool equalValues(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || equalValues(*a, *b);
}
template <typename T> bool equalValues(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!equalValues(static_cast<const T&>(a[i]), static_cast<const T&>(b[i])))
            return false;
    return true;
}
} // namespace decoding

inline void decodeFresh(JSONRef json, PanexString& out) {
    out = decoding::keepText(decoding::string(json, "string"));
}

inline void decodeFresh(JSONRef json, std::int64_t& out) {
    if (const std::uint64_t* word = json.textWord(); word && tape::typeOf(word) == 'l') {
        // An integer within 2^53 is exactly the double every number goes through: taken as it
        // is, with the same result as the full reader's checks.
        constexpr std::int64_t exact = std::int64_t(1) << 53;
        const auto whole = static_cast<std::int64_t>(word[1]);
        if (whole >= -exact && whole <= exact) {
            out = whole;
            return;
        }
    }
    decoding::decodeInteger(json, out);
}

inline void decodeFresh(JSONRef json, bool& out) {
    if (const std::uint64_t* word = json.textWord()) {
        const char type = tape::typeOf(word);
        if (type == 't' || type == 'f') {
            out = type == 't';
            return;
        }
    }
    decode(json, out);
}

} // namespace panex
