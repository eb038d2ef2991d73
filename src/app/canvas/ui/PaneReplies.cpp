#include "app/canvas/ui/PaneReplies.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace tolvan {

PaneReplies::Models PaneReplies::make(QObject* owner, const AgentRef& ref) {
    if (!maker_.make || !owner)
        return {};
    Models made = maker_.make(owner, ref);
    alive_[owner] = made;
    connect(owner, &QObject::destroyed, this, [this](QObject* gone) { alive_.erase(gone); });
    return made;
}

void PaneReplies::fleetChanged(FleetProperty property) {
    if (!maker_.changed)
        return;
    // A change may close a cell, and with it a set: walk a copy.
    std::map<QObject*, Models> sets = alive_;
    for (const auto& [owner, models] : sets)
        if (alive_.contains(owner))
            maker_.changed(models, property);
}

PaneReplyScope::PaneReplyScope(QQuickItem* parent) : QQuickItem(parent) {}

PaneReplyScope::~PaneReplyScope() {
    // Going with its host: the views first, then their context and models.
    delete item_;
    delete owner_;
}

void PaneReplyScope::setSource(QObject* source) {
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
    rebuild();
}

void PaneReplyScope::setMachine(const QString& machine) {
    if (machine == machine_)
        return;
    machine_ = machine;
    emit paneChanged();
    rebuild();
}

void PaneReplyScope::setPane(const QString& pane) {
    if (pane == pane_)
        return;
    pane_ = pane;
    emit paneChanged();
    rebuild();
}

void PaneReplyScope::setContent(QQmlComponent* content) {
    if (content == content_)
        return;
    content_ = content;
    emit contentChanged();
    rebuild();
}

void PaneReplyScope::componentComplete() {
    QQuickItem::componentComplete();
    rebuild();
}

void PaneReplyScope::clear() {
    // Taken off screen now, deleted on the next turn: a change that ends the set may come from a
    // binding inside the very views it ends. The views go first, then their context and the
    // models behind them (the context is the owner's child).
    if (item_) {
        item_->setParentItem(nullptr);
        item_->setVisible(false);
        item_->deleteLater();
        item_ = nullptr;
    }
    context_ = nullptr;
    if (owner_) {
        owner_->deleteLater();
        owner_ = nullptr;
    }
}

void PaneReplyScope::rebuild() {
    if (!isComponentComplete())
        return;
    // Building the views evaluates their bindings, which may change what this scope shows: that
    // change is built once this build is done, never inside it.
    if (building_) {
        again_ = true;
        return;
    }
    building_ = true;
    do {
        again_ = false;
        build();
    } while (again_);
    building_ = false;
}

void PaneReplyScope::build() {
    const bool had = item_ != nullptr;
    clear();
    auto* replies = qobject_cast<PaneReplies*>(source_.data());
    QQmlContext* outer = qmlContext(this);
    if (!replies || !content_ || !outer || machine_.isEmpty() || pane_.isEmpty()) {
        if (had)
            emit itemChanged();
        return;
    }
    owner_ = new QObject;
    const PaneReplies::Models models =
        replies->make(owner_, AgentRef{machine_.toStdString(), pane_.toStdString()});
    if (!models.composer) {
        delete owner_;
        owner_ = nullptr;
        if (had)
            emit itemChanged();
        return;
    }
    context_ = new QQmlContext(outer, owner_);
    QObject* made = content_->beginCreate(context_);
    if (made) {
        // Given once, before any binding of the views runs: a content built for one pane never
        // reads another's models.
        content_->setInitialProperties(
            made, {{QStringLiteral("composer"), QVariant::fromValue(models.composer)},
                   {QStringLiteral("replies"), QVariant::fromValue(models.replies)},
                   {QStringLiteral("replyArea"), QVariant::fromValue(models.replyArea)},
                   {QStringLiteral("queuedMessages"), QVariant::fromValue(models.queuedMessages)}});
        item_ = qobject_cast<QQuickItem*>(made);
        QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
        if (item_)
            item_->setParentItem(this);
        content_->completeCreate();
        if (!item_)
            delete made;
    }
    emit itemChanged();
}

} // namespace tolvan

#include "moc_PaneReplies.cpp"
