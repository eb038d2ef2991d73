#pragma once
// The text and string-map types of the multiplexer's decoded records. A large reply (a session
// snapshot) holds tens of thousands of strings; as std::string each longer one was a heap block to
// allocate while decoding and to free with the record, most of the decode's time. Decoded strings
// here are copied into a few shared blocks instead, and each string keeps its block alive, so
// records and their strings can be copied, moved and kept apart as freely as before.
//
// PanexString reads like a constant std::string: it converts to std::string and std::string_view,
// compares with both and with literals, hashes, formats with fmt and prints in tests. Changing a
// member means assigning a new value.

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panex {

namespace decoding {
class TextArena;
} // namespace decoding

/// A shared, reference-counted block of text bytes: either one string's own, or an arena chunk
/// holding many decoded strings.
struct PanexTextBlock {
    std::atomic<std::int64_t> references;
    /// Whether this is an arena chunk, whose strings are given back in batches (see release()).
    bool chunk = false;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    static PanexTextBlock* create(std::size_t capacity, std::int64_t references);
    static void destroy(PanexTextBlock* block) noexcept;
    /// Gives back one reference. A decoded record's strings come from a few chunks, one after
    /// another, and an atomic decrement for each was most of the cost of freeing a record: the
    /// references given back to the same chunk in a row are counted on the thread and given back
    /// in one step when it moves on to another chunk or ends. A thread so keeps at most one
    /// chunk a little longer; a block of one string's own is given back at once.
    static void release(PanexTextBlock* block) noexcept;
};

/// An immutable UTF-8 string whose bytes live in a shared block; always NUL-terminated.
class PanexString {
public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;

    PanexString() noexcept = default;
    PanexString(const char* text) : PanexString(std::string_view(text)) {}
    PanexString(const std::string& text) : PanexString(std::string_view(text)) {}
    PanexString(std::string_view text);
    PanexString(const PanexString& other) noexcept
        : data_(other.data_), size_(other.size_), block_(other.block_) {
        retain();
    }
    PanexString(PanexString&& other) noexcept
        : data_(other.data_), size_(other.size_), block_(other.block_) {
        other.data_ = empty_;
        other.size_ = 0;
        other.block_ = nullptr;
    }
    PanexString& operator=(const PanexString& other) noexcept {
        PanexString copy(other);
        swap(copy);
        return *this;
    }
    PanexString& operator=(PanexString&& other) noexcept {
        PanexString taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~PanexString() { release(); }

    void swap(PanexString& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(block_, other.block_);
    }

    const char* data() const noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }
    size_type size() const noexcept { return size_; }
    size_type length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    char operator[](size_type i) const noexcept { return data_[i]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size_ - 1]; }

    std::string_view view() const noexcept { return {data_, size_}; }
    std::string str() const { return std::string(data_, size_); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    size_type find(std::string_view text, size_type from = 0) const noexcept {
        return view().find(text, from);
    }
    size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
    size_type rfind(std::string_view text, size_type from = npos) const noexcept {
        return view().rfind(text, from);
    }
    size_type rfind(char c, size_type from = npos) const noexcept { return view().rfind(c, from); }
    size_type find_first_of(std::string_view chars, size_type from = 0) const noexcept {
        return view().find_first_of(chars, from);
    }
    size_type find_last_of(std::string_view chars, size_type from = npos) const noexcept {
        return view().find_last_of(chars, from);
    }
    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    /// A std::string, as std::string::substr gives.
    std::string substr(size_type from = 0, size_type count = npos) const {
        return std::string(view().substr(from, count));
    }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const PanexString& a, const PanexString& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const PanexString& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const PanexString& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const PanexString& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const PanexString& a, const PanexString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const PanexString& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const PanexString& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const PanexString& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const PanexString& a, std::string_view b) {
        std::string out(a.view());
        out.append(b);
        return out;
    }
    friend std::string operator+(std::string_view a, const PanexString& b) {
        std::string out(a);
        out.append(b.view());
        return out;
    }
    friend std::string operator+(const PanexString& a, const PanexString& b) {
        return a + b.view();
    }
    friend std::string operator+(const PanexString& a, const std::string& b) {
        return a + std::string_view(b);
    }
    friend std::string operator+(const std::string& a, const PanexString& b) {
        return std::string_view(a) + b;
    }
    friend std::string operator+(const PanexString& a, const char* b) {
        return a + std::string_view(b);
    }
    friend std::string operator+(const char* a, const PanexString& b) {
        return std::string_view(a) + b;
    }
    friend std::string operator+(const PanexString& a, char b) {
        std::string out(a.view());
        out.push_back(b);
        return out;
    }
    friend std::string operator+(char a, const PanexString& b) {
        std::string out(1, a);
        out.append(b.view());
        return out;
    }
    friend std::string& operator+=(std::string& out, const PanexString& text) {
        return out.append(text.data_, text.size_);
    }

private:
    friend class decoding::TextArena;
    static constexpr const char* empty_ = "";

    /// Takes a reference the caller already counted in `block`.
    PanexString(const char* data, std::size_t size, PanexTextBlock* block) noexcept
        : data_(data), size_(size), block_(block) {}

    void retain() const noexcept {
        if (block_)
            block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (block_)
            PanexTextBlock::release(block_);
    }

    const char* data_ = empty_;
    std::size_t size_ = 0;
    PanexTextBlock* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const PanexString& text);
