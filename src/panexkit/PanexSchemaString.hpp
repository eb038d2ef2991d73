#pragma once
// The text and string-map types of the multiplexer's decoded records. Decoded strings are shared
// strings (see platform/SharedText.hpp): copied into a few shared blocks while a reply decodes,
// each keeping its block alive. The small maps of a record (labels, tokens) are one sorted vector.

#include "platform/SharedText.hpp"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panex {

using PanexTextBlock = tolvan::SharedTextBlock;
using PanexString = tolvan::SharedString;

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
/// allocation instead of a node and a string per member, and while a reply decodes that one is
/// taken from the chunks its texts are copied into (a snapshot has thousands of such maps, and
/// each a heap block was most of what allocating and freeing it cost). It offers the part of
/// std::map the system uses (find, at, count, contains, iteration in key order, operator[],
/// insert_or_assign, emplace, erase) and converts to and from std::map<std::string, ...>. Keys must
/// not be changed through an iterator.
template <typename V> class PanexStringMap {
public:
    using key_type = PanexString;
    using mapped_type = V;
    using value_type = std::pair<PanexString, V>;
    using Storage = std::vector<value_type, tolvan::ArenaAllocator<value_type>>;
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
using tolvan::currentTextArena;
using tolvan::keepText;
using tolvan::TextArena;
using tolvan::TextScope;
} // namespace decoding

} // namespace panex
