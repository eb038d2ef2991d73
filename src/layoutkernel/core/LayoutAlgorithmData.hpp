#pragma once
// The metadata records of layout algorithms and algorithm categories.

#include "layoutkernel/core/GraphFeature.hpp"
#include "layoutkernel/core/InstancePool.hpp"
#include "layoutkernel/core/Property.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace layout {

using LayoutProviderPool = InstancePool<std::shared_ptr<AbstractLayoutProvider>>;

/// What algorithms and options have in common.
class ILayoutMetaData {
public:
    virtual ~ILayoutMetaData() = default;
    virtual const std::string& getId() const = 0;
    virtual const std::string& getName() const = 0;
    virtual const std::string& getDescription() const = 0;
};

/// One layout algorithm: its ids and texts, its pool of providers, the graph features it handles
/// and the options it knows with their defaults. Records compare by id.
class LayoutAlgorithmData : public Object, public ILayoutMetaData {
public:
    class Builder;

    const std::string& getId() const override { return id_; }
    const std::string& getName() const override { return name_; }
    const std::string& getDescription() const override { return algorithmDescription_; }
    LayoutProviderPool& getInstancePool() const { return *providerPool_; }
    const std::string& getCategoryId() const { return category_; }
    const std::string& getBundleName() const { return metaBundleName_; }
    const std::string& getDefiningBundleId() const { return definingBundleId_; }
    const std::string& getPreviewImagePath() const { return imagePath_; }
    const GraphFeatureSet& getSupportedFeatures() const { return supportedFeatures_; }
    const std::optional<std::string>& getValidatorClass() const { return validatorClass_; }
    bool supportsFeature(GraphFeature feature) const {
        return supportedFeatures_.contains(feature);
    }

    /// With a default the option becomes known with it; with none it is forgotten.
    void addKnownOption(const IProperty& key, const Value& defaultValue);
    std::set<std::string> getKnownOptionIds() const;
    bool knowsOption(std::string_view id) const;
    bool knowsOption(const IProperty& key) const { return knowsOption(key.idText()); }
    /// The known default of an option, or absent.
    Value getDefaultValue(std::string_view id) const;
    Value getDefaultValue(const IProperty& key) const { return getDefaultValue(key.idText()); }

    bool operator==(const LayoutAlgorithmData& other) const { return id_ == other.id_; }
    std::string description() const override { return id_; }

private:
    LayoutAlgorithmData() = default;

    std::string id_, name_;
    std::shared_ptr<LayoutProviderPool> providerPool_;
    std::string category_, metaBundleName_, definingBundleId_, algorithmDescription_, imagePath_;
    GraphFeatureSet supportedFeatures_;
    std::optional<std::string> validatorClass_;
    Dictionary knownOptions_; // changed only while the record is being set up
};

class LayoutAlgorithmData::Builder {
public:
    Builder& id(std::string v) {
        id_ = std::move(v);
        return *this;
    }
    Builder& name(std::string v) {
        name_ = std::move(v);
        return *this;
    }
    Builder& providerFactory(std::shared_ptr<IFactory> v) {
        factory_ = std::move(v);
        return *this;
    }
    Builder& category(std::string v) {
        category_ = std::move(v);
        return *this;
    }
    Builder& metaBundleName(std::string v) {
        bundle_ = std::move(v);
        return *this;
    }
    Builder& definingBundleId(std::string v) {
        definingBundle_ = std::move(v);
        return *this;
    }
    Builder& description(std::string v) {
        description_ = std::move(v);
        return *this;
    }
    Builder& imagePath(std::string v) {
        imagePath_ = std::move(v);
        return *this;
    }
    Builder& supportedFeatures(GraphFeatureSet v) {
        features_ = v;
        return *this;
    }
    Builder& validatorClass(std::string v) {
        validator_ = std::move(v);
        return *this;
    }
    /// The record; calling it without a provider factory is a programming error that stops the
    /// program with "LayoutAlgorithmData requires a providerFactory to be set on the Builder".
    std::shared_ptr<LayoutAlgorithmData> create() const;

private:
    std::string id_, name_;
    std::shared_ptr<IFactory> factory_;
    std::string category_, bundle_, definingBundle_, description_, imagePath_;
    std::optional<GraphFeatureSet> features_;
    std::optional<std::string> validator_;
};

/// A category of algorithms, for display. Records compare by id.
class LayoutCategoryData : public Object {
public:
    /// A value builder: each setter returns a changed copy.
    class Builder {
    public:
        Builder id(std::string v) const {
            Builder b = *this;
            b.id_ = std::move(v);
            return b;
        }
        Builder name(std::string v) const {
            Builder b = *this;
            b.name_ = std::move(v);
            return b;
        }
        Builder description(std::string v) const {
            Builder b = *this;
            b.description_ = std::move(v);
            return b;
        }
        /// A category with every missing text empty and no layouters.
        std::shared_ptr<LayoutCategoryData> create() const;

    private:
        std::optional<std::string> id_, name_, description_;
    };

    const std::string& getId() const { return id_; }
    const std::string& getName() const { return name_; }
    const std::string& getDescription() const { return categoryDescription_; }
    const std::vector<std::shared_ptr<LayoutAlgorithmData>>& getLayouters() const {
        return layouters_;
    }
    bool operator==(const LayoutCategoryData& other) const { return id_ == other.id_; }

private:
    std::string id_, name_, categoryDescription_;
    std::vector<std::shared_ptr<LayoutAlgorithmData>> layouters_;
};

} // namespace layout
