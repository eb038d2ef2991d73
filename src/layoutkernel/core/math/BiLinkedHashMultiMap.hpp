#pragma once
// A one-to-many map from keys to values that also answers the key of every value and keeps the
// order in which keys first appeared. A value belongs to at most one key: putting it under
// another key moves it.

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace layout {

/// A hash map that remembers the order in which its keys were first inserted.
template <typename K, typename V> class OrderedDictionary {
public:
    /// The stored value, or nothing.
    std::optional<V> get(const K& key) const {
        auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    /// Stores value; a new key joins the end of the key order. Storing nothing removes the key.
    void set(const K& key, std::optional<V> value) {
        if (!value) {
            if (values.erase(key))
                keys.erase(std::find(keys.begin(), keys.end(), key));
            return;
        }
        auto [it, inserted] = values.insert_or_assign(key, std::move(*value));
        if (inserted)
            keys.push_back(key);
    }
    const std::vector<K>& orderedKeys() const { return keys; }

private:
    std::vector<K> keys;
    std::unordered_map<K, V> values;
};

template <typename K, typename V> class BiLinkedHashMultiMap {
public:
    /// Puts value under key, moving it away from its earlier key (which keeps its place and its
    /// possibly empty list). Putting a value again under its own key moves it to the end.
    void put(const K& key, const V& value) {
        auto old = hashMapValuesToKey.find(value);
        if (old != hashMapValuesToKey.end()) {
            std::vector<V> list = multiMapKeyToValues.get(old->second).value_or(std::vector<V>{});
            std::erase(list, value);
            multiMapKeyToValues.set(old->second, std::move(list));
        }
        std::vector<V> list = multiMapKeyToValues.get(key).value_or(std::vector<V>{});
        list.push_back(value);
        multiMapKeyToValues.set(key, std::move(list));
        hashMapValuesToKey.insert_or_assign(value, key);
    }
    void putAll(const K& key, const std::vector<V>& values) {
        for (const V& value : values)
            put(key, value);
    }
    std::optional<K> getKey(const V& value) const {
        auto it = hashMapValuesToKey.find(value);
        if (it == hashMapValuesToKey.end())
            return std::nullopt;
        return it->second;
    }
    std::vector<V> getValues(const K& key) const {
        return multiMapKeyToValues.get(key).value_or(std::vector<V>{});
    }
    /// Every key in the order it was first put.
    const std::vector<K>& keySet() const { return multiMapKeyToValues.orderedKeys(); }
    /// Whether no stored key is greater than key.
    bool isMaximalKey(const K& key) const {
        const auto& keys = keySet();
        return std::none_of(keys.begin(), keys.end(), [&](const K& k) { return key < k; });
    }
    /// Whether no stored key is smaller than key.
    bool isMinimalKey(const K& key) const {
        const auto& keys = keySet();
        return std::none_of(keys.begin(), keys.end(), [&](const K& k) { return k < key; });
    }

private:
    OrderedDictionary<K, std::vector<V>> multiMapKeyToValues;
    std::unordered_map<V, K> hashMapValuesToKey;
};

} // namespace layout
