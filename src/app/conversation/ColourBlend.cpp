/*
 * Sizes the result to the shorter list, so neither input is read past its end; weight is not
 * clamped to 0..1.
 */
#include "app/conversation/ColourBlend.hpp"

#include <algorithm>

namespace tolvan {

std::vector<double> blendComponents(const std::vector<double>& first,
                                    const std::vector<double>& second, double weight) {
    std::vector<double> out(std::min(first.size(), second.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = weight * first[i] + (1 - weight) * second[i];
    return out;
}

} // namespace tolvan
