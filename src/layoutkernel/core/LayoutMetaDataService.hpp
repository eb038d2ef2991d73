#pragma once
// The process-wide registry of layout algorithms, options and categories.

#include "layoutkernel/core/LayoutAlgorithmData.hpp"
#include "layoutkernel/core/LayoutOptionData.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

class LayoutMetaDataService;

/// What a metadata supplier may register.
class ILayoutMetaDataProviderRegistry {
public:
    virtual ~ILayoutMetaDataProviderRegistry() = default;
    virtual void registerAlgorithm(std::shared_ptr<LayoutAlgorithmData> algorithm) = 0;
    virtual void registerOption(std::shared_ptr<LayoutOptionData> option) = 0;
    virtual void registerCategory(std::shared_ptr<LayoutCategoryData> category) = 0;
    virtual void addDependency(std::string firstId, std::string secondId, Value value) = 0;
    virtual void addOptionSupport(std::string algorithmId, std::string optionId, Value value) = 0;
};

/// A supplier of layout metadata.
class ILayoutMetaDataProvider {
public:
    virtual ~ILayoutMetaDataProvider() = default;
    virtual void registerMetaData(ILayoutMetaDataProviderRegistry& registry) = 0;
};

/// Finds algorithms and options by full id, dotted id suffix or (options) legacy id. Every map is
/// read and written under the service's state lock; the shared instance slot has its own global
/// lock, and the two are never held at once.
class LayoutMetaDataService : public std::enable_shared_from_this<LayoutMetaDataService> {
public:
    struct DependencyTriple {
        std::string firstId;
        std::string secondId;
        Value value;
    };

    /// Collects registrations of one provider and applies the dependencies afterwards.
    class Registry : public ILayoutMetaDataProviderRegistry {
    public:
        explicit Registry(std::weak_ptr<LayoutMetaDataService> service)
            : service_(std::move(service)) {}
        void registerAlgorithm(std::shared_ptr<LayoutAlgorithmData> algorithm) override;
        void registerOption(std::shared_ptr<LayoutOptionData> option) override;
        void registerCategory(std::shared_ptr<LayoutCategoryData> category) override;
        void addDependency(std::string firstId, std::string secondId, Value value) override;
        void addOptionSupport(std::string algorithmId, std::string optionId, Value value) override;
        void applyDependencies();

    private:
        std::weak_ptr<LayoutMetaDataService> service_;
        std::vector<DependencyTriple> optionDependencies_;
        std::vector<DependencyTriple> optionSupport_;
    };

    /// The shared service, created empty on first use.
    static std::shared_ptr<LayoutMetaDataService> instance();
    /// Forgets the shared service; the next access creates a new empty one.
    static void unload();

    void registerAlgorithm(std::shared_ptr<LayoutAlgorithmData> algorithm);
    void registerOption(std::shared_ptr<LayoutOptionData> option);
    void registerCategory(std::shared_ptr<LayoutCategoryData> category);
    void registerLayoutMetaDataProviders(
        const std::vector<std::shared_ptr<ILayoutMetaDataProvider>>& providers);

    std::shared_ptr<LayoutAlgorithmData> getAlgorithmData(std::string_view id) const;
    std::vector<std::shared_ptr<LayoutAlgorithmData>> getAlgorithmData() const;
    /// The one algorithm whose id ends with suffix at a dot (or is it); nothing when ambiguous.
    std::shared_ptr<LayoutAlgorithmData> getAlgorithmDataBySuffix(std::string_view suffix) const;
    std::shared_ptr<LayoutAlgorithmData>
    getAlgorithmDataBySuffixOrDefault(std::optional<std::string_view> suffix,
                                      std::string_view defaultId) const;
    /// By full id, then by legacy id.
    std::shared_ptr<LayoutOptionData> getOptionData(std::string_view id) const;
    std::vector<std::shared_ptr<LayoutOptionData>> getOptionData() const;
    std::shared_ptr<LayoutOptionData> getOptionDataBySuffix(std::string_view suffix) const;
    /// Exact id, legacy id, then suffix; one lock for the whole lookup.
    std::shared_ptr<LayoutOptionData> findOption(std::string_view key) const;
    std::vector<std::shared_ptr<LayoutOptionData>>
    getOptionData(const LayoutAlgorithmData& algorithm, LayoutOptionData::Target target) const;
    std::shared_ptr<LayoutCategoryData> getCategoryData(std::string_view id) const;
    std::vector<std::shared_ptr<LayoutCategoryData>> getCategoryData() const;

    LayoutMetaDataService() = default;

private:
    std::shared_ptr<LayoutAlgorithmData> algorithmBySuffixLocked(std::string_view suffix) const;
    std::shared_ptr<LayoutOptionData> optionByIdLocked(std::string_view id) const;
    std::shared_ptr<LayoutOptionData> optionBySuffixLocked(std::string_view suffix) const;

    mutable std::mutex stateLock_;
    // All guarded by stateLock_.
    std::map<std::string, std::shared_ptr<LayoutAlgorithmData>, std::less<>> layoutAlgorithmMap_;
    std::map<std::string, std::shared_ptr<LayoutOptionData>, std::less<>> layoutOptionMap_;
    std::map<std::string, std::shared_ptr<LayoutOptionData>, std::less<>> legacyLayoutOptionMap_;
    std::map<std::string, std::shared_ptr<LayoutCategoryData>, std::less<>> layoutCategoryMap_;
    mutable std::map<std::string, std::shared_ptr<LayoutAlgorithmData>, std::less<>>
        algorithmSuffixMap_;
    mutable std::map<std::string, std::shared_ptr<LayoutOptionData>, std::less<>> optionSuffixMap_;
};

} // namespace layout
