/*
 * Keeps one shared table of id texts, so an id is a pointer into that table and equal ids share
 * one pointer. Storing goes through intern, which may add a text, while lookups by text go through
 * existing, which does not. Holders keep their entries in a vector that is scanned in insertion
 * order.
 */
#include "layoutkernel/core/Property.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace layout {

namespace {
struct Interner {
    std::shared_mutex mutex;
    std::unordered_set<std::string> texts; // guarded by mutex; nodes never move
};

Interner& interner() {
    // Built on first use, so ids constructed during static initialization elsewhere find the table
    // ready.
    static Interner instance;
    return instance;
}

const std::string* intern(std::string_view text) {
    Interner& in = interner();
    std::string key(text);
    {
        std::shared_lock lock(in.mutex);
        auto it = in.texts.find(key);
        if (it != in.texts.end())
            return &*it;
    }
    // Another thread may add the same text between the two locks; insert then returns the element
    // already there, so both callers get the same pointer.
    std::unique_lock lock(in.mutex);
    return &*in.texts.insert(std::move(key)).first;
}
} // namespace

PropertyId::PropertyId() : text_(intern({})) {}

std::optional<PropertyId> PropertyId::existing(std::string_view text) {
    Interner& in = interner();
    std::shared_lock lock(in.mutex);
    auto it = in.texts.find(std::string(text));
    if (it == in.texts.end())
        return std::nullopt;
    return PropertyId(&*it);
}
PropertyId::PropertyId(std::string_view text) : text_(intern(text)) {}

IPropertyHolder& IPropertyHolder::setProperty(const PropertyId& id, Value value) {
    for (auto it = properties_.begin(); it != properties_.end(); ++it) {
        if (it->first == id) {
            // Erasing invalidates the iterator, so the method returns right after the change.
            if (value.isAbsent())
                properties_.erase(it);
            else
                it->second = std::move(value);
            return *this;
        }
    }
    if (!value.isAbsent())
        properties_.emplace_back(id, std::move(value));
    return *this;
}

const Value& IPropertyHolder::getProperty(std::string_view id) const {
    // Static because a reference to it is returned and must outlive the call.
    static const Value absent;
    auto existing = PropertyId::existing(id);
    const Value* stored = existing ? find(*existing) : nullptr;
    return stored ? *stored : absent;
}

IPropertyHolder& IPropertyHolder::copyProperties(const IPropertyHolder& other) {
    if (&other == this)
        return *this;
    for (const auto& [id, value] : other.properties_)
        setProperty(id, value);
    return *this;
}

Dictionary IPropertyHolder::getAllProperties() const {
    Dictionary result;
    result.reserve(properties_.size());
    for (const auto& [id, value] : properties_)
        result.set(id.text(), value);
    return result;
}

int PropertyHolderComparator::compare(const IPropertyHolder& a, const IPropertyHolder& b) const {
    // A default counts as a value here, so a property that has one makes any two holders compare
    // as 0.
    bool first = !a.getProperty(*property).isAbsent();
    bool second = !b.getProperty(*property).isAbsent();
    if (first && !second)
        return -1;
    if (second && !first)
        return 1;
    return 0;
}

std::string ExclusiveBounds::ExclusiveLowerBound::description() const {
    return formatDouble(exclusiveLowerBound) + " (exclusive)";
}

std::string ExclusiveBounds::ExclusiveUpperBound::description() const {
    return formatDouble(exclusiveUpperBound) + " (exclusive)";
}

} // namespace layout
