#pragma once
// The multiplexer client's one JSON value: every request, reply and event line is held as a
// PanexJSON while it is built, read and dispatched.
//
// A parsed value takes its strings and its arrays' and objects' storage from a few shared chunks
// (see platform/SharedText.hpp) rather than one heap block each: a reply of a megabyte was tens
// of thousands of allocations to make and as many to free. Values stay independent: each piece
// keeps its chunk alive, and values can be copied, changed and freed anywhere, on any thread.

#include "panexkit/PanexSchemaString.hpp"
#include "platform/SharedText.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace panex {

class PanexJSON;

/// The key of an object member. Keys are short names: up to 15 bytes are held inline, longer ones
/// in a heap block of their own (as std::string does). Sixteen bytes where std::string takes 32
/// make a member 48 bytes instead of 64: a large reply is mostly its objects' members, and writing
/// them while parsing and walking them to free them was most of what parsing cost beyond the
/// tokenizer. Reads like a constant std::string: converts to std::string and std::string_view,
/// compares with both and with literals, hashes and prints in tests.
class PanexJSONKey {
public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;
    /// The longest key held inline.
    static constexpr size_type inlineCapacity = 15;

    PanexJSONKey() noexcept { setEmpty(); }
    PanexJSONKey(std::string_view text) {
        if (text.size() > inlineCapacity) {
            makeLong(text);
            return;
        }
        setInline(text.data(), text.size());
    }
    PanexJSONKey(const char* text) : PanexJSONKey(std::string_view(text)) {}
    PanexJSONKey(const std::string& text) : PanexJSONKey(std::string_view(text)) {}
    PanexJSONKey(const PanexString& text) : PanexJSONKey(text.view()) {}
    PanexJSONKey(const PanexJSONKey& other) {
        if (other.isLong())
            makeLong(other.view());
        else
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
    PanexJSONKey(PanexJSONKey&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.setEmpty();
    }
    PanexJSONKey& operator=(const PanexJSONKey& other) {
        PanexJSONKey copy(other);
        swap(copy);
        return *this;
    }
    PanexJSONKey& operator=(PanexJSONKey&& other) noexcept {
        PanexJSONKey taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~PanexJSONKey() {
        if (isLong())
            freeLong();
    }

    void swap(PanexJSONKey& other) noexcept {
        char kept[sizeof bytes_];
        std::memcpy(kept, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, kept, sizeof bytes_);
    }

    const char* data() const noexcept {
        return isLong() ? longBlock() + sizeof(size_type) : bytes_;
    }
    const char* c_str() const noexcept { return data(); }
    size_type size() const noexcept {
        if (!isLong())
            return inlineCapacity - static_cast<unsigned char>(bytes_[inlineCapacity]);
        size_type size;
        std::memcpy(&size, longBlock(), sizeof size);
        return size;
    }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    char operator[](size_type i) const noexcept { return data()[i]; }

    std::string_view view() const noexcept {
        if (!isLong())
            return {bytes_, inlineCapacity - static_cast<unsigned char>(bytes_[inlineCapacity])};
        return {longBlock() + sizeof(size_type), size()};
    }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    size_type find(std::string_view text, size_type from = 0) const noexcept {
        return view().find(text, from);
    }
    size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
    std::string substr(size_type from = 0, size_type count = npos) const {
        return std::string(view().substr(from, count));
    }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const PanexJSONKey& a, const PanexJSONKey& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const PanexJSONKey& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const PanexJSONKey& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const PanexJSONKey& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const PanexJSONKey& a, const PanexJSONKey& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const PanexJSONKey& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const PanexJSONKey& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const PanexJSONKey& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const PanexJSONKey& a, std::string_view b) {
        std::string out(a.view());
        out.append(b);
        return out;
    }
    friend std::string operator+(std::string_view a, const PanexJSONKey& b) {
        std::string out(a);
        out.append(b.view());
        return out;
    }
    friend std::string operator+(const PanexJSONKey& a, const char* b) {
        return a + std::string_view(b);
    }
    friend std::string operator+(const char* a, const PanexJSONKey& b) {
        return std::string_view(a) + b;
    }
    friend std::string operator+(const PanexJSONKey& a, const std::string& b) {
        return a + std::string_view(b);
    }
    friend std::string operator+(const std::string& a, const PanexJSONKey& b) {
        return std::string_view(a) + b;
    }
    friend std::string& operator+=(std::string& out, const PanexJSONKey& key) {
        return out.append(key.view());
    }

private:
    // Inline: the bytes, a NUL after them, and in the last byte 15 minus the size (so a key of
    // 15 bytes ends in the NUL it needs). Long: the last byte is longTag and the first eight hold
    // the block's address; the block holds the size, the bytes and a NUL.
    static constexpr unsigned char longTag = 0xFF;

    bool isLong() const noexcept {
        return static_cast<unsigned char>(bytes_[inlineCapacity]) == longTag;
    }
    const char* longBlock() const noexcept {
        const char* block;
        std::memcpy(&block, bytes_, sizeof block);
        return block;
    }
    void setEmpty() noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        bytes_[inlineCapacity] = static_cast<char>(inlineCapacity);
    }
    /// Most keys are copied from a parsed text: fixed-size, possibly overlapping copies stay
    /// inline where a call to memcpy cost more than the copy.
    void setInline(const char* text, size_type size) noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        if (size >= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, text, 8);
            std::memcpy(&tail, text + size - 8, 8);
            std::memcpy(bytes_, &head, 8);
            std::memcpy(bytes_ + size - 8, &tail, 8);
        } else if (size >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, text, 4);
            std::memcpy(&tail, text + size - 4, 4);
            std::memcpy(bytes_, &head, 4);
            std::memcpy(bytes_ + size - 4, &tail, 4);
        } else {
            for (size_type i = 0; i < size; ++i)
                bytes_[i] = text[i];
        }
        bytes_[inlineCapacity] = static_cast<char>(inlineCapacity - size);
    }
    void makeLong(std::string_view text);
    void freeLong() noexcept;

    alignas(8) char bytes_[16];
};
static_assert(sizeof(PanexJSONKey) == 16);

