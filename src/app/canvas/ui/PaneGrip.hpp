#pragma once
// A pane's drag as its window sees it, from the press on a title bar until the button comes up
// or the drag is called off. The item that took the press can go while the drag is under way (a
// window makes its cells again as a new layout comes in); the drag must not go with it, so the
// pointer is read from the window itself: every move, the release, Escape, the window losing
// the keyboard, a touch called off, and another item taking the pointer away.
//
// Threads: main thread only, like the windows.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QPointingDevice;
class QEventPoint;
class QPointerEvent;

namespace tolvan {

class PaneGrip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// An item of the window to follow the pointer in; one that outlives the drags it follows.
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    /// Whether a drag is followed now.
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    explicit PaneGrip(QObject* parent = nullptr);
    ~PaneGrip() override;

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    bool following() const { return following_; }

    /// Follows the pointer in the item's window from now on, `source` holding it (the item that
    /// took the press): `moved` at every move, then one of `released` or `canceled`. A drag
    /// followed already is followed on, now for `source`.
    Q_INVOKABLE void follow(QQuickItem* source);
    /// Stops following without a word.
    Q_INVOKABLE void stop();
    /// `source` lost the pointer (a mouse area's `canceled`): when it still stands in its window,
    /// the pointer was taken away from it and the drag is called off; when it went (made again
    /// or taken out of the window), the drag goes on.
    Q_INVOKABLE void lost(QQuickItem* source);

signals:
    void itemChanged();
    void followingChanged();
    /// The pointer at (`x`, `y`) in the window, the button held.
    void moved(double x, double y);
    /// The button came up at (`x`, `y`) in the window, (`globalX`, `globalY`) on the desktop.
    void released(double x, double y, double globalX, double globalY);
    /// The drag was called off: nothing is to be sent, and whatever it shows goes back.
    void canceled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grabChanged(QObject* grabber, int transition);
    void end(bool canceled, double x = 0, double y = 0, double globalX = 0, double globalY = 0);

    QPointer<QQuickItem> item_;
    bool following_ = false;
    QPointer<QWindow> window_;
    QPointer<QQuickItem> source_;
    std::vector<QMetaObject::Connection> grabs_;
};

} // namespace tolvan
