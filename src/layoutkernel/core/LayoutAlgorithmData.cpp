/*
 * Turns the settings gathered in the two builders into shared metadata records and maintains an
 * algorithm's table of known options. An option counts as known exactly while the table has an
 * entry for it, so the lookups need no separate flag.
 */
#include "layoutkernel/core/LayoutAlgorithmData.hpp"

#include <cstdio>
#include <cstdlib>

namespace layout {

void LayoutAlgorithmData::addKnownOption(const IProperty& key, const Value& defaultValue) {
    if (!defaultValue.isAbsent()) {
        knownOptions_.set(key.idText(), defaultValue);
        return;
    }
    // Forgetting copies every entry but the key's: with {a: 1, b: 2}, an absent default for a
    // leaves {b: 2}. A key that was not known leaves the contents as they were.
    Dictionary kept;
    for (const auto& [id, value] : knownOptions_)
        if (id != key.idText())
            kept.set(id, value);
    knownOptions_ = std::move(kept);
}

std::set<std::string> LayoutAlgorithmData::getKnownOptionIds() const {
    std::set<std::string> ids;
    for (const auto& entry : knownOptions_)
        ids.insert(entry.first);
    return ids;
}

bool LayoutAlgorithmData::knowsOption(std::string_view id) const {
    return knownOptions_.find(id) != nullptr;
}

Value LayoutAlgorithmData::getDefaultValue(std::string_view id) const {
    const Value* v = knownOptions_.find(id);
    return v ? *v : Value();
}

std::shared_ptr<LayoutAlgorithmData> LayoutAlgorithmData::Builder::create() const {
    if (!factory_) {
        std::fputs("LayoutAlgorithmData requires a providerFactory to be set on the Builder\n",
                   stderr);
        std::abort();
    }
    // The constructor is private, so make_shared could not call it; this nested Builder can.
    std::shared_ptr<LayoutAlgorithmData> data(new LayoutAlgorithmData());
    data->id_ = id_;
    data->name_ = name_;
    // Each call makes a new pool, so records from one builder share the factory but not the pool.
    data->providerPool_ = std::make_shared<LayoutProviderPool>(factory_);
    data->category_ = category_;
    data->metaBundleName_ = bundle_;
    data->definingBundleId_ = definingBundle_;
    data->algorithmDescription_ = description_;
    data->imagePath_ = imagePath_;
    data->supportedFeatures_ = features_.value_or(GraphFeatureSet{});
    data->validatorClass_ = validator_;
    return data;
}

std::shared_ptr<LayoutCategoryData> LayoutCategoryData::Builder::create() const {
    auto data = std::make_shared<LayoutCategoryData>();
    data->id_ = id_.value_or("");
    data->name_ = name_.value_or("");
    data->categoryDescription_ = description_.value_or("");
    return data;
}

} // namespace layout