std::ostream& operator<<(std::ostream& out, const PanexJSONKey& key);
/// How test failures print it: as text, not as a range of characters.
void PrintTo(const PanexJSONKey& key, std::ostream* out);

/// The members of a JSON object: unique keys kept sorted in one flat vector, with the part of the
/// std::map interface the system uses (find, emplace, insert_or_assign, at, operator[], erase,
/// iteration in key order). One allocation per object instead of one per member keeps parsing and
/// building large replies cheap. Keys must not be changed through an iterator.
class PanexJSONObject {
public:
    using key_type = PanexJSONKey;
    using mapped_type = PanexJSON;
    using value_type = std::pair<PanexJSONKey, PanexJSON>;
    using Storage = std::vector<value_type, tolvan::ArenaAllocator<value_type>>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;
    using size_type = std::size_t;

    PanexJSONObject() = default;
    /// A repeated key keeps its first value, as std::map does.
    PanexJSONObject(std::initializer_list<std::pair<const std::string, PanexJSON>> members);
    /// Takes members in any order; a repeated key keeps its last value (as JSON decoders do).
    static PanexJSONObject fromUnsorted(Storage members);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;
    size_type size() const;
    bool empty() const;
    void clear();
    void reserve(size_type n);

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_type count(std::string_view key) const;
    bool contains(std::string_view key) const;
    /// Throws std::out_of_range when the key is missing.
    PanexJSON& at(std::string_view key);
    const PanexJSON& at(std::string_view key) const;
    /// The member, inserted as null when missing.
    PanexJSON& operator[](std::string_view key);

    /// Inserts when the key is missing; an existing member is left unchanged.
    template <typename K, typename... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args);
    template <typename K, typename... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        return emplace(std::forward<K>(key), std::forward<Args>(args)...);
    }
    /// As emplace; a hint at the end makes building an object in key order cheap.
    template <typename K, typename... Args>
    iterator emplace_hint(const_iterator hint, K&& key, Args&&... args);
    std::pair<iterator, bool> insert(value_type member);
    /// Inserts, or replaces the value of an existing member.
    template <typename K, typename V>
    std::pair<iterator, bool> insert_or_assign(K&& key, V&& value);

    size_type erase(std::string_view key);
    iterator erase(const_iterator position);

    bool operator==(const PanexJSONObject& other) const;

private:
    friend class PanexJSONReader;
    iterator lowerBound(std::string_view key);
    const_iterator lowerBound(std::string_view key) const;
    /// A key as the members hold it.
    template <typename K> static PanexJSONKey makeKey(K&& key) {
        if constexpr (std::is_same_v<std::remove_cvref_t<K>, PanexJSONKey>)
            return std::forward<K>(key);
        else
            return PanexJSONKey(std::string_view(key));
    }

    Storage members_; // sorted by key, keys unique
};

