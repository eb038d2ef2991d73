#pragma once
// The metadata record of one layout option; it is also a property key.

#include "layoutkernel/core/LayoutAlgorithmData.hpp"
#include "layoutkernel/core/Property.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace layout {

/// The value class of an option: a name, optionally a way to make a case from its raw text
/// (enumerations with text raw values) and a way to make a new instance.
struct OptionClass {
    std::string name;
    std::function<std::optional<Value>(std::string_view)> caseForRawValue;
    std::function<Value()> createInstance;

    static const OptionClass* kVector();
    static const OptionClass* kVectorChain();
};

class LayoutOptionData : public IProperty, public ILayoutMetaData {
public:
    enum class OptionType { UNDEFINED, BOOLEAN, INT, STRING, DOUBLE, ENUM, ENUMSET, OBJECT };
    enum class Target { PARENTS, NODES, EDGES, PORTS, LABELS };
    enum class Visibility { VISIBLE, ADVANCED, HIDDEN };
    class Builder;

    /// The record of a builder with only the id set.
    explicit LayoutOptionData(std::string id);

    static std::optional<OptionType> optionTypeFromRawValue(std::string_view text);
    static std::optional<Target> targetFromRawValue(std::string_view text);
    static std::optional<Visibility> visibilityFromRawValue(std::string_view text);

    const std::string& getId() const override { return idText(); }
    const std::string& getName() const override { return name_; }
    const std::string& getDescription() const override { return optionDescription_; }
    const std::string& getGroup() const { return group_; }
    const Value& getDefault() const { return defaultValue(); }
    const Value& getLowerBound() const { return lowerBound_; }
    const Value& getUpperBound() const { return upperBound_; }
    void setLowerBound(Value v) { lowerBound_ = std::move(v); }
    void setUpperBound(Value v) { upperBound_ = std::move(v); }
    Visibility getVisibility() const { return visibility_; }
    const std::vector<std::pair<std::shared_ptr<LayoutOptionData>, Value>>&
    getDependencies() const {
        return dependencies_;
    }
    void addDependency(std::shared_ptr<LayoutOptionData> option, Value value) {
        dependencies_.emplace_back(std::move(option), std::move(value));
    }
    const std::optional<std::vector<std::string>>& getLegacyIds() const { return legacyIds_; }
    const std::set<Target>& getTargets() const { return targets_; }
    OptionType getType() const { return type_; }
    const OptionClass* getOptionClass() const { return clazz_; }

    /// A value of the option's type read from text, or nothing (see the README for the rules).
    Value parseValue(std::string_view text) const;
    /// The case of the option's class whose raw value is exactly text, or nothing.
    Value enumForString(std::string_view text) const;
    /// The set of cases named in text such as "[A, B]"; nothing when any piece names no case.
    std::optional<std::vector<Value>> enumSetForStringArray(std::string_view text) const;
    bool canParseValue() const;
    /// false, 0, "" or 0.0 for the plain types; absent for the others.
    Value getDefaultDefault() const;
    /// ["false", "true"] for BOOLEAN options, else empty; computed once.
    const std::vector<std::string>& getChoices() const;
    int getEnumValueCount() const { return 0; }
    Value getEnumValue(int) const { return {}; }
    /// A new zero vector or empty chain; throws DAVError for any other class.
    Value createDataInstance() const;

    bool operator==(const LayoutOptionData& other) const { return idText() == other.idText(); }

private:
    friend class Builder;
    LayoutOptionData() = default;

    std::string group_;
    std::optional<std::vector<std::string>> legacyIds_;
    const OptionClass* clazz_ = nullptr;
    OptionType type_ = OptionType::UNDEFINED;
    std::string name_;
    std::string optionDescription_;
    std::set<Target> targets_;
    std::vector<std::pair<std::shared_ptr<LayoutOptionData>, Value>> dependencies_;
    mutable std::once_flag choicesOnce_;
    mutable std::vector<std::string> choices_; // written once under choicesOnce_
    Visibility visibility_ = Visibility::VISIBLE;
    Value lowerBound_;
    Value upperBound_;
};

class LayoutOptionData::Builder {
public:
    Builder& id(std::string v) {
        id_ = std::move(v);
        return *this;
    }
    Builder& group(std::string v) {
        group_ = std::move(v);
        return *this;
    }
    Builder& legacyIds(std::vector<std::string> v) {
        legacyIds_ = std::move(v);
        return *this;
    }
    Builder& defaultValue(Value v) {
        default_ = std::move(v);
        return *this;
    }
    Builder& optionClass(const OptionClass* v) {
        clazz_ = v;
        return *this;
    }
    Builder& type(OptionType v) {
        type_ = v;
        return *this;
    }
    Builder& name(std::string v) {
        name_ = std::move(v);
        return *this;
    }
    Builder& description(std::string v) {
        description_ = std::move(v);
        return *this;
    }
    Builder& targets(std::set<Target> v) {
        targets_ = std::move(v);
        return *this;
    }
    Builder& visibility(Visibility v) {
        visibility_ = v;
        return *this;
    }
    Builder& lowerBound(Value v) {
        lower_ = std::move(v);
        return *this;
    }
    Builder& upperBound(Value v) {
        upper_ = std::move(v);
        return *this;
    }
    std::shared_ptr<LayoutOptionData> create() const;

private:
    std::string id_, group_;
    std::optional<std::vector<std::string>> legacyIds_;
    Value default_;
    const OptionClass* clazz_ = nullptr;
    OptionType type_ = OptionType::UNDEFINED;
    std::string name_, description_;
    std::optional<std::set<Target>> targets_;
    Visibility visibility_ = Visibility::VISIBLE;
    Value lower_, upper_;
};

} // namespace layout
