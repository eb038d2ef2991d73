#pragma once
// Processors of phase-based algorithms, their factories and per-phase processor configurations.
//
// Graphs travel type-erased as std::any holding a pointer to the graph (G*); a processor over G
// ignores any other value. Factories and phases are kernel objects (shared_ptr<Object>) that
// implement the interfaces below; the kernel finds the interfaces with dynamic casts.

#include "layoutkernel/core/Value.hpp"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace layout {

class IDavProgressMonitor;

/// A processor of any graph type, ready to run.
struct AnyGraphProcessor {
    bool isHierarchyAware = false;
    std::function<void(const std::any& graph, IDavProgressMonitor& monitor)> _process;

    void process(const std::any& graph, IDavProgressMonitor& monitor) const {
        if (_process)
            _process(graph, monitor);
    }
    /// The value as a processor when it can be wrapped, else one that does nothing.
    static AnyGraphProcessor wrapping(const std::shared_ptr<Object>& value);
    /// Runs processor on graphs of type G* only; any other value is ignored.
    template <typename G, typename Processor>
    static AnyGraphProcessor forGraph(std::shared_ptr<Processor> processor,
                                      bool isHierarchyAware = false) {
        return {isHierarchyAware, [processor](const std::any& graph, IDavProgressMonitor& m) {
                    if (G* const* typed = std::any_cast<G*>(&graph))
                        processor->process(**typed, m);
                }};
    }
};

/// Marks a processor that must see the whole hierarchy of graphs at once.
class IHierarchyAwareLayoutProcessor {
public:
    virtual ~IHierarchyAwareLayoutProcessor() = default;
};

/// A value that can be wrapped as an AnyGraphProcessor.
class AnyGraphProcessorWrappable {
public:
    virtual ~AnyGraphProcessorWrappable() = default;
    virtual AnyGraphProcessor asAnyGraphProcessor(bool isHierarchyAware) = 0;
};

/// A processor over graphs of type G; processors are made as shared objects.
template <typename G>
class ILayoutProcessor : public Object,
                         public AnyGraphProcessorWrappable,
                         public std::enable_shared_from_this<ILayoutProcessor<G>> {
public:
    virtual void process(G& graph, IDavProgressMonitor& monitor) = 0;
    AnyGraphProcessor asAnyGraphProcessor(bool isHierarchyAware) override {
        return AnyGraphProcessor::forGraph<G>(this->shared_from_this(), isHierarchyAware);
    }
};

/// A factory that makes a new processor on every call.
class ILayoutProcessorFactory {
public:
    virtual ~ILayoutProcessorFactory() = default;
    virtual std::shared_ptr<Object> create() = 0;
};

/// Reports the declaration position of an enumeration case.
class EnumOrdinal {
public:
    virtual ~EnumOrdinal() = default;
    virtual int ordinal() const = 0;
};

/// A phase strategy that makes its phase as a kernel object.
class AnyLayoutProcessorFactoryBox {
public:
    virtual ~AnyLayoutProcessorFactoryBox() = default;
    virtual std::shared_ptr<Object> createErased() = 0;
};

/// A phase that states the processors it needs for a graph.
class AnyLayoutPhaseBox {
public:
    virtual ~AnyLayoutPhaseBox() = default;
    virtual std::shared_ptr<Object>
    getLayoutProcessorConfigurationErased(const std::any& graph) = 0;
};

using ProcessorFactoryRef = std::shared_ptr<ILayoutProcessorFactory>;

/// Which processor factories run before and after each phase: phase k owns slot 2k (before) and
/// slot 2k + 1 (after). P is an enumeration whose values are the phase positions.
template <typename P, typename G> class LayoutProcessorConfiguration : public Object {
public:
    static std::shared_ptr<LayoutProcessorConfiguration> create() {
        return std::make_shared<LayoutProcessorConfiguration>();
    }
    static std::shared_ptr<LayoutProcessorConfiguration>
    createFrom(const LayoutProcessorConfiguration& other) {
        return std::make_shared<LayoutProcessorConfiguration>(other);
    }

    LayoutProcessorConfiguration& clear() {
        processorLists_.clear();
        currentIndex_ = -1;
        return *this;
    }
    LayoutProcessorConfiguration& addBefore(P phase, ProcessorFactoryRef factory) {
        currentIndex_ = -1;
        append(2 * index(phase), std::move(factory));
        return *this;
    }
    LayoutProcessorConfiguration& addAfter(P phase, ProcessorFactoryRef factory) {
        currentIndex_ = -1;
        append(2 * index(phase) + 1, std::move(factory));
        return *this;
    }
    LayoutProcessorConfiguration& before(P phase) {
        currentIndex_ = 2 * index(phase);
        return *this;
    }
    LayoutProcessorConfiguration& after(P phase) {
        currentIndex_ = 2 * index(phase) + 1;
        return *this;
    }
    /// Appends to the slot chosen by before or after; ignored when none is chosen.
    LayoutProcessorConfiguration& add(ProcessorFactoryRef factory) {
        if (currentIndex_ >= 0)
            append(currentIndex_, std::move(factory));
        return *this;
    }
    LayoutProcessorConfiguration& addAll(const LayoutProcessorConfiguration& other) {
        for (std::size_t i = 0; i < other.processorLists_.size(); ++i)
            for (const auto& factory : other.processorLists_[i])
                append(static_cast<int>(i), factory);
        return *this;
    }
    const std::vector<ProcessorFactoryRef>& processorsBefore(P phase) const {
        return processorsAt(2 * index(phase));
    }
    const std::vector<ProcessorFactoryRef>& processorsAfter(P phase) const {
        return processorsAt(2 * index(phase) + 1);
    }
    /// The slot's factories; empty outside the slots.
    const std::vector<ProcessorFactoryRef>& processorsAt(int i) const {
        static const std::vector<ProcessorFactoryRef> empty;
        if (i < 0 || static_cast<std::size_t>(i) >= processorLists_.size())
            return empty;
        return processorLists_[static_cast<std::size_t>(i)];
    }
    std::size_t slotCount() const { return processorLists_.size(); }
    int currentIndex() const { return currentIndex_; }

private:
    static int index(P phase) { return static_cast<int>(phase); }
    void append(int i, ProcessorFactoryRef factory) {
        while (processorLists_.size() <= static_cast<std::size_t>(i))
            processorLists_.emplace_back();
        processorLists_[static_cast<std::size_t>(i)].push_back(std::move(factory));
    }

    std::vector<std::vector<ProcessorFactoryRef>> processorLists_;
    int currentIndex_ = -1;
};

} // namespace layout
