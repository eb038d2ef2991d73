/*
 * Passes the window's reads and writes on to its source; with no source, reads give empty values
 * or false and writes are dropped, and only the probe flag is kept here.
 */
#include "app/common/ui/AppWindow.hpp"

#include "app/fleet/ui/EngineSingleton.hpp"

#include <QQmlEngine>

namespace tolvan {

AppWindow::AppWindow(Source* source, QObject* parent) : QObject(parent), source_(source) {}

AppWindow* AppWindow::create(QQmlEngine* engine, QJSEngine*) {
    if (AppWindow* window = engine_singleton::find<AppWindow>(engine))
        return window;
    // Deleted with the engine as its child, and only so: the engine is told it is not its own.
    auto* none = new AppWindow(nullptr, engine);
    QQmlEngine::setObjectOwnership(none, QQmlEngine::CppOwnership);
    return none;
}

void AppWindow::setFor(QQmlEngine& engine, AppWindow& window) {
    engine_singleton::set(engine, window);
}

QVariantMap AppWindow::theme() const {
    return source_ ? source_->theme() : QVariantMap();
}

QString AppWindow::search() const {
    return source_ ? source_->search() : QString();
}

// Emits nothing itself: bindings on `search` follow once the source's owner emits `changed`.
void AppWindow::setSearch(const QString& text) {
    if (source_)
        source_->setSearch(text);
}

bool AppWindow::libraryOpen() const {
    return source_ && source_->libraryOpen();
}

void AppWindow::setLibraryOpen(bool open) {
    if (source_)
        source_->setLibraryOpen(open);
}

QString AppWindow::paneDetail() const {
    return source_ ? source_->paneDetail() : QString();
}

void AppWindow::setResizeProbeEnabled(bool enabled) {
    // Setting the value it already has emits nothing, so views are not told of a change that did
    // not happen.
    if (enabled == resizeProbeEnabled_)
        return;
    // Stored before the signal, since directly connected handlers read the flag back during the
    // emit.
    resizeProbeEnabled_ = enabled;
    emit resizeProbeEnabledChanged();
}

} // namespace tolvan

#include "moc_AppWindow.cpp"
