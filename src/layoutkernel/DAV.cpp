/*
 * Registers the layered algorithm and carries a layout call from dictionary to dictionary. The
 * constructor does the registration, so it has happened before layout can be called on an object.
 * Each call imports its own node tree, which the engine changes in place and the exporter then
 * reads; the importer and the monitor are local to the call as well.
 */
#include "layoutkernel/DAV.hpp"

#include "layoutkernel/core/LayoutMetaDataService.hpp"
#include "layoutkernel/core/ProgressMonitor.hpp"
#include "layoutkernel/core/graph/JsonExporter.hpp"
#include "layoutkernel/core/graph/JsonImporter.hpp"
#include "layoutkernel/layered/LayeredLayoutProvider.hpp"

#include <chrono>
#include <mutex>

namespace layout {

namespace {
std::mutex& registrationLock() {
    static std::mutex lock;
    return lock;
}
bool registered = false; // guarded by registrationLock()

double wallClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
} // namespace

DAV::DAV() {
    registerLayeredAlgorithm();
}

void DAV::registerLayeredAlgorithm() {
    // Held until the algorithm is registered, so a second constructor running at the same time
    // waits instead of returning early.
    std::lock_guard guard(registrationLock());
    if (registered)
        return;
    registered = true;
    auto service = LayoutMetaDataService::instance();
    auto factory = std::make_shared<LayoutProviderFactory>(
        [] { return std::make_shared<LayeredLayoutProvider>(); });
    GraphFeatureSet features{GraphFeature::selfLoops,  GraphFeature::insideSelfLoops,
                             GraphFeature::multiEdges, GraphFeature::edgeLabels,
                             GraphFeature::ports,      GraphFeature::compound,
                             GraphFeature::clusters};
    service->registerAlgorithm(LayoutAlgorithmData::Builder()
                                   .id("org.zeroduz.dav.layered")
                                   .name("DAV Layered")
                                   .providerFactory(factory)
                                   .supportedFeatures(features)
                                   .create());
}

Dictionary DAV::layout(const Dictionary& graph, const std::optional<Dictionary>& options,
                       double timeout) {
    JsonImporter importer;
    std::shared_ptr<DavNode> root = importer.transform(graph);
    if (options)
        for (const auto& [key, value] : *options)
            root->setProperty(key, value);
    // The deadline and the check below must use the same clock, in seconds like the timeout.
    TimeoutProgressMonitor monitor(timeout, &wallClock);
    engine_.layout(*root, nullptr, monitor);
    // The engine can return after the deadline without an error; such a late result is dropped
    // here, before export.
    if (monitor.deadline() < wallClock())
        throw Error::timedOut(timeout);
    return JsonExporter().exportGraph(*root);
}

} // namespace layout
