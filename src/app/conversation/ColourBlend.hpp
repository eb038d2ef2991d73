#pragma once
// Blends two colours held as component lists (red, green, blue and maybe opacity): the message
// bubbles mix their tints into the theme's surfaces with it. Pure; any thread.

#include <vector>

namespace tolvan {

/// weight × first[i] + (1 − weight) × second[i] for each component both lists have.
std::vector<double> blendComponents(const std::vector<double>& first,
                                    const std::vector<double>& second, double weight);

} // namespace tolvan
