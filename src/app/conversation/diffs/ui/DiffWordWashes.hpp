#pragma once
// The washes behind the changed words of a diff's replaced lines, for the rows in sight: one item
// under the lines of the list (not one per line), placed by the width of the text before each
// changed range in the lines' font. The lines themselves stay plain text, far cheaper to lay out
// than rich text with coloured backgrounds, which is what a long diff's first screen pays for.
//
// Threads: the main thread; the scene graph nodes are made on the render thread from the
// rectangles worked out in the polish.

#include "app/conversation/diffs/ui/DiffLinesModel.hpp"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tolvan::diffs {

class DiffWordWashes : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tolvan::diffs::DiffLinesModel* model READ model WRITE setModel NOTIFY changed)
    Q_PROPERTY(QFont font MEMBER font_ WRITE setFont NOTIFY changed)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight_ WRITE setLineHeight NOTIFY changed)
    /// Where a side's text starts in it; the height of the wash and its top in the line.
    Q_PROPERTY(qreal textX MEMBER textX_ WRITE setTextX NOTIFY changed)
    Q_PROPERTY(qreal textTop MEMBER textTop_ WRITE setTextTop NOTIFY changed)
    Q_PROPERTY(qreal textHeight MEMBER textHeight_ WRITE setTextHeight NOTIFY changed)
    /// The part of the lines in sight: the list's content position and height.
    Q_PROPERTY(qreal viewTop MEMBER viewTop_ WRITE setViewTop NOTIFY changed)
    Q_PROPERTY(qreal viewHeight MEMBER viewHeight_ WRITE setViewHeight NOTIFY changed)
    Q_PROPERTY(QColor addedColour MEMBER addedColour_ WRITE setAddedColour NOTIFY changed)
    Q_PROPERTY(QColor removedColour MEMBER removedColour_ WRITE setRemovedColour NOTIFY changed)

public:
    explicit DiffWordWashes(QQuickItem* parent = nullptr);

    DiffLinesModel* model() const { return model_; }
    void setModel(DiffLinesModel* model);
    void setFont(const QFont& font);
    void setLineHeight(qreal height);
    void setTextX(qreal x);
    void setTextTop(qreal top);
    void setTextHeight(qreal height);
    void setViewTop(qreal top);
    void setViewHeight(qreal height);
    void setAddedColour(const QColor& colour);
    void setRemovedColour(const QColor& colour);

    struct Wash {
        QRectF rect;
        bool added = false;
    };
    /// The washes of the rows in sight, in the item's coordinates (the list's content's).
    const std::vector<Wash>& washes() const { return washes_; }

signals:
    void changed();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void again();

    QPointer<DiffLinesModel> model_;
    QFont font_;
    QFontMetricsF metrics_{QFont()};
    qreal lineHeight_ = 0;
    qreal textX_ = 0;
    qreal textTop_ = 0;
    qreal textHeight_ = 0;
    qreal viewTop_ = 0;
    qreal viewHeight_ = 0;
    QColor addedColour_;
    QColor removedColour_;
    std::vector<Wash> washes_;
    /// The washes changed since the scene graph last took them.
    bool fresh_ = false;
};

} // namespace tolvan::diffs
