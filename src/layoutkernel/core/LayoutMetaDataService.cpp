/*
 * Holds the registered algorithms, options and categories and finds them by id, legacy id or
 * dotted suffix. Providers fill the service through a Registry, which passes records on at once
 * but keeps links between them until the provider has finished, as a link can name records
 * registered after it. One mutex guards the tables and suffix caches; helpers ending in Locked
 * expect the caller to hold it. The shared instance has a lock of its own, is created on first use
 * and can be dropped with unload.
 */
#include "layoutkernel/core/LayoutMetaDataService.hpp"

namespace layout {

namespace {
// A function-local static is constructed on first call, so the lock is ready even when another
// static's initialiser asks for the service.
std::mutex& instanceLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<LayoutMetaDataService>& instanceSlot() {
    static std::shared_ptr<LayoutMetaDataService> slot; // guarded by instanceLock()
    return slot;
}

// A suffix must cover whole dotted segments. For "org.zeroduz.dav.layered" (23 characters),
// "layered" matches because the character at 23 - 7 - 1 = 15 is a dot, while "ayered" fails
// because index 16 holds "l". The full id matches as well; the size test comes first so that the
// subtraction cannot wrap.
bool matchesSuffix(std::string_view id, std::string_view suffix) {
    if (id.size() < suffix.size() || id.substr(id.size() - suffix.size()) != suffix)
        return false;
    return id.size() == suffix.size() || id[id.size() - suffix.size() - 1] == '.';
}

// Empty text counts as blank, since the loop finds nothing to object to.
bool isBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}
} // namespace

// Returns an owning pointer, so a caller can go on using its service after unload has cleared the
// slot.
std::shared_ptr<LayoutMetaDataService> LayoutMetaDataService::instance() {
    std::lock_guard guard(instanceLock());
    auto& slot = instanceSlot();
    if (!slot)
        slot = std::make_shared<LayoutMetaDataService>();
    return slot;
}

void LayoutMetaDataService::unload() {
    // Declared before the guard so that it is destroyed after it: if this was the last owner, the
    // service is torn down once the lock is free. The move leaves the slot null, and the next
    // instance() call makes a new service.
    std::shared_ptr<LayoutMetaDataService> old;
    std::lock_guard guard(instanceLock());
    old = std::move(instanceSlot());
}

void LayoutMetaDataService::registerAlgorithm(std::shared_ptr<LayoutAlgorithmData> algorithm) {
    std::lock_guard guard(stateLock_);
    // The id is copied first, because the pointer it is read from is moved away in the next
    // statement. A record with the same id is replaced.
    std::string id = algorithm->getId();
    layoutAlgorithmMap_[id] = std::move(algorithm);
}

void LayoutMetaDataService::registerOption(std::shared_ptr<LayoutOptionData> option) {
    std::lock_guard guard(stateLock_);
    layoutOptionMap_[option->idText()] = option;
    // Each legacy id points to the same record as the current id. If two options claim one legacy
    // id, the one registered last gets it.
    if (option->getLegacyIds())
        for (const std::string& legacy : *option->getLegacyIds())
            legacyLayoutOptionMap_[legacy] = option;
}

void LayoutMetaDataService::registerCategory(std::shared_ptr<LayoutCategoryData> category) {
    std::lock_guard guard(stateLock_);
    std::string id = category->getId();
    layoutCategoryMap_[id] = std::move(category);
}

void LayoutMetaDataService::registerLayoutMetaDataProviders(
    const std::vector<std::shared_ptr<ILayoutMetaDataProvider>>& providers) {
    for (const auto& provider : providers) {
        // The registry holds a weak pointer, so this service must be owned by a shared_ptr;
        // otherwise the registrations would go nowhere. stateLock_ is not held here, because the
        // registry's calls take it themselves.
        Registry registry(weak_from_this());
        provider->registerMetaData(registry);
        // Links are resolved after each provider, so they can reach records of this provider and
        // earlier ones, but not those of a provider later in the list.
        registry.applyDependencies();
    }
    std::lock_guard guard(stateLock_);
    // A cached suffix may have become ambiguous through the new options, so the answers are worked
    // out again on demand.
    optionSuffixMap_.clear();
}

