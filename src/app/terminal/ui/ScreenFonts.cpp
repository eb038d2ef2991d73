#include "app/terminal/ui/ScreenFonts.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

namespace tolvan::ScreenFonts {

QStringList families() {
    QStringList out{"DejaVu Sans", "DejaVu Sans Mono",
                    QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(),
                    QFontInfo(QGuiApplication::font()).family()};
    out.removeDuplicates();
    return out;
}

void install() {
    // Only installed families: a substitute of a name no font has (an alias such as "Sans
    // Serif") would be taken as that family's font for every character.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families())
        if (installed.contains(family) && !QFont::substitutes(family).contains(symbols))
            QFont::insertSubstitution(family, symbols);
}

QFont terminal(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    // The desktop names its fixed font by an alias ("monospace") that only the font matcher
    // resolves; listed before the symbol font as it is, it would lose to the symbol font.
    font.setFamilies({QFontInfo(font).family(), symbols});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace tolvan::ScreenFonts
