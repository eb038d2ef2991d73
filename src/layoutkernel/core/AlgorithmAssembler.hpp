#pragma once
// Assembles the ordered list of phases and intermediate processors of a phase-based algorithm.

#include "layoutkernel/core/GraphProcessor.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>
#include <vector>

namespace layout {

/// Orders processor factories by their enumeration position; factories that report none sort as
/// 0 and keep their order (a hash would differ from run to run).
struct EnumBasedFactory {
    static int ordinalOf(const ILayoutProcessorFactory& factory) {
        auto* ordinal = dynamic_cast<const EnumOrdinal*>(&factory);
        return ordinal ? ordinal->ordinal() : 0;
    }
    /// -1, 0 or 1 as the first factory's position is smaller, equal or larger.
    int compare(const ILayoutProcessorFactory& a, const ILayoutProcessorFactory& b) const {
        int x = ordinalOf(a), y = ordinalOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

/// Collects phase factories and processor requests and builds the processor list of one run. P is
/// the phase enumeration (values 0 to numberOfPhases - 1 in declaration order), G the graph type.
template <typename P, typename G> class AlgorithmAssembler {
public:
    using Configuration = LayoutProcessorConfiguration<P, G>;

    explicit AlgorithmAssembler(int numberOfPhases)
        : numberOfPhases_(numberOfPhases), additionalProcessors_(Configuration::create()),
          phaseFactoryList_(static_cast<std::size_t>(numberOfPhases)) {}
    static AlgorithmAssembler create(int numberOfPhases) {
        return AlgorithmAssembler(numberOfPhases);
    }

    AlgorithmAssembler& withCaching(bool v) {
        enableCaching_ = v;
        return *this;
    }
    AlgorithmAssembler& withFailOnMissingPhase(bool v) {
        failOnMissingPhase_ = v;
        return *this;
    }
    AlgorithmAssembler& withProcessorComparator(EnumBasedFactory comparator) {
        processorComparator_ = comparator;
        return *this;
    }
    AlgorithmAssembler& clearCache() {
        cache_.clear();
        return *this;
    }
    AlgorithmAssembler& reset() {
        phaseFactoryList_.assign(static_cast<std::size_t>(numberOfPhases_), nullptr);
        phaseFactories_.clear();
        configuredPhases_.clear();
        additionalProcessors_->clear();
        return *this;
    }
    AlgorithmAssembler& setPhase(P phase, std::shared_ptr<Object> factory) {
        auto i = static_cast<std::size_t>(phase);
        while (phaseFactoryList_.size() <= i)
            phaseFactoryList_.emplace_back();
        phaseFactoryList_[i] = factory;
        phaseFactories_[static_cast<int>(i)] = std::move(factory);
        configuredPhases_.insert(static_cast<int>(i));
        return *this;
    }
    AlgorithmAssembler& addProcessorConfiguration(const Configuration& configuration) {
        additionalProcessors_->addAll(configuration);
        return *this;
    }

    /// Processors before each phase, the phase, ..., then the processors after the last phase.
    std::vector<AnyGraphProcessor> build(G& graph) {
        std::vector<std::shared_ptr<Object>> phases(static_cast<std::size_t>(numberOfPhases_));
        for (int i = 0; i < numberOfPhases_; ++i) {
            if (static_cast<std::size_t>(i) >= phaseFactoryList_.size())
                continue;
            const auto& factory = phaseFactoryList_[static_cast<std::size_t>(i)];
            if (!factory)
                continue;
            if (auto* box = dynamic_cast<AnyLayoutProcessorFactoryBox*>(factory.get()))
                phases[static_cast<std::size_t>(i)] = box->createErased();
            else
                phases[static_cast<std::size_t>(i)] = factory;
        }
        auto configuration = Configuration::create();
        std::any erased(&graph);
        for (const auto& phase : phases) {
            auto* box = dynamic_cast<AnyLayoutPhaseBox*>(phase.get());
            if (!box)
                continue;
            if (auto own = std::dynamic_pointer_cast<Configuration>(
                    box->getLayoutProcessorConfigurationErased(erased)))
                configuration->addAll(*own);
        }
        configuration->addAll(*additionalProcessors_);
        std::vector<AnyGraphProcessor> result;
        for (int i = 0; i < numberOfPhases_; ++i) {
            auto before =
                retrieveProcessorsFromFactories(configuration->processorsBefore(static_cast<P>(i)));
            result.insert(result.end(), before.begin(), before.end());
            if (const auto& phase = phases[static_cast<std::size_t>(i)])
                result.push_back(AnyGraphProcessor::wrapping(phase));
        }
        if (numberOfPhases_ > 0) {
            auto after = retrieveProcessorsFromFactories(
                configuration->processorsAfter(static_cast<P>(numberOfPhases_ - 1)));
            result.insert(result.end(), after.begin(), after.end());
        }
        return result;
    }

    /// The processors the factories make, in enumeration order. A case requested twice for one
    /// slot (by two phases, say) is made and run once: running a processor twice would, for
    /// example, split already split edges or turn a graph twice.
    std::vector<AnyGraphProcessor>
    retrieveProcessorsFromFactories(std::vector<ProcessorFactoryRef> factories) const {
        std::stable_sort(factories.begin(), factories.end(), [&](const auto& a, const auto& b) {
            return processorComparator_.compare(*a, *b) < 0;
        });
        std::vector<AnyGraphProcessor> result;
        std::vector<const ILayoutProcessorFactory*> made;
        for (const auto& factory : factories) {
            bool repeated = std::any_of(made.begin(), made.end(), [&](const auto* earlier) {
                return isSameCase(*earlier, *factory);
            });
            if (repeated)
                continue;
            made.push_back(factory.get());
            result.push_back(AnyGraphProcessor::wrapping(factory->create()));
        }
        return result;
    }

    /// Whether two factories make the same processor: the same object, or factories of one kind
    /// at the same enumeration position.
    static bool isSameCase(const ILayoutProcessorFactory& a, const ILayoutProcessorFactory& b) {
        if (&a == &b)
            return true;
        auto* x = dynamic_cast<const EnumOrdinal*>(&a);
        auto* y = dynamic_cast<const EnumOrdinal*>(&b);
        return x && y && typeid(a) == typeid(b) && x->ordinal() == y->ordinal();
    }

    bool isCaching() const { return enableCaching_; }
    bool failsOnMissingPhase() const { return failOnMissingPhase_; }
    const std::set<int>& configuredPhases() const { return configuredPhases_; }
    const std::vector<std::shared_ptr<Object>>& phaseFactoryList() const {
        return phaseFactoryList_;
    }

private:
    bool enableCaching_ = true;
    bool failOnMissingPhase_ = true;
    EnumBasedFactory processorComparator_;
    int numberOfPhases_;
    std::set<int> configuredPhases_;
    std::shared_ptr<Configuration> additionalProcessors_;
    std::map<int, std::shared_ptr<Object>> cache_;
    std::map<int, std::shared_ptr<Object>> phaseFactories_;
    std::vector<std::shared_ptr<Object>> phaseFactoryList_;
};

} // namespace layout
