#pragma once
// Seeded random flowcharts as the text tests draw them: each node after the first has one or two
// edges from nodes before it, a third of them labelled "ok" and a third "two words".

#include <cstddef>
#include <random>
#include <string>

namespace mermaid_test {

/// A random flowchart and how many of its edges carry each label.
struct RandomFlowchart {
    std::string source;
    std::size_t ok = 0, twoWords = 0;
};

/// The flowchart of the seed, with that many nodes N0... and the direction ("TD", "LR", ...).
inline RandomFlowchart randomFlowchart(unsigned seed, int nodes, const char* direction) {
    std::mt19937 random(seed);
    RandomFlowchart chart{std::string("flowchart ") + direction + "\n"};
    for (int i = 1; i < nodes; ++i)
        for (int k = 0; k < 1 + (random() % 5 < 2); ++k) {
            const std::string edge = "N" + std::to_string(random() % i) + " -->";
            const std::string to = " N" + std::to_string(i) + "\n";
            switch (random() % 3) {
            case 0:
                chart.source += edge + "|ok|" + to;
                ++chart.ok;
                break;
            case 1:
                chart.source += edge + "|two words|" + to;
                ++chart.twoWords;
                break;
            default:
                chart.source += edge + to;
            }
        }
    return chart;
}

} // namespace mermaid_test