/// How test failures print it: as text, not as a range of characters.
void PrintTo(const PanexString& text, std::ostream* out);

/// The plain counterpart of a value held in a PanexStringMap, for conversions to std::map.
template <typename V> struct PlainText;
template <> struct PlainText<PanexString> {
    using type = std::string;
    static std::string from(const PanexString& text) { return text.str(); }
};
template <> struct PlainText<std::optional<PanexString>> {
    using type = std::optional<std::string>;
    static std::optional<std::string> from(const std::optional<PanexString>& text) {
        return text ? std::optional<std::string>(text->str()) : std::nullopt;
    }
};

/// A map of texts kept as one sorted vector: a record's small maps (labels, tokens) cost one
/// allocation instead of a node and a string per member. It offers the part of std::map the
/// system uses (find, at, count, contains, iteration in key order, operator[], insert_or_assign,
/// emplace, erase) and converts to and from std::map<std::string, ...>. Keys must not be changed
/// through an iterator.
template <typename V> class PanexStringMap {
public:
    using key_type = PanexString;
    using mapped_type = V;
    using value_type = std::pair<PanexString, V>;
    using Storage = std::vector<value_type>;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;
    using size_type = std::size_t;
    using Plain = std::map<std::string, typename PlainText<V>::type>;

    PanexStringMap() = default;
    /// A repeated key keeps its first value, as std::map does.
    PanexStringMap(std::initializer_list<value_type> members) {
        members_.reserve(members.size());
        for (const value_type& member : members)
            emplace(member.first, member.second);
    }
    PanexStringMap(const Plain& plain) {
        members_.reserve(plain.size());
        for (const auto& [key, value] : plain)
            members_.emplace_back(PanexString(key), V(value));
    }
    operator Plain() const {
        Plain plain;
        for (const auto& [key, value] : members_)
            plain.emplace_hint(plain.end(), key.str(), PlainText<V>::from(value));
        return plain;
    }

    /// Takes members already sorted by key with each key once (what the decoder checks).
    static PanexStringMap fromSorted(Storage members) {
        PanexStringMap map;
        map.members_ = std::move(members);
        return map;
    }

    iterator begin() { return members_.begin(); }
    iterator end() { return members_.end(); }
    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }
    const_iterator cbegin() const { return members_.begin(); }
    const_iterator cend() const { return members_.end(); }
    size_type size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    void clear() { members_.clear(); }

    iterator find(std::string_view key) {
        auto position = lowerBound(key);
        return position != members_.end() && position->first == key ? position : members_.end();
    }
    const_iterator find(std::string_view key) const {
        auto position = lowerBound(key);
        return position != members_.end() && position->first == key ? position : members_.end();
    }
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }
    bool contains(std::string_view key) const { return find(key) != members_.end(); }
    /// Throws std::out_of_range when the key is missing.
    const V& at(std::string_view key) const {
        auto position = find(key);
        if (position == members_.end())
            throwMissing(key);
        return position->second;
    }
    V& at(std::string_view key) {
        auto position = find(key);
        if (position == members_.end())
            throwMissing(key);
        return position->second;
    }
    /// The member, inserted with an empty value when missing.
    V& operator[](std::string_view key) { return emplace(PanexString(key), V()).first->second; }

    /// Inserts when the key is missing; an existing member is left unchanged.
    std::pair<iterator, bool> emplace(PanexString key, V value) {
        auto position = lowerBound(key);
        if (position != members_.end() && position->first == key)
            return {position, false};
        return {members_.emplace(position, std::move(key), std::move(value)), true};
    }
    std::pair<iterator, bool> insert(value_type member) {
        return emplace(std::move(member.first), std::move(member.second));
    }
    /// Inserts, or replaces the value of an existing member.
    std::pair<iterator, bool> insert_or_assign(PanexString key, V value) {
        auto position = lowerBound(key);
        if (position != members_.end() && position->first == key) {
            position->second = std::move(value);
            return {position, false};
        }
        return {members_.emplace(position, std::move(key), std::move(value)), true};
    }
    size_type erase(std::string_view key) {
        auto position = find(key);
        if (position == members_.end())
            return 0;
        members_.erase(position);
        return 1;
    }
    iterator erase(const_iterator position) { return members_.erase(position); }

    /// Equal bytes, key by key (the records' own equality compares canonically).
    bool operator==(const PanexStringMap& other) const { return members_ == other.members_; }
    friend bool operator==(const PanexStringMap& a, const Plain& b) {
        if (a.size() != b.size())
            return false;
        auto it = b.begin();
        for (const auto& [key, value] : a.members_) {
            if (key != it->first || !(PlainText<V>::from(value) == it->second))
                return false;
            ++it;
        }
        return true;
    }

