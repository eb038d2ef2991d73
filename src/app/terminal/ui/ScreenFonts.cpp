#include "app/terminal/ui/ScreenFonts.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

namespace tolvan::ScreenFonts {

QStringList families() {
    QStringList out{"DejaVu Sans", "DejaVu Sans Mono", "monospace", "sans-serif",
                    QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                    QGuiApplication::font().family()};
    out.removeDuplicates();
    return out;
}

void install() {
    for (const QString& family : families())
        if (!QFont::substitutes(family).contains(symbols))
            QFont::insertSubstitution(family, symbols);
}

QFont terminal(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({font.family(), symbols});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace tolvan::ScreenFonts
