/*
 * Finds where changed words lie for the rows in sight and paints a coloured rectangle behind each.
 * The setters and the model's signals only request a polish; updatePolish then rebuilds washes_
 * from the model, raises fresh_ and calls update(), which leads to updatePaintNode on the render
 * thread. The two steps share washes_, fresh_ and the colours without a lock, because Qt Quick
 * holds the main thread while it calls updatePaintNode.
 */
#include "app/conversation/diffs/ui/DiffWordWashes.hpp"

#include "app/conversation/diffs/ui/DiffLinesModel.hpp"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <cmath>

namespace tolvan::diffs {

DiffWordWashes::DiffWordWashes(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph would never call updatePaintNode.
    setFlag(ItemHasContents);
}

// Qt runs a requested polish once before the next frame, so several setters called in a row cost
// one pass over the rows.
void DiffWordWashes::again() {
    polish();
    emit changed();
}

void DiffWordWashes::setModel(DiffLinesModel* model) {
    if (model == model_)
        return;
    // Otherwise the earlier model's signals would go on requesting polishes here. The pointer is
    // null if that model was already destroyed.
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model) {
        // Any change of the rows may move, add or take away washes in sight.
        const auto redo = [this] { polish(); };
        connect(model, &QAbstractItemModel::modelReset, this, redo);
        connect(model, &QAbstractItemModel::rowsInserted, this, redo);
        connect(model, &QAbstractItemModel::rowsRemoved, this, redo);
        connect(model, &QAbstractItemModel::dataChanged, this, redo);
        connect(model, &QAbstractItemModel::layoutChanged, this, redo);
    }
    again();
}

void DiffWordWashes::setFont(const QFont& font) {
    if (font == font_)
        return;
    font_ = font;
    metrics_ = QFontMetricsF(font);
    again();
}

#define TOLVAN_WASH_SETTER(name, field, type)                                                      \
    void DiffWordWashes::name(type value) {                                                        \
        if (value == field)                                                                        \
            return;                                                                                \
        field = value;                                                                             \
        again();                                                                                   \
    }
TOLVAN_WASH_SETTER(setLineHeight, lineHeight_, qreal)
TOLVAN_WASH_SETTER(setTextX, textX_, qreal)
TOLVAN_WASH_SETTER(setTextTop, textTop_, qreal)
TOLVAN_WASH_SETTER(setTextHeight, textHeight_, qreal)
TOLVAN_WASH_SETTER(setViewTop, viewTop_, qreal)
TOLVAN_WASH_SETTER(setViewHeight, viewHeight_, qreal)
TOLVAN_WASH_SETTER(setAddedColour, addedColour_, const QColor&)
TOLVAN_WASH_SETTER(setRemovedColour, removedColour_, const QColor&)
#undef TOLVAN_WASH_SETTER

void DiffWordWashes::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // A side's width is half the item's in the two-sided form.
    if (now.width() != before.width())
        polish();
}

void DiffWordWashes::updatePolish() {
    washes_.clear();
    // Set before the early return, so that washes already on screen are taken away when the model
    // goes or the line height is zero.
    fresh_ = true;
    update();
    if (!model_ || lineHeight_ <= 0)
        return;
    const int rows = model_->rowCount();
    const bool twoSides = model_->sideBySide();
    const qreal sideWidth = twoSides ? width() / 2 : width();
    const int first = std::max(0, int(std::floor(viewTop_ / lineHeight_)));
    // The rows whose top is above the view's bottom.
    const int last = std::min(rows, int(std::ceil((viewTop_ + viewHeight_) / lineHeight_))) - 1;
    for (int row = first; row <= last; ++row)
        for (const bool right : {false, true}) {
            if (right && !twoSides)
                break;
            const std::optional<std::size_t> line = model_->lineAt(row, right);
            if (!line)
                continue;
            // This reference lasts only until the next call of shown(), so the ranges are used up
            // before the next side asks.
            const DiffLinesModel::Shown& shown = model_->shown(*line);
            const bool added = model_->added(*line);
            for (const auto& [start, end] : shown.changed) {
                // The text before the range and the range itself, as the line lays them out.
                const qreal x = metrics_.horizontalAdvance(shown.text.left(start));
                const qreal w = metrics_.horizontalAdvance(shown.text.mid(start, end - start));
                washes_.push_back({QRectF((right ? sideWidth : 0) + textX_ + x,
                                          row * lineHeight_ + textTop_, w, textHeight_),
                                   added});
            }
        }
}

QSGNode* DiffWordWashes::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // A frame drawn for another reason keeps its nodes. Without an old node they are built again
    // from washes_, even when nothing is fresh.
    if (!fresh_ && old)
        return old;
    fresh_ = false;
    if (washes_.empty()) {
        // The old node belongs to this function, so it must be deleted before null is returned.
        delete old;
        return nullptr;
    }
    QSGNode* root = old ? old : new QSGNode;
    // The nodes that are there are kept and moved; only the number of washes decides how many.
    QSGNode* child = root->firstChild();
    for (const Wash& wash : washes_) {
        // The cast holds because only rectangle nodes are ever appended to this root.
        auto* node = static_cast<QSGRectangleNode*>(child);
        if (!node) {
            node = window()->createRectangleNode();
            root->appendChildNode(node);
        }
        node->setRect(wash.rect);
        node->setColor(wash.added ? addedColour_ : removedColour_);
        // Null after a node just appended, so the next wash makes another one.
        child = node->nextSibling();
    }
    // With five nodes and three washes, the last two nodes go here.
    while (child) {
        QSGNode* next = child->nextSibling();
        root->removeChildNode(child);
        delete child;
        child = next;
    }
    return root;
}

} // namespace tolvan::diffs

#include "moc_DiffWordWashes.cpp"
