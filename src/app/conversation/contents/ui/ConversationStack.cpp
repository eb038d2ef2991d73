#include "app/conversation/contents/ui/ConversationStack.hpp"

#include <QtQml/qqml.h>

// Written by the build for the module of the content rows' items.
void qml_register_types_Tolvan_ConversationContents();

namespace tolvan {

ConversationStack::ConversationStack(QQuickItem* parent) : QQuickItem(parent) {}

void ConversationStack::registerTypes() {
    // An object of a static library that nothing else calls into: named, it stays in the link.
    void (*volatile kept)() = &qml_register_types_Tolvan_ConversationContents;
    (void)kept;
}

void ConversationStack::setSpacing(qreal spacing) {
    if (spacing == spacing_)
        return;
    spacing_ = spacing;
    stack_ = RowStack(spacing);
    polish();
    emit spacingChanged();
}

void ConversationStack::watch(QQuickItem* child) {
    const auto changed = [this] {
        if (!measuring_)
            childChanged();
    };
    connect(child, &QQuickItem::visibleChanged, this, &ConversationStack::childChanged);
    connect(child, &QQuickItem::implicitHeightChanged, this, changed);
    connect(child, &QQuickItem::heightChanged, this, changed);
    connect(child, &QQuickItem::implicitWidthChanged, this, changed);
}

void ConversationStack::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange) {
        watch(value.item);
        childChanged();
    } else if (change == ItemChildRemovedChange) {
        disconnect(value.item, nullptr, this, nullptr);
        childChanged();
    }
    QQuickItem::itemChange(change, value);
}

void ConversationStack::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // A new width is measured (or found in the cache); a new height is the stack's own.
    if (now.width() != before.width())
        polish();
}

void ConversationStack::childChanged() {
    stack_.childrenChanged();
    polish();
}

void ConversationStack::updatePolish() {
    std::vector<QQuickItem*> shown;
    for (QQuickItem* child : childItems())
        if (child->isVisible())
            shown.push_back(child);
    // Children that came or went without a signal the stack heard are a change all the same.
    if (shown.size() != shown_.size() || !std::equal(shown.begin(), shown.end(), shown_.begin()))
        stack_.childrenChanged();
    shown_.assign(shown.begin(), shown.end());

    // Without a width of its own the stack is as wide as its widest child wants to be.
    const std::optional<double> width =
        widthValid() ? std::optional<double>(this->width()) : std::nullopt;
    const RowStack::Measure measure = [&](std::size_t index, std::optional<double> offered) {
        QQuickItem* child = shown[index];
        ++measurements_;
        child->setWidth(offered.value_or(child->implicitWidth()));
        return StackSize{child->width(), child->height()};
    };
    measuring_ = true;
    const StackSize size = stack_.size(shown.size(), width, measure);
    const std::vector<double> tops = stack_.place(shown.size(), width, 0, measure);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        QQuickItem* child = shown[index];
        child->setPosition(QPointF(0, tops[index]));
        child->setWidth(width.value_or(child->implicitWidth()));
    }
    measuring_ = false;
    setImplicitSize(size.width, size.height);
    emit laidOut();
}

FillSpace::FillSpace(QQuickItem* parent) : QQuickItem(parent) {}

void FillSpace::setSize(const QSizeF& size) {
    if (size == size_)
        return;
    size_ = size;
    setImplicitSize(size.width(), size.height());
    polish();
    emit sizeChanged();
}

void FillSpace::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange)
        polish();
    QQuickItem::itemChange(change, value);
}

void FillSpace::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        polish();
}

void FillSpace::updatePolish() {
    const StackSize filled =
        Fill::size(widthValid() ? std::optional<double>(width()) : std::nullopt,
                   heightValid() ? std::optional<double>(height()) : std::nullopt,
                   {size_.width(), size_.height()});
    for (QQuickItem* child : childItems()) {
        child->setPosition(QPointF(0, 0));
        child->setSize(QSizeF(filled.width, filled.height));
    }
}

} // namespace tolvan

#include "moc_ConversationStack.cpp"
