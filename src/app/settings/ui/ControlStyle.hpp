#pragma once
// The one Qt Quick Controls style every window of the app draws its controls with, and the
// theme's control palette as the windows bind it.

#include "app/settings/ControlPalette.hpp"

#include <QVariantMap>

namespace tolvan {
struct TolvanConfig;
}

namespace tolvan::ControlStyle {

/// The style's name: Fusion, the desktop style whose faces and labels take the palette's roles
/// as a desktop palette means them (a button's label on its face, a selected row's on the
/// highlight) and that shows hover and keyboard focus on its controls.
inline constexpr const char* name = "Fusion";

/// Makes every control of the app use the style; call before the first view loads.
void use();

/// The configured theme's palette as the windows bind it (Tolvan.Common's ThemedWindow): each
/// role by its name ("buttonText") with its enabled colour, and with "Disabled" after the name
/// ("buttonTextDisabled") with its disabled colour. The style's own palette is a light one and
/// the application's palette does not reach it, so each window sets every colour group itself.
QVariantMap map(const TolvanConfig& config);

} // namespace tolvan::ControlStyle
