#pragma once
// The views' side of a pane's system drag: the payload a title strip offers, the zone a hovered
// cell lights, and what a drop on a cell, a tab button or the new-tab button does, or a release
// that nobody took. One object serves every window, as the dragged pane is process-wide. An
// empty machine names the machine (and space) the main window's canvas shows.

#include <QMimeData>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQmlComponent;

namespace tolvan {

class Fleet;

class PaneDropsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QString contentType READ contentType CONSTANT)
    /// Whether a pane's system drag is under way.
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)

public:
    PaneDropsModel(Fleet& fleet, QObject* parent);

    QString contentType() const;
    bool dragging() const;

    /// The payload of the pane's drag.
    Q_INVOKABLE QString payload(const QString& machine, const QString& pane) const;
    /// The drag of the pane began (or moved): cells now light their zones for it.
    Q_INVOKABLE void begin(const QString& machine, const QString& pane);
    /// Whether the drag under way is the pane's.
    Q_INVOKABLE bool drags(const QString& machine, const QString& pane) const;
    /// The drag was called off: nobody lights a zone for it any more, and nothing pops out.
    Q_INVOKABLE void canceled();
    /// The zone's name where the dragged pane would land on the pane's cell of `width` x
    /// `height` at (`x`, `y`); empty where it would not land.
    Q_INVOKABLE QString zone(const QString& machine, const QString& pane, double x, double y,
                             double width, double height) const;
    /// A drop of `payload` on the pane's cell at (`x`, `y`): the zone is taken before the drag
    /// is forgotten, and the dropped pane moves there. Whether anything was sent.
    Q_INVOKABLE bool drop(const QString& payload, const QString& machine, const QString& pane,
                          double x, double y, double width, double height);
    /// A drop on a tab button: the pane moves into that tab.
    Q_INVOKABLE bool dropOnTab(const QString& payload, const QString& machine, const QString& tab);
    /// A drop on the new-tab button: the pane gets a new tab of the space.
    Q_INVOKABLE bool dropOnNewTab(const QString& payload, const QString& machine,
                                  const QString& space);
    /// Keeps a drag preview's picture (a grab result) as long as `owner` lives, dropping the one
    /// kept for it before; the picture's address, which is good only while its result lives (a
    /// result that only a view's property holds is the engine's to collect).
    Q_INVOKABLE QUrl keepPicture(QObject* owner, QObject* picture);
    /// Whether the desktop shows a drag's picture with its transparency: false only on an X
    /// screen that no compositing manager serves (there the clear pixels come out white), true
    /// elsewhere and when the X server does not answer.
    Q_INVOKABLE bool dragPicturesSeeThrough() const;
    /// What makes a pane's drag (`PaneDragCarrier`) in the engine of `from`, the strip that lifts
    /// the pane. The drag outlives the strip, so it is made in the engine's own context and not
    /// in the strip's: a cell made again takes its context down once the engine collects what
    /// the old cell left, and everything made in that context stops answering (a drag that no
    /// longer follows the pointer nor ends with the button). Null where `from` has no engine.
    Q_INVOKABLE QQmlComponent* carrierMaker(QObject* from);
    /// A cell's drop target was made while a pane is dragged (a new layout makes the cells again
    /// under a pointer that may rest): the drag looks again for what is under it, without
    /// waiting for the pointer to move, and `targetsMade` tells the drags inside a window.
    Q_INVOKABLE void targetMade(QQuickItem* target);
    /// The drag ended; when no one took it and the pointer is outside every shown window of the
    /// app, the pane pops out where the pointer is.
    Q_INVOKABLE void ended(const QString& machine, const QString& pane, bool accepted);

signals:
    void draggingChanged();
    /// Drop targets were made during a drag (see `targetMade`), now in their windows.
    void targetsMade();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string machineOr(const QString& machine) const;
    void forget();

    /// Where the desktop's drag last moved over a window of the app, to be told again.
    struct LastMove {
        QPointer<QWindow> window;
        QPointF at;
        Qt::DropActions actions;
        QPointer<const QMimeData> data;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };

    Fleet& fleet_;
    QPointer<QQmlComponent> carrierMaker_;
    std::vector<LastMove> lastMoves_;
    std::vector<QPointer<QQuickItem>> madeTargets_;
};

} // namespace tolvan
