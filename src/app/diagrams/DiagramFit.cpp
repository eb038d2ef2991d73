/*
 * Computes how a diagram is scaled and centred in a view, and how many pixels its image gets.
 */
#include "app/diagrams/DiagramFit.hpp"

#include <algorithm>
#include <cmath>

namespace tolvan::diagrams {

std::optional<DiagramFit> fitDiagram(double viewWidth, double viewHeight, double diagramWidth,
                                     double diagramHeight) {
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(viewWidth > 0) || !(viewHeight > 0) || !(diagramWidth > 0) || !(diagramHeight > 0))
        return std::nullopt;
    // The tighter side decides: a 200 by 100 diagram in a 400 by 400 view gets scale 2, dx 0 and
    // dy 100.
    const double scale = std::min(viewWidth / diagramWidth, viewHeight / diagramHeight);
    if (!std::isfinite(scale))
        return std::nullopt;
    return DiagramFit{scale, (viewWidth - scale * diagramWidth) / 2,
                      (viewHeight - scale * diagramHeight) / 2};
}

std::optional<PixelSize> pixelSizeOf(double width, double height, double devicePixelRatio,
                                     int maxSide) {
    const double ratio =
        devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1;
    const double w = std::ceil(width * ratio), h = std::ceil(height * ratio);
    if (!(w >= 1) || !(h >= 1))
        return std::nullopt;
    // A huge view keeps its aspect within the largest side.
    const double shrink = std::min(1.0, double(maxSide) / std::max(w, h));
    // With maxSide 8192, 16384 by 4096 is halved to 8192 by 2048; a very thin side stays at least
    // 1.
    return PixelSize{std::max(1, int(w * shrink)), std::max(1, int(h * shrink))};
}

} // namespace tolvan::diagrams
