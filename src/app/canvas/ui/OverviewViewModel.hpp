#pragma once
// The overview plane's view-model: the camera the plane is drawn under, the tab blocks and pane
// cards at their plane rectangles, the headings placed on screen for the camera, and the
// pointer's gestures passed to the headless gesture rules. It decides nothing itself.
//
// Threads: main thread only, like the fleet and the overview model it adapts.

#include "app/canvas/OverviewGestures.hpp"

#include <QObject>
#include <QString>

#include <memory>

namespace tolvan {

class Fleet;
class OverviewModel;
class RowsModel;

class OverviewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double zoom READ zoom NOTIFY cameraChanged)
    Q_PROPERTY(double cameraX READ cameraX NOTIFY cameraChanged)
    Q_PROPERTY(double cameraY READ cameraY NOTIFY cameraChanged)
    Q_PROPERTY(bool interactive READ interactive NOTIFY changed)
    Q_PROPERTY(QObject* blocks READ blocks CONSTANT)
    Q_PROPERTY(QObject* panes READ panes CONSTANT)
    Q_PROPERTY(QObject* headings READ headings CONSTANT)
public:
    OverviewViewModel(Fleet& fleet, QObject* parent);
    ~OverviewViewModel() override;

    double zoom() const;
    double cameraX() const;
    double cameraY() const;
    bool interactive() const;
    QObject* blocks() const;
    QObject* panes() const;
    QObject* headings() const;

    /// The viewport's size, from the view holding the plane.
    Q_INVOKABLE void resize(double width, double height);
    /// Whether the overview is on screen (its pane cards' conversations follow it).
    Q_INVOKABLE void setOnScreen(bool onScreen);
    Q_INVOKABLE void scroll(double dx, double dy, bool precise, bool zoomKey, double x, double y);
    Q_INVOKABLE void pinch(double magnification, double x, double y);
    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void drag(double x, double y);
    Q_INVOKABLE void release(double x, double y);
    Q_INVOKABLE void doubleClick(double x, double y);
    /// The pointer entered (or left) a pane card.
    Q_INVOKABLE void hover(const QString& key, bool inside);

signals:
    void cameraChanged();
    void changed();

private:
    void refreshCards();
    void refreshHeadings();

    Fleet& fleet_;
    OverviewModel& model_;
    OverviewGestures gestures_;
    std::unique_ptr<RowsModel> blocks_;
    std::unique_ptr<RowsModel> panes_;
    std::unique_ptr<RowsModel> headings_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
