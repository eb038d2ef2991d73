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
    // A family takes the first of its substitutes that has a character, so the emoji font comes
    // first.
    const QStringList installed = QFontDatabase::families();
    QStringList fallbacks;
    for (const char* fallback : {emoji, symbols})
        if (installed.contains(fallback))
            fallbacks << fallback;
    for (const QString& family : families()) {
        if (!installed.contains(family))
            continue;
        QStringList substitutes = QFont::substitutes(family);
        for (const QString& fallback : fallbacks)
            substitutes.removeAll(fallback);
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, fallbacks + substitutes);
    }
    // The application's font is named by the desktop's alias ("Sans Serif"), whose fallbacks
    // are the font matcher's, the symbol font before the emoji font: named by the family it
    // stands for, the views' text takes the fallbacks above.
    QFont font = QGuiApplication::font();
    const QString resolved = QFontInfo(font).family();
    if (font.family() != resolved && installed.contains(resolved)) {
        font.setFamily(resolved);
        QGuiApplication::setFont(font);
    }
}

QFont terminal(int pixelSize, const QString& family) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    // A family no font has would be matched to the symbol font listed behind it, every cell in
    // it: the fixed font takes its place. The desktop names its fixed font by an alias
    // ("monospace") that only the font matcher resolves; listed before the symbol font as it
    // is, it would lose to the symbol font.
    const bool installed = !family.isEmpty() && QFontDatabase::families().contains(family);
    font.setFamilies({installed ? family : QFontInfo(font).family(), symbols});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace tolvan::ScreenFonts
