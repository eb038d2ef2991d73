#pragma once
// What the window tests read of the reply strips a cell draws: where its follow-up chips stand
// and whether its headers show whole.

#include "app/WindowRig.hpp"

#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <vector>

namespace windowtest {

/// Where the follow-up chips of the strips in `cell` are drawn, in the cell's coordinates.
inline std::vector<QRectF> followUpsIn(QQuickItem* cell) {
    std::vector<QRectF> out;
    for (int i = 0;; ++i) {
        const std::vector<QQuickItem*> chips = shownNamed(cell, QString("follow-up-%1").arg(i));
        if (chips.empty())
            return out;
        for (QQuickItem* chip : chips)
            out.push_back(chip->mapRectToItem(cell, QRectF(0, 0, chip->width(), chip->height())));
    }
}

/// Whether every part of each strip header in `cell` (its glyph, title and waiting time) is
/// drawn whole inside the header and the header inside the cell: nothing cut at an edge.
inline bool headersWhole(QQuickItem* cell) {
    const std::vector<QQuickItem*> headers = shownNamed(cell, "strip-header");
    if (headers.empty())
        return false;
    const QRectF inside(QPointF(0, 0), cell->size());
    for (QQuickItem* header : headers) {
        const QRectF drawnAt = header->mapRectToItem(cell, QRectF(QPointF(0, 0), header->size()));
        if (!inside.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawnAt))
            return false;
        for (QQuickItem* part : header->childItems())
            if (part->isVisible() && part->x() + part->width() > header->width() + 0.5)
                return false;
    }
    return true;
}

} // namespace windowtest
