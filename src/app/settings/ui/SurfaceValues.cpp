/*
 * Resolves the theme's surfaces for the configuration and writes them into the window's theme map
 * as values QML can bind.
 */
#include "app/settings/ui/SurfaceValues.hpp"

#include "app/fleet/ThemeLook.hpp"
#include "app/fleet/ui/MonoFont.hpp"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tolvan::SurfaceValues {

namespace {

// Channels are fractions from 0 to 1, alpha included, so translucent fills stay translucent.
QColor qt(const ThemeColour& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

} // namespace

// Entries already in the map under other names are kept; those with the same names are replaced,
// so it can be called again on the same map.
void add(QVariantMap& theme, const TolvanConfig& config) {
    // The home folder is passed in for paths that start with "~".
    const ThemeLook::Surfaces s = ThemeLook::surfaces(config, QDir::homePath().toStdString());
    const QString picture = QString::fromStdString(s.backgroundImage);
    theme.insert(QVariantMap{
        {"ink", qt(s.ink)},
        {"codeFill", qt(s.codeFill)},
        {"rowFill", qt(s.rowFill)},
        {"messageEdge", s.messageEdge},
        {"messageEdgeTop", qt(s.edgeTop)},
        {"messageEdgeBottom", qt(s.edgeBottom)},
        {"messageEdgeWidth", s.edgeWidth},
        {"messageCornerRadius", s.messageCornerRadius},
        {"monoFont", MonoFont::inUse(QString::fromStdString(s.monoFont))},
        {"backgroundImage", picture},
        // A picture that is not there (moved, or on a drive not mounted) is no address to show.
        {"backgroundImageUrl",
         s.showsPicture && QFileInfo(picture).isReadable() ? QUrl::fromLocalFile(picture) : QUrl()},
    });
}

} // namespace tolvan::SurfaceValues
