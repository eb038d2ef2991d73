#include "app/canvas/ui/PaneGrip.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTimer>

namespace tolvan {

PaneGrip::PaneGrip(QObject* parent) : QObject(parent) {}

PaneGrip::~PaneGrip() {
    stop();
}

void PaneGrip::setItem(QQuickItem* item) {
    if (item == item_)
        return;
    item_ = item;
    emit itemChanged();
}

void PaneGrip::follow(QQuickItem* source) {
    source_ = source;
    if (following())
        return;
    QQuickWindow* window = item_ ? item_->window() : nullptr;
    if (!window)
        return;
    window_ = window;
    following_ = true;
    // The application's filter, not the window's: the key that calls a drag off reaches the
    // focused item as a shortcut first, and a shortcut of that key must not take it.
    QCoreApplication::instance()->installEventFilter(this);
    for (const QInputDevice* device : QInputDevice::devices())
        if (const auto* pointing = qobject_cast<const QPointingDevice*>(device))
            grabs_.push_back(
                connect(pointing, &QPointingDevice::grabChanged, this,
                        [this](QObject* grabber, QPointingDevice::GrabTransition transition,
                               const QPointerEvent*,
                               const QEventPoint&) { grabChanged(grabber, int(transition)); }));
    grabs_.push_back(connect(window, &QObject::destroyed, this, [this] { end(true); }));
    emit followingChanged();
}

void PaneGrip::stop() {
    if (!following_)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : grabs_)
        disconnect(connection);
    grabs_.clear();
    following_ = false;
    window_ = nullptr;
    source_ = nullptr;
    emit followingChanged();
}

void PaneGrip::lost(QQuickItem* source) {
    // Told while the item is being taken out of its window as well: whether it went is known
    // once the event loop has run.
    QTimer::singleShot(0, this, [this, gone = QPointer<QQuickItem>(source)] {
        if (!following() || !gone || gone != source_)
            return;
        if (gone->window() == window_ && gone->isVisible() && gone->isEnabled())
            end(true);
    });
}

void PaneGrip::grabChanged(QObject* grabber, int transition) {
    // Another item taking the pointer for itself takes the drag's away; the item that held it
    // letting go (taken out of the window with its cell) does not.
    if (transition == QPointingDevice::GrabExclusive && grabber && grabber != source_)
        end(true);
}

void PaneGrip::end(bool canceled, double x, double y, double globalX, double globalY) {
    if (!following())
        return;
    stop();
    if (canceled)
        emit this->canceled();
    else
        emit released(x, y, globalX, globalY);
}

bool PaneGrip::eventFilter(QObject* watched, QEvent* event) {
    if (!following())
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            qobject_cast<QWindow*>(watched)) {
            end(true);
            return true;
        }
        return false;
    default:
        break;
    }
    if (!window_ || watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF at = mouse->scenePosition();
        if (mouse->buttons() & Qt::LeftButton) {
            emit moved(at.x(), at.y());
        } else {
            // The button came up where the window did not hear it: the drag ends here.
            const QPointF global = mouse->globalPosition();
            end(false, at.x(), at.y(), global.x(), global.y());
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPointF at = mouse->scenePosition(), global = mouse->globalPosition();
        end(false, at.x(), at.y(), global.x(), global.y());
        return false;
    }
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
    case QEvent::TouchCancel:
        end(true);
        return false;
    default:
        return false;
    }
}

} // namespace tolvan

#include "moc_PaneGrip.cpp"
