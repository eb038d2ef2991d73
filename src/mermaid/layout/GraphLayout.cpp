#include "mermaid/layout/GraphLayout.hpp"

#include "layoutkernel/DAV.hpp"
#include "mermaid/layout/KernelGraphBuilder.hpp"
#include "mermaid/layout/KernelInstance.hpp"
#include "mermaid/layout/ResultConversion.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

namespace mermaid {

const char* LayoutCancelledError::what() const noexcept {
    return "The diagram layout was cancelled.";
}

LayoutDeadline::LayoutDeadline(const LayoutControl& control) : control_(control) {
    // A limit that is no number, or none at all, allows no time; a huge one at most a few days.
    const double limit = control.timeLimit > 0 ? std::min(control.timeLimit, 1e6) : 0.0;
    end_ = std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(limit));
}

void LayoutDeadline::check() const {
    if (control_.stop.stop_requested())
        throw LayoutCancelledError();
    if (std::chrono::steady_clock::now() >= end_)
        throw layout::DAVError::timedOut(control_.timeLimit);
}

double LayoutDeadline::remaining() const {
    const double left =
        std::chrono::duration<double>(end_ - std::chrono::steady_clock::now()).count();
    return left > 0 ? left : 0;
}

namespace graph_layout {

/// A configured size as a whole number of pixels: no undefined conversion whatever the value.
std::int64_t configuredSize(double value, std::int64_t fallback) {
    if (!std::isfinite(value))
        return fallback;
    return std::clamp<std::int64_t>(tolvan::clampToInteger<std::int64_t>(value), 0, 100000);
}

} // namespace graph_layout

layout::Dictionary davLayoutWithin(const layout::Dictionary& graph,
                                   const LayoutDeadline& deadline) {
    deadline.check();
    try {
        return davLayoutSync(graph, deadline.remaining());
    } catch (const layout::DAVError& error) {
        // A run that gets only the rest of the call's time still reports the call's limit.
        if (error.kind() == layout::DAVError::Kind::timedOut)
            throw layout::DAVError::timedOut(deadline.limit());
        throw;
    }
}

