#pragma once
// Small layout providers of the tests' own, registered with the shared metadata service.

#include "layoutkernel/core/CoreOptions.hpp"
#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/LayoutMetaDataService.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/DavGraph.hpp"
#include "layoutkernel/core/graph/DavGraphUtil.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace layout::test {

/// The identifiers of the nodes laid out, in order.
inline std::vector<std::string>& layoutLog() {
    static std::vector<std::string> log;
    return log;
}

inline std::mutex& layoutLogLock() {
    static std::mutex lock;
    return lock;
}

inline void record(const DavNode& node) {
    std::lock_guard guard(layoutLogLock());
    layoutLog().push_back(node.identifier ? *node.identifier : "<root>");
}

/// Places the children in a row 10 apart and 10 from the border, sizes the node around them and
/// routes every contained edge straight from the source's right side to the target's left side.
class FixedProvider : public AbstractLayoutProvider {
public:
    void layout(DavNode& node, IDavProgressMonitor& monitor) override {
        monitor.begin("Fixed", 1);
        record(node);
        double x = 10, height = 0;
        for (auto& child : node.children) {
            child->setLocation(x, 10);
            x += child->width + 10;
            height = std::max(height, child->height);
        }
        node.setDimensions(x, height + 20);
        for (auto& edge : node.containedEdges) {
            if (edge->sources.empty() || edge->targets.empty())
                continue;
            auto* s = edge->sources.front();
            auto* t = edge->targets.front();
            DavEdgeSection* section = DavGraphUtil::firstSection(*edge, true, true);
            section->setStartLocation(s->x + s->width, s->y + s->height / 2);
            section->setEndLocation(t->x, t->y + t->height / 2);
        }
        monitor.done();
    }
};

class FailingProvider : public AbstractLayoutProvider {
public:
    void layout(DavNode& node, IDavProgressMonitor&) override {
        record(node);
        node.children.front()->setLocation(1, 1); // half done, then fails
        throw DAVError::runtimeError("provider failed on " + node.identifier.value_or("?"));
    }
};

/// Works until its own sub-monitor reports cancellation (bounded, so a fault cannot hang).
class SpinningProvider : public AbstractLayoutProvider {
public:
    void layout(DavNode& node, IDavProgressMonitor& monitor) override {
        record(node);
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!monitor.isCanceled()) {
            if (std::chrono::steady_clock::now() > giveUp)
                throw DAVError::runtimeError("cancellation never arrived");
        }
    }
};

/// Reports a fixed child area, as an algorithm does after arranging the content.
class AreaProvider : public AbstractLayoutProvider {
public:
    static inline double width = 160, height = 60;
    void layout(DavNode& node, IDavProgressMonitor&) override {
        record(node);
        node.setProperty(CoreOptions::CHILD_AREA_WIDTH, width);
        node.setProperty(CoreOptions::CHILD_AREA_HEIGHT, height);
    }
};

template <typename P> void registerProvider(const std::string& id, GraphFeatureSet features) {
    auto factory = std::make_shared<LayoutProviderFactory>([] { return std::make_shared<P>(); });
    LayoutMetaDataService::instance()->registerAlgorithm(LayoutAlgorithmData::Builder()
                                                             .id(id)
                                                             .providerFactory(factory)
                                                             .supportedFeatures(features)
                                                             .create());
}

inline void registerTestProviders() {
    registerProvider<FixedProvider>("test.fixed", {});
    registerProvider<FixedProvider>("test.compound",
                                    {GraphFeature::compound, GraphFeature::insideSelfLoops});
    registerProvider<FailingProvider>("test.failing", {});
    registerProvider<SpinningProvider>("test.spinning", {});
    registerProvider<AreaProvider>("test.area", {});
    layoutLog().clear();
}

} // namespace layout::test
