#pragma once
// The conversation's stacked parts as Qt Quick items: `ConversationStack` places its shown
// children top to bottom with fixed spacing, each as wide as the stack, and measures each child
// once per width while the children stay the same (`RowStack`'s cache): a stack that is asked
// to lay out again at a width it already measured only places. A child that is added, removed,
// shown, hidden or grows or shrinks on its own is a change of the children: every width is
// measured again. `FillSpace` gives its content a definite size where its parent gives none and
// makes every child fill it.
//
// Threads: the main thread (Qt Quick's polish).

#include "app/conversation/contents/RowStack.hpp"

#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tolvan {

class ConversationStack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    /// Children measured since the stack was made: what the cache saves shows here.
    Q_PROPERTY(int measurements READ measurements NOTIFY laidOut)

public:
    explicit ConversationStack(QQuickItem* parent = nullptr);
    /// Keeps Tolvan.ConversationContents' registration, which registers the module's items
    /// (ConversationStack, FillSpace, AttachmentsRowModel, ToolResultPartModel) as an engine
    /// imports it, in the program's link.
    static void registerTypes();

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    int measurements() const { return measurements_; }

signals:
    void spacingChanged();
    void laidOut();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void updatePolish() override;

private:
    /// A child changed in a way measuring must see: the cache goes and the stack lays out again.
    void childChanged();
    void watch(QQuickItem* child);

    qreal spacing_ = 0;
    RowStack stack_{0};
    /// The children that take part, in order (the shown ones), as the last layout saw them.
    std::vector<QPointer<QQuickItem>> shown_;
    /// Set while the stack itself sizes its children, whose size signals are then its own doing.
    bool measuring_ = false;
    int measurements_ = 0;
};

class FillSpace : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// The size the content takes where the parent gives it none.
    Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit FillSpace(QQuickItem* parent = nullptr);
    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size);

signals:
    void sizeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void updatePolish() override;

private:
    QSizeF size_;
};

} // namespace tolvan
