// xy-chart reader and layout: never crash, the value range is always set, and every bar lies in
// the plot area with finite coordinates.
#include "MermaidLines.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/XYChart.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = fuzz_mermaid::diagramLines({reinterpret_cast<const char*>(data), size});
    const mermaid::XYChart chart = mermaid::parseXYChart(lines);
    if (!chart.yAxis.range)
        std::abort();
    const auto positioned = mermaid::layoutXYChart(chart, {});
    const auto& plot = positioned.plotArea;
    // The tolerance grows with the plot, since rounding error in doubles grows with the
    // coordinates: x 99, width 600 and height 300 give 1e-6 * 1000 = 0.001.
    const double slack = 1e-6 * (1 + std::fabs(plot.x) + plot.width + plot.height);
    for (const auto& bar : positioned.bars) {
        // This must come before the bounds checks: a comparison with NaN is false, so a NaN
        // coordinate would pass both of them.
        if (!std::isfinite(bar.x) || !std::isfinite(bar.y) || !std::isfinite(bar.width) ||
            !std::isfinite(bar.height))
            std::abort();
        if (bar.y < plot.y - slack || bar.y + bar.height > plot.y + plot.height + slack)
            std::abort();
        if (bar.x < plot.x - slack || bar.x + bar.width > plot.x + plot.width + slack)
            std::abort();
    }
    // The x limit grows with the input: 200 bytes allow 1200 x ticks, but still only 1000 y ticks.
    if (positioned.yAxis.ticks.size() > 1000 || positioned.xAxis.ticks.size() > 1000 + size)
        std::abort();
    return 0;
}
