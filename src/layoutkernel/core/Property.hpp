#pragma once
// Layout properties and the holders that store them. Property ids are interned once, so a read
// on the hot path compares one pointer per stored entry instead of hashing or comparing text.

#include "layoutkernel/core/Value.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace layout {

/// An interned property id: two ids are equal exactly when their texts are.
class PropertyId {
public:
    /// The empty id.
    PropertyId();
    explicit PropertyId(std::string_view text);
    PropertyId(const char* text) : PropertyId(std::string_view(text)) {}
    explicit PropertyId(const std::string& text) : PropertyId(std::string_view(text)) {}
    /// The id of text when it was interned before, else nothing (reads never grow the table).
    static std::optional<PropertyId> existing(std::string_view text);
    const std::string& text() const { return *text_; }
    bool operator==(const PropertyId& other) const { return text_ == other.text_; }

private:
    explicit PropertyId(const std::string* text) : text_(text) {}
    const std::string* text_;
};

/// A property key: an id and an optional default value.
class IProperty {
public:
    IProperty() = default;
    explicit IProperty(PropertyId id, Value defaultValue = {})
        : id_(id), defaultValue_(std::move(defaultValue)) {}
    virtual ~IProperty() = default;
    const PropertyId& id() const { return id_; }
    const std::string& idText() const { return id_.text(); }
    const Value& defaultValue() const { return defaultValue_; }

protected:
    PropertyId id_;
    Value defaultValue_;
};

/// A property whose values are meant to be of type T.
template <typename T> class Property : public IProperty {
public:
    explicit Property(PropertyId id) : IProperty(id) {}
    Property(PropertyId id, T defaultValue) : IProperty(id, Value(std::move(defaultValue))) {}
    /// Another property's id with a new default.
    Property(const IProperty& other, T defaultValue)
        : IProperty(other.id(), Value(std::move(defaultValue))) {}
    /// The empty id with a default.
    static Property withDefault(T defaultValue) {
        return Property(PropertyId(), std::move(defaultValue));
    }
    /// The default as a T, or nothing when there is none or it is of another type.
    std::optional<T> getDefault() const { return defaultValue_.template as<T>(); }
};

/// A typed key holding only an id.
template <typename T> struct IPropertyKey { std::string id; };

/// Marker root of the kernel graph model.
class EObject {
public:
    virtual ~EObject() = default;
};

/// A bag of layout properties keyed by interned id, in insertion order.
class IPropertyHolder {
public:
    virtual ~IPropertyHolder() = default;

    /// Stores value under the property's id; an absent value removes the key.
    IPropertyHolder& setProperty(const IProperty& property, Value value) {
        return setProperty(property.id(), std::move(value));
    }
    IPropertyHolder& setProperty(const PropertyId& id, Value value);
    IPropertyHolder& setProperty(std::string_view id, Value value) {
        return setProperty(PropertyId(id), std::move(value));
    }
    IPropertyHolder& setProperty(const char* id, Value value) {
        return setProperty(std::string_view(id), std::move(value));
    }
    /// The stored value, else the property's default (possibly absent).
    const Value& getProperty(const IProperty& property) const {
        const Value* stored = find(property.id());
        return stored ? *stored : property.defaultValue();
    }
    /// The stored value or absent; no default.
    const Value& getProperty(std::string_view id) const;
    /// The stored value when it is a T, else the property's default when that is a T, else nothing.
    template <typename T> std::optional<T> getProperty(const Property<T>& property) const {
        if (const Value* stored = find(property.id()))
            if (auto v = stored->template as<T>())
                return v;
        return property.defaultValue().template as<T>();
    }
    /// True only when a value is stored; a default never counts.
    bool hasProperty(const IProperty& property) const { return find(property.id()) != nullptr; }
    bool hasProperty(std::string_view id) const {
        auto existing = PropertyId::existing(id);
        return existing && find(*existing) != nullptr;
    }
    /// Merges the other holder's properties into this one, the other's values winning.
    IPropertyHolder& copyProperties(const IPropertyHolder& other);
    /// A copy of the stored properties, in insertion order.
    Dictionary getAllProperties() const;
    /// The stored entries, in insertion order, without copying.
    const std::vector<std::pair<PropertyId, Value>>& entries() const { return properties_; }

    const Value* find(const PropertyId& id) const {
        for (const auto& entry : properties_)
            if (entry.first == id)
                return &entry.second;
        return nullptr;
    }

private:
    std::vector<std::pair<PropertyId, Value>> properties_;
};

/// The plain property holder (option sets, the layered graph's elements, spacings).
class MapPropertyHolder : public IPropertyHolder {};

/// The property holder at the root of the kernel graph model.
class DavPropertyHolder : public EObject, public IPropertyHolder {};

/// Orders holders by whether they have a value for one property (defaults included).
struct PropertyHolderComparator {
    const IProperty* property;
    /// -1 when only the first has a value, 1 when only the second has one, else 0.
    int compare(const IPropertyHolder& a, const IPropertyHolder& b) const;
};

struct ExclusiveBounds {
    struct ExclusiveLowerBound {
        double exclusiveLowerBound;
        /// -1 when value is strictly above the bound, else +1.
        int compare(double value) const { return value > exclusiveLowerBound ? -1 : 1; }
        std::string description() const;
        auto operator<=>(const ExclusiveLowerBound&) const = default;
    };
    struct ExclusiveUpperBound {
        double exclusiveUpperBound;
        /// -1 when value is strictly below the bound, else +1.
        int compare(double value) const { return value < exclusiveUpperBound ? -1 : 1; }
        std::string description() const;
        auto operator<=>(const ExclusiveUpperBound&) const = default;
    };
};

} // namespace layout