std::shared_ptr<LayoutAlgorithmData>
LayoutMetaDataService::getAlgorithmData(std::string_view id) const {
    std::lock_guard guard(stateLock_);
    auto it = layoutAlgorithmMap_.find(id);
    return it == layoutAlgorithmMap_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<LayoutAlgorithmData>> LayoutMetaDataService::getAlgorithmData() const {
    std::lock_guard guard(stateLock_);
    std::vector<std::shared_ptr<LayoutAlgorithmData>> result;
    for (const auto& entry : layoutAlgorithmMap_)
        result.push_back(entry.second);
    return result;
}

// Finds the one algorithm whose id ends in the suffix. Needs stateLock_ held, as it may also write
// the cache.
std::shared_ptr<LayoutAlgorithmData>
LayoutMetaDataService::algorithmBySuffixLocked(std::string_view suffix) const {
    if (auto it = algorithmSuffixMap_.find(suffix); it != algorithmSuffixMap_.end())
        return it->second;
    std::shared_ptr<LayoutAlgorithmData> found;
    for (const auto& [id, algorithm] : layoutAlgorithmMap_) {
        if (!matchesSuffix(id, suffix))
            continue;
        // A second match makes the suffix ambiguous, which gives null just like no match: with
        // "a.tree" and "b.tree" registered, "tree" finds nothing but "a.tree" finds the first.
        if (found)
            return nullptr;
        found = algorithm;
    }
    // Only hits are cached; a miss or an ambiguous suffix is searched again each time.
    if (found)
        algorithmSuffixMap_.emplace(std::string(suffix), found);
    return found;
}

std::shared_ptr<LayoutAlgorithmData>
LayoutMetaDataService::getAlgorithmDataBySuffix(std::string_view suffix) const {
    if (suffix.empty())
        return nullptr;
    std::lock_guard guard(stateLock_);
    return algorithmBySuffixLocked(suffix);
}

// Tries the suffix first and falls back to the default when it is absent, blank, unknown or
// ambiguous. The default is matched as a suffix too, so it may be a short form, and the result is
// null when neither is found.
std::shared_ptr<LayoutAlgorithmData>
LayoutMetaDataService::getAlgorithmDataBySuffixOrDefault(std::optional<std::string_view> suffix,
                                                         std::string_view defaultId) const {
    std::lock_guard guard(stateLock_);
    if (suffix && !isBlank(*suffix) && !suffix->empty())
        if (auto found = algorithmBySuffixLocked(*suffix))
            return found;
    if (!isBlank(defaultId) && !defaultId.empty())
        return algorithmBySuffixLocked(defaultId);
    return nullptr;
}

// Current ids take precedence over legacy ones, so an option's present id cannot be shadowed by
// another option's old id.
std::shared_ptr<LayoutOptionData>
LayoutMetaDataService::optionByIdLocked(std::string_view id) const {
    if (auto it = layoutOptionMap_.find(id); it != layoutOptionMap_.end())
        return it->second;
    if (auto it = legacyLayoutOptionMap_.find(id); it != legacyLayoutOptionMap_.end())
        return it->second;
    return nullptr;
}

std::shared_ptr<LayoutOptionData>
LayoutMetaDataService::optionBySuffixLocked(std::string_view suffix) const {
    if (auto it = optionSuffixMap_.find(suffix); it != optionSuffixMap_.end())
        return it->second;
    std::shared_ptr<LayoutOptionData> found;
    for (const auto& [id, option] : layoutOptionMap_) {
        if (!matchesSuffix(id, suffix))
            continue;
        if (found)
            return nullptr;
        found = option;
    }
    // Legacy ids are searched only when no current id matched. An ambiguous current suffix has
    // already returned null and does not get here.
    if (!found) {
        for (const auto& [id, option] : layoutOptionMap_) {
            if (!option->getLegacyIds())
                continue;
            for (const std::string& legacy : *option->getLegacyIds()) {
                if (!matchesSuffix(legacy, suffix))
                    continue;
                if (found)
                    return nullptr;
                found = option;
            }
        }
    }
    if (found)
        optionSuffixMap_.emplace(std::string(suffix), found);
    return found;
}

std::shared_ptr<LayoutOptionData> LayoutMetaDataService::getOptionData(std::string_view id) const {
    std::lock_guard guard(stateLock_);
    return optionByIdLocked(id);
}

std::vector<std::shared_ptr<LayoutOptionData>> LayoutMetaDataService::getOptionData() const {
    std::lock_guard guard(stateLock_);
    std::vector<std::shared_ptr<LayoutOptionData>> result;
    for (const auto& entry : layoutOptionMap_)
        result.push_back(entry.second);
    return result;
}

std::shared_ptr<LayoutOptionData>
LayoutMetaDataService::getOptionDataBySuffix(std::string_view suffix) const {
    if (suffix.empty())
        return nullptr;
    std::lock_guard guard(stateLock_);
    return optionBySuffixLocked(suffix);
}

// Goes from exact to loose: current id, legacy id, then suffix. Both steps run under one lock, so
// no registration can come between them.
std::shared_ptr<LayoutOptionData> LayoutMetaDataService::findOption(std::string_view key) const {
    std::lock_guard guard(stateLock_);
    if (auto found = optionByIdLocked(key))
        return found;
    // An empty key may be looked up as an exact id but must not reach the suffix search, where it
    // would match any id ending in a dot.
    if (key.empty())
        return nullptr;
    return optionBySuffixLocked(key);
}

std::vector<std::shared_ptr<LayoutOptionData>>
LayoutMetaDataService::getOptionData(const LayoutAlgorithmData& algorithm,
                                     LayoutOptionData::Target target) const {
    std::lock_guard guard(stateLock_);
    std::vector<std::shared_ptr<LayoutOptionData>> result;
    for (const auto& [id, option] : layoutOptionMap_) {
        // The option that selects the algorithm is included even if the algorithm does not list
        // it; the target test below still applies to it.
        bool known = algorithm.knowsOption(id) || id == "org.zeroduz.dav.algorithm";
        if (known && option->getTargets().count(target))
            result.push_back(option);
    }
    return result;
}

std::shared_ptr<LayoutCategoryData>
LayoutMetaDataService::getCategoryData(std::string_view id) const {
    std::lock_guard guard(stateLock_);
    auto it = layoutCategoryMap_.find(id);
    return it == layoutCategoryMap_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<LayoutCategoryData>> LayoutMetaDataService::getCategoryData() const {
    std::lock_guard guard(stateLock_);
    std::vector<std::shared_ptr<LayoutCategoryData>> result;
    for (const auto& entry : layoutCategoryMap_)
        result.push_back(entry.second);
    return result;
}

void LayoutMetaDataService::Registry::registerAlgorithm(
    std::shared_ptr<LayoutAlgorithmData> algorithm) {
    // Once the service is gone the weak pointer locks to null, and the registration is dropped
    // silently.
    if (auto service = service_.lock())
        service->registerAlgorithm(std::move(algorithm));
}

void LayoutMetaDataService::Registry::registerOption(std::shared_ptr<LayoutOptionData> option) {
    if (auto service = service_.lock())
        service->registerOption(std::move(option));
}

void LayoutMetaDataService::Registry::registerCategory(
    std::shared_ptr<LayoutCategoryData> category) {
    if (auto service = service_.lock())
        service->registerCategory(std::move(category));
}

// Only records the link; neither id is checked until applyDependencies runs, so the options may be
// registered in any order within one provider.
void LayoutMetaDataService::Registry::addDependency(std::string firstId, std::string secondId,
                                                    Value value) {
    optionDependencies_.push_back({std::move(firstId), std::move(secondId), std::move(value)});
}

void LayoutMetaDataService::Registry::addOptionSupport(std::string algorithmId,
                                                       std::string optionId, Value value) {
    optionSupport_.push_back({std::move(algorithmId), std::move(optionId), std::move(value)});
}

// Resolves the recorded ids and attaches the links. Each lookup locks the service itself, so the
// caller must not hold its state lock. The lists are kept afterwards, so a second call would apply
// them again.
void LayoutMetaDataService::Registry::applyDependencies() {
    for (const DependencyTriple& triple : optionDependencies_) {
        auto service = service_.lock();
        if (!service)
            continue;
        auto first = service->getOptionData(triple.firstId);
        auto second = service->getOptionData(triple.secondId);
        // A dependency with an unknown option or without a value is skipped without an error.
        if (first && second && !triple.value.isAbsent())
            first->addDependency(second, triple.value);
    }
    for (const DependencyTriple& triple : optionSupport_) {
        auto service = service_.lock();
        if (!service)
            continue;
        // In this list firstId is an algorithm id and secondId an option id, unlike the option
        // pairs above.
        auto algorithm = service->getAlgorithmData(triple.firstId);
        auto option = service->getOptionData(triple.secondId);
        // The value is the algorithm's default for the option; an absent one makes the algorithm
        // forget the option. A legacy option id works here too, since the lookup returns the
        // current record and the default is stored under that record's id.
        if (algorithm && option)
            algorithm->addKnownOption(*option, triple.value);
    }
}

} // namespace layout
