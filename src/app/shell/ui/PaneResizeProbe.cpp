/*
 * Keeps the process-wide list of probes that are in a window and works out where each one lies on
 * screen. Entering a scene reaches itemChange(), which calls join(); leaving the scene, or
 * destruction, calls leave(). registered() hands the list out as plain pointers, which are good
 * only until the probes they name are destroyed, so callers should not hold on to them.
 */
#include "app/shell/ui/PaneResizeProbe.hpp"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqml.h>

#include <algorithm>

namespace tolvan {

namespace PaneResizeProbeParts {

/// Weak: a probe that is freed without leaving drops out by itself.
std::vector<QPointer<PaneResizeProbe>>& registry() {
    static std::vector<QPointer<PaneResizeProbe>> members;
    return members;
}

void prune() {
    auto& members = registry();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const QPointer<PaneResizeProbe>& probe) { return !probe; }),
                  members.end());
}

} // namespace PaneResizeProbeParts

PaneResizeProbe::PaneResizeProbe(QQuickItem* parent) : QQuickItem(parent) {
    // Never a target: clicks, drags, hovers and keys go to whatever lies beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
    setActiveFocusOnTab(false);
    setFiltersChildMouseEvents(false);
}

PaneResizeProbe::~PaneResizeProbe() {
    // Needed besides itemChange(): once this destructor has run, a scene change reported by the
    // base class no longer reaches the override.
    leave();
}

void PaneResizeProbe::registerType() {
    static const int id =
        qmlRegisterType<PaneResizeProbe>("Tolvan.Diagnostics", 1, 0, "PaneResizeProbe");
    (void)id;
}

std::vector<PaneResizeProbe*> PaneResizeProbe::registered() {
    // Pruning first keeps null pointers out of the result.
    PaneResizeProbeParts::prune();
    std::vector<PaneResizeProbe*> probes;
    for (const QPointer<PaneResizeProbe>& probe : PaneResizeProbeParts::registry())
        probes.push_back(probe.data());
    return probes;
}

void PaneResizeProbe::setKey(const QString& key) {
    // Setting the same value again emits nothing, so bindings on the key are not evaluated
    // needlessly.
    if (key == key_)
        return;
    key_ = key;
    emit keyChanged();
}

void PaneResizeProbe::setAcross(bool across) {
    if (across == across_)
        return;
    across_ = across;
    emit acrossChanged();
}

QRectF PaneResizeProbe::screenFrame() const {
    QQuickWindow* inWindow = window();
    if (inWindow == nullptr)
        return {};
    // An item at 100, 50 in the scene of a window whose content starts at 1960, 60 lies at 2060,
    // 110 globally. With the primary screen at 1920, 0 the result starts at 140, 110.
    QRectF frame = mapRectToScene(QRectF(0, 0, width(), height()));
    frame.translate(inWindow->position());
    // Qt's global coordinates already grow downwards from a top-left origin; only the primary
    // screen's place in the virtual desktop (usually 0, 0) is taken away.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        frame.translate(-primary->geometry().topLeft());
    return frame;
}

void PaneResizeProbe::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        if (value.window)
            join();
        else
            leave();
    }
    // The base class emits windowChanged from its own handling, so the call must stay.
    QQuickItem::itemChange(change, value);
}

void PaneResizeProbe::join() {
    PaneResizeProbeParts::prune();
    auto& members = PaneResizeProbeParts::registry();
    // A probe already listed is not added again, so geometry() reports it once.
    if (std::find(members.begin(), members.end(), this) == members.end())
        members.emplace_back(this);
}

void PaneResizeProbe::leave() {
    auto& members = PaneResizeProbeParts::registry();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [this](const QPointer<PaneResizeProbe>& probe) {
                                     return !probe || probe == this;
                                 }),
                  members.end());
}

} // namespace tolvan

#include "moc_PaneResizeProbe.cpp"
