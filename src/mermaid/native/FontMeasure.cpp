#include "mermaid/native/FontMeasure.hpp"

#include "mermaid/native/DiagramTheme.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace mermaid::native {

double drawingFontWidth(std::string_view line, double fontSize, int fontWeight) {
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    return QFontMetricsF(systemFont(fontSize, fontWeight)).horizontalAdvance(text);
}

ScopedLineWidthMeasure measureWithDrawingFonts() {
    if (!qGuiApp)
        return ScopedLineWidthMeasure(nullptr);
    // One layout asks for a handful of fonts many times: their metrics are kept for the scope
    // (never beyond it, so none outlives the application whose font database made it).
    auto metrics = std::make_shared<std::map<std::pair<long, int>, QFontMetricsF>>();
    return ScopedLineWidthMeasure(
        [metrics](std::string_view line, double fontSize, int fontWeight) -> double {
            if (line.empty())
                return 0;
            const QFont font = systemFont(fontSize, fontWeight);
            const std::pair<long, int> key{font.pixelSize(), fontWeight};
            auto found = metrics->find(key);
            if (found == metrics->end())
                found = metrics->emplace(key, QFontMetricsF(font)).first;
            return found->second.horizontalAdvance(
                QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        });
}

} // namespace mermaid::native