/// Raised when text handed to PanexJSON::parse is not valid JSON.
class PanexJSONSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Raised when a value cannot be written as JSON text for a peer (it holds a NaN or an infinity).
class PanexJSONEncodingError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// A JSON value with value semantics. Every number is a double (integers above 2^53 lose
/// precision); objects have unique keys and no significant order.
class PanexJSON {
public:
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };
    using Array = std::vector<PanexJSON, tolvan::ArenaAllocator<PanexJSON>>;
    using Object = PanexJSONObject;

    PanexJSON() noexcept {} // null
    PanexJSON(std::nullptr_t) noexcept {}
    PanexJSON(bool b) noexcept : boolean_(b), kind_(Kind::boolean) {}
    PanexJSON(double d) noexcept : number_(d), kind_(Kind::number) {}
    template <typename I,
              std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    PanexJSON(I i) noexcept : number_(static_cast<double>(i)), kind_(Kind::number) {}
    PanexJSON(const char* s) : PanexJSON(std::string_view(s)) {}
    PanexJSON(const std::string& s) : PanexJSON(std::string_view(s)) {}
    PanexJSON(std::string_view s) : string_(tolvan::keepText(s)), kind_(Kind::string) {}
    PanexJSON(PanexString s) noexcept : string_(std::move(s)), kind_(Kind::string) {}
    PanexJSON(Array a) noexcept : array_(std::move(a)), kind_(Kind::array) {}
    PanexJSON(Object o) noexcept : object_(std::move(o)), kind_(Kind::object) {}

    PanexJSON(const PanexJSON& other);
    PanexJSON(PanexJSON&& other) noexcept { moveFrom(other); }
    PanexJSON& operator=(const PanexJSON& other);
    PanexJSON& operator=(PanexJSON&& other) noexcept {
        if (this != &other) {
            // Taken out first: `other` may be a part of this value.
            PanexJSON taken(std::move(other));
            destroy();
            moveFrom(taken);
        }
        return *this;
    }
    ~PanexJSON() { destroy(); }

    /// An array literal: PanexJSON::array({1, "two", nullptr}).
    static PanexJSON array(std::initializer_list<PanexJSON> items) { return Array(items); }
    /// An object literal: PanexJSON::object({{"a", 1}}). A repeated key keeps the first value.
    static PanexJSON object(std::initializer_list<std::pair<const std::string, PanexJSON>> members);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }

    /// The member under `key` of an object; nullptr when missing or when this is no object.
    const PanexJSON* member(std::string_view key) const;
    /// The element at `index` of an array; nullptr when out of range or when this is no array.
    const PanexJSON* element(std::int64_t index) const;

    std::optional<bool> asBool() const;
    std::optional<double> asDouble() const;
    /// A number truncated toward zero, clamped into the 64-bit range (NaN gives 0); nothing for
    /// any other kind.
    std::optional<std::int64_t> asInt() const;
    const PanexString* asString() const { return kind_ == Kind::string ? &string_ : nullptr; }
    const Array* asArray() const { return kind_ == Kind::array ? &array_ : nullptr; }
    const Object* asObject() const { return kind_ == Kind::object ? &object_ : nullptr; }
    Array* asArray() { return kind_ == Kind::array ? &array_ : nullptr; }
    Object* asObject() { return kind_ == Kind::object ? &object_ : nullptr; }

    /// Parses one JSON text; throws PanexJSONSyntaxError when it is not valid JSON or nests
    /// deeper than the parser allows.
    static PanexJSON parse(std::string_view text);

    /// Compact JSON text. Whole numbers below 2^53 in magnitude are written without a fraction;
    /// other numbers in their shortest round-trip form. A non-finite number anywhere makes the
    /// whole text "null". Never fails.
    std::string serialized() const;
    /// As serialized(), but throws PanexJSONEncodingError instead of writing "null" for a value
    /// holding a non-finite number: what goes to a peer must say what the caller meant.
    std::string serializedForSending() const;

    /// The members of an object value; an empty map for any other kind.
    static Object objectFields(const PanexJSON& encoded);

    /// Same kind and equal payloads; strings compare by canonical equivalence, numbers as
    /// doubles, objects by keys and members regardless of order.
    bool operator==(const PanexJSON& other) const;