private:
    iterator lowerBound(std::string_view key) {
        return std::lower_bound(
            members_.begin(), members_.end(), key,
            [](const value_type& m, std::string_view k) { return m.first < k; });
    }
    const_iterator lowerBound(std::string_view key) const {
        return std::lower_bound(
            members_.begin(), members_.end(), key,
            [](const value_type& m, std::string_view k) { return m.first < k; });
    }
    [[noreturn]] static void throwMissing(std::string_view key);

    Storage members_; // sorted by key, keys unique
};

[[noreturn]] void throwMissingMapKey(std::string_view key);
template <typename V> void PanexStringMap<V>::throwMissing(std::string_view key) {
    throwMissingMapKey(key);
}

namespace decoding {

/// Where the strings of one decode are copied: chunks that every string taken from them keeps
/// alive. One is active per thread while a TextScope lives; without one each string gets a
/// block of its own.
class TextArena {
public:
    TextArena() = default;
    ~TextArena() { seal(); }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    /// A string holding a copy of `text`.
    PanexString keep(std::string_view text) {
        const std::size_t need = text.size() + 1;
        if (text.empty())
            return PanexString();
        if (static_cast<std::size_t>(end_ - at_) < need)
            return keepSlow(text);
        return place(text);
    }

    /// Counts the strings handed out of the current chunk into it; the chunk is freed once the
    /// last of them is. Called when a chunk is full and when the arena ends.
    void seal() noexcept;

private:
    PanexString place(std::string_view text) {
        char* at = at_;
        if (!text.empty())
            std::char_traits<char>::copy(at, text.data(), text.size());
        at[text.size()] = '\0';
        at_ += text.size() + 1;
        ++handedOut_;
        return PanexString(at, text.size(), block_);
    }
    PanexString keepSlow(std::string_view text);

    PanexTextBlock* block_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::int64_t handedOut_ = 0;
    std::size_t nextCapacity_ = 4096;
};

/// Makes a TextArena the thread's for its lifetime, unless one already is (nested decodes share
/// the outer one).
class TextScope {
public:
    TextScope();
    ~TextScope();
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

private:
    TextArena* arena_ = nullptr;
};

/// The thread's current arena, if any (set by TextScope). Visible here so that keepText() is
/// inline: decoding calls it for every string.
inline constinit thread_local TextArena* currentTextArena = nullptr;

/// A string holding a copy of `text`, in the thread's current arena when there is one.
inline PanexString keepText(std::string_view text) {
    if (TextArena* arena = currentTextArena)
        return arena->keep(text);
    return PanexString(text);
}

} // namespace decoding
} // namespace panex

template <> struct std::hash<panex::PanexString> {
    std::size_t operator()(const panex::PanexString& text) const noexcept {
        return std::hash<std::string_view>()(text.view());
    }
};

// Written as a string view, honouring width and alignment; defined out of line so that this
// header needs only fmt's core.
template <> struct fmt::formatter<panex::PanexString> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const panex::PanexString& text,
                                         fmt::format_context& context) const;
};
