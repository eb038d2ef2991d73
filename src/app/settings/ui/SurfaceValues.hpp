#pragma once
// The theme's surface values (ink, code and row fills, the bubbles' hairline and corner radius,
// the mono font, the picture behind the window) as the window's theme object hands them to QML.

#include <QVariantMap>

namespace tolvan {
struct TolvanConfig;
}

namespace tolvan::SurfaceValues {

/// Adds to `theme`: "ink", "codeFill", "rowFill" (colours); "messageEdge" (whether the bubbles
/// have a hairline), "messageEdgeTop" and "messageEdgeBottom" (its gradient's colours),
/// "messageEdgeWidth" (0 without one), "messageCornerRadius"; "monoFont"; "backgroundImage"
/// (the picture's path, "~" made the home folder), "backgroundImageUrl" (its file URL, empty
/// when it may not show, as behind "matrix").
void add(QVariantMap& theme, const TolvanConfig& config);

} // namespace tolvan::SurfaceValues