private:
    friend class PanexJSONReader;
    friend class PanexJSONWriter;

    /// Whether the payload owns anything (a string, an array or an object).
    bool owning() const { return static_cast<std::uint8_t>(kind_) - 2u < 3u; }
    void destroy() noexcept {
        // Strings are most of a parsed value's pieces: theirs is the inline case.
        if (kind_ == Kind::string)
            string_.~PanexString();
        else if (owning())
            destroyContainer();
    }
    void destroyContainer() noexcept;
    /// Takes `other`'s payload into this value, which holds nothing; `other` is left null.
    void moveFrom(PanexJSON& other) noexcept {
        if (other.owning()) {
            moveOwned(other);
        } else {
            std::memcpy(&number_, &other.number_, sizeof number_); // a bool is in these bytes
            kind_ = other.kind_;
        }
    }
    void moveOwned(PanexJSON& other) noexcept;
    /// Copies `other`'s payload into this value, which holds nothing.
    void copyFrom(const PanexJSON& other);

    union {
        bool boolean_;
        double number_;
        PanexString string_;
        Array array_;
        Object object_;
    };
    Kind kind_ = Kind::null;
};

// PanexJSONObject's small members, defined once PanexJSON is complete.
inline PanexJSONObject::iterator PanexJSONObject::begin() {
    return members_.begin();
}
inline PanexJSONObject::iterator PanexJSONObject::end() {
    return members_.end();
}
inline PanexJSONObject::const_iterator PanexJSONObject::begin() const {
    return members_.begin();
}
inline PanexJSONObject::const_iterator PanexJSONObject::end() const {
    return members_.end();
}
inline PanexJSONObject::const_iterator PanexJSONObject::cbegin() const {
    return members_.begin();
}
inline PanexJSONObject::const_iterator PanexJSONObject::cend() const {
    return members_.end();
}
inline PanexJSONObject::size_type PanexJSONObject::size() const {
    return members_.size();
}
inline bool PanexJSONObject::empty() const {
    return members_.empty();
}
inline void PanexJSONObject::clear() {
    members_.clear();
}
inline void PanexJSONObject::reserve(size_type n) {
    members_.reserve(n);
}
inline PanexJSONObject::iterator PanexJSONObject::erase(const_iterator position) {
    return members_.erase(position);
}

inline PanexJSON
PanexJSON::object(std::initializer_list<std::pair<const std::string, PanexJSON>> members) {
    return Object(members);
}

template <typename K, typename... Args>
std::pair<PanexJSONObject::iterator, bool> PanexJSONObject::emplace(K&& key, Args&&... args) {
    std::string_view view(key);
    auto position = lowerBound(view);
    if (position != members_.end() && position->first == view)
        return {position, false};
    position = members_.emplace(position, std::piecewise_construct,
                                std::forward_as_tuple(makeKey(std::forward<K>(key))),
                                std::forward_as_tuple(std::forward<Args>(args)...));
    return {position, true};
}

template <typename K, typename... Args>
PanexJSONObject::iterator PanexJSONObject::emplace_hint(const_iterator hint, K&& key,
                                                        Args&&... args) {
    std::string_view view(key);
    if (hint == members_.end() &&
        (members_.empty() || std::string_view(members_.back().first) < view)) {
        members_.emplace_back(std::piecewise_construct,
                              std::forward_as_tuple(makeKey(std::forward<K>(key))),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return std::prev(members_.end());
    }
    return emplace(std::forward<K>(key), std::forward<Args>(args)...).first;
}

template <typename K, typename V>
std::pair<PanexJSONObject::iterator, bool> PanexJSONObject::insert_or_assign(K&& key, V&& value) {
    std::string_view view(key);
    auto position = lowerBound(view);
    if (position != members_.end() && position->first == view) {
        position->second = PanexJSON(std::forward<V>(value));
        return {position, false};
    }
    position = members_.emplace(position, makeKey(std::forward<K>(key)),
                                PanexJSON(std::forward<V>(value)));
    return {position, true};
}

/// A coding key made from a text or an integer, used to look members up by name.
struct AnyCodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    explicit AnyCodingKey(std::string s) : stringValue(std::move(s)) {}
    explicit AnyCodingKey(int i) : stringValue(std::to_string(i)), intValue(i) {}
    bool operator==(const AnyCodingKey&) const = default;
};

/// The JSON text with every integer literal outside strings written with a ".0" fraction.
/// simdjson refuses integers beyond 64 bits, which JSON allows and which the system holds as the
/// nearest double; written as fractions they read. Nothing else in the text changes.
std::string integersAsFractions(std::string_view text);

/// Appends `text` to `out` as a JSON string literal (quotes included).
void appendJSONString(std::string& out, std::string_view text);

/// Appends a number in the form PanexJSON writes it; returns false for a non-finite number.
bool appendJSONNumber(std::string& out, double value);

} // namespace panex

template <> struct std::hash<panex::PanexJSONKey> {
    std::size_t operator()(const panex::PanexJSONKey& key) const noexcept {
        return std::hash<std::string_view>()(key.view());
    }
};