namespace graph_layout {

// A subgraph with a direction of its own, at any depth, is laid out by itself: in the
// included-children form the kernel routes an edge out of such a subgraph from where the
// subgraph's own layout left its end, a slanted piece the route repair then takes round every box.
bool anyOwnDirection(const graph::SubgraphList& subgraphs) {
    return std::any_of(subgraphs.begin(), subgraphs.end(), [](const auto& subgraph) {
        return subgraph->direction || anyOwnDirection(subgraph->children);
    });
}

layout::Dictionary buildForm(const graph::MermaidGraph& graph) {
    if (graph.subgraphs.empty() || anyOwnDirection(graph.subgraphs))
        return buildDavGraph(graph);
    return buildDavGraphIncludingChildren(graph);
}

void titlesById(const graph::SubgraphList& subgraphs, std::map<std::string, std::string>& into) {
    for (const auto& subgraph : subgraphs) {
        into.emplace(subgraph->id, subgraph->label);
        titlesById(subgraph->children, into);
    }
}

/// The frames the kernel laid out narrower than their titles, each with the width it lacks.
void narrowFrames(const layout::Dictionary& element,
                  const std::map<std::string, std::string>& titles,
                  std::map<std::string, double>& into) {
    for (const layout::Dictionary* child : davObjectArray(element.find("children"))) {
        const layout::Value* id = child->find("id");
        const std::string* name = id ? id->stringValue() : nullptr;
        if (const auto title = name ? titles.find(*name) : titles.end(); title != titles.end()) {
            const double lack = emptySubgraphSize(title->second).width -
                                davNumber(child->find("width")).value_or(0);
            if (lack > 0.5)
                into[*name] = lack;
        }
        narrowFrames(*child, titles, into);
    }
}

/// Widens the padding either side of each of the frames by half the width it lacks.
void widenFrames(layout::Dictionary& element, const std::map<std::string, double>& lacking) {
    const layout::Value* children = element.find("children");
    if (!children)
        return;
    layout::Value shared = *children;
    layout::Array* list = shared.mutableArray();
    if (!list)
        return;
    for (layout::Value& value : *list) {
        layout::Dictionary* child = value.mutableDictionary();
        if (!child)
            continue;
        const layout::Value* id = child->find("id");
        const std::string* name = id ? id->stringValue() : nullptr;
        const layout::Value* options = child->find("layoutOptions");
        if (const auto lack = name ? lacking.find(*name) : lacking.end();
            lack != lacking.end() && options) {
            layout::Value sharedOptions = *options;
            if (layout::Dictionary* map = sharedOptions.mutableDictionary()) {
                const std::string side =
                    std::to_string(static_cast<long long>(16 + std::ceil(lack->second / 2)));
                map->set("dav.padding", "[top=44,left=" + side + ",bottom=16,right=" + side + "]");
            }
        }
        widenFrames(*child, lacking);
    }
}

// The kernel sizes a frame for what it holds; one whose title is wider was widened after the
// layout, over whatever stood beside it. Such a frame is laid out again with the room its title
// needs, so the kernel keeps its neighbours clear of it.
layout::Dictionary layOut(const graph::MermaidGraph& graph, const LayoutConfig* config,
                          const LayoutDeadline& deadline) {
    layout::Dictionary built = buildForm(graph);
    if (config)
        applyLayoutConfig(built, *config);
    layout::Dictionary laidOut = davLayoutWithin(built, deadline);
    std::map<std::string, std::string> titles;
    titlesById(graph.subgraphs, titles);
    std::map<std::string, double> lacking;
    narrowFrames(laidOut, titles, lacking);
    if (lacking.empty())
        return laidOut;
    layout::Dictionary wider = buildForm(graph);
    if (config)
        applyLayoutConfig(wider, *config);
    widenFrames(wider, lacking);
    return davLayoutWithin(wider, deadline);
}

PositionedGraph layoutWith(const MermaidGraph& diagram, const LayoutConfig* config,
                           const LayoutControl& control) {
    const auto* graph = std::any_cast<graph::MermaidGraph>(&diagram.payload);
    if (!graph)
        return PositionedGraph(diagram, 0, 0);
    const LayoutDeadline deadline(control);
    double layerSpacing =
        config ? static_cast<double>(configuredSize(config->layerSpacing, 48)) : 48;
    try {
        return decodeDavResult(*graph, layOut(*graph, config, deadline), diagram.type, layerSpacing,
                               &deadline);
    } catch (const LayoutCancelledError&) {
        throw;
    } catch (const layout::DAVError& error) {
        if (error.kind() == layout::DAVError::Kind::timedOut)
            throw; // nothing of the time limit is left for a retry
        if (!config && graph->subgraphs.empty())
            throw;
    } catch (const KernelGraphError&) {
        if (!config && graph->subgraphs.empty())
            throw;
    }
    layout::Dictionary fallback = buildFlatDavGraph(*graph);
    if (config)
        applyLayoutConfig(fallback, *config);
    return decodeDavResult(*graph, davLayoutWithin(fallback, deadline), diagram.type, layerSpacing,
                           &deadline);
}

} // namespace graph_layout

void applyLayoutConfig(layout::Dictionary& graph, const LayoutConfig& config) {
    layout::Dictionary options;
    if (const layout::Value* existing = graph.find("layoutOptions"))
        if (const layout::Dictionary* map = existing->dictionaryValue()) {
            bool allText = true;
            for (const auto& [key, value] : *map)
                allText = allText && value.isString();
            if (allText)
                options = *map;
        }
    using graph_layout::configuredSize;
    std::string padding = std::to_string(configuredSize(config.padding, 40));
    options.set("dav.spacing.nodeNode", std::to_string(configuredSize(config.nodeSpacing, 28)));
    options.set("dav.layered.spacing.nodeNodeBetweenLayers",
                std::to_string(configuredSize(config.layerSpacing, 48)));
    options.set("dav.padding", "[top=" + padding + ",left=" + padding + ",bottom=" + padding +
                                   ",right=" + padding + "]");
    options.set("dav.spacing.componentComponent",
                std::to_string(configuredSize(config.componentSpacing, 20)));
    graph.set("layoutOptions", std::move(options));
}

PositionedGraph layoutGraphSync(const MermaidGraph& diagram, const LayoutConfig& config,
                                const LayoutControl& control) {
    return graph_layout::layoutWith(diagram, &config, control);
}

PositionedGraph layoutGraphSync(const MermaidGraph& diagram, const RenderOptions&,
                                const LayoutControl& control) {
    return graph_layout::layoutWith(diagram, nullptr, control);
}

} // namespace mermaid
