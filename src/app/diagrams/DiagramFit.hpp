#pragma once
// Where a diagram stands in a view: scaled to fit (up as well as down), centred; and which of
// several preparations of a view's diagram is still wanted.

#include <cstdint>
#include <optional>

namespace tolvan::diagrams {

struct DiagramFit {
    double scale = 1;
    double dx = 0; ///< left of the diagram in the view
    double dy = 0; ///< top of the diagram in the view
};

/// None when the view or the diagram has no area (nothing to draw).
std::optional<DiagramFit> fitDiagram(double viewWidth, double viewHeight, double diagramWidth,
                                     double diagramHeight);

/// The spacing a conversation's diagrams are laid out with.
struct DiagramSpacing {
    double padding = 40;
    double nodeSpacing = 28;
    double layerSpacing = 48;
    double componentSpacing = 20;
};

/// Preparations run off the main thread and may finish in any order: each request takes a
/// number, and only the answer to the latest one is shown.
class LatestRequest {
public:
    std::uint64_t next() { return ++latest_; }
    bool isLatest(std::uint64_t request) const { return request == latest_; }

private:
    std::uint64_t latest_ = 0;
};

/// The pixel size of a view drawn at a device pixel ratio, none when empty or beyond what is
/// drawn into one image (past that the view draws scaled from a smaller image).
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
std::optional<PixelSize> pixelSizeOf(double width, double height, double devicePixelRatio,
                                     int maxSide = 8192);

} // namespace tolvan::diagrams
