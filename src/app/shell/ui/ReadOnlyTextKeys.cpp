/*
 * Watches the whole application's events and acts on ShortcutOverride alone, the question Qt puts
 * to the focused item before it tries shortcuts.
 */
#include "app/shell/ui/ReadOnlyTextKeys.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace tolvan {

ReadOnlyTextKeys::ReadOnlyTextKeys() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

ReadOnlyTextKeys::~ReadOnlyTextKeys() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool ReadOnlyTextKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->inherits("QQuickTextEdit") ||
        !watched->property("readOnly").toBool())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
        return false;
    // Not the text's: the shortcut goes to whoever holds it.
    key->ignore();
    // Returning true keeps the event from the text item, which would accept it; left ignored, it
    // lets Qt go on to the shortcuts.
    return true;
}

} // namespace tolvan

#include "moc_ReadOnlyTextKeys.cpp"
