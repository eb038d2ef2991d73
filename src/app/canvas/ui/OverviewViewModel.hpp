#pragma once
// The overview plane's view-model: the camera the plane is drawn under, the tab blocks and pane
// cards at their plane rectangles, the headings placed on screen for the camera, and the
// pointer's gestures passed to the headless gesture rules. It decides nothing itself.
//
// Threads: main thread only, like the fleet and the overview model it adapts.

#include "app/canvas/OverviewCommits.hpp"
#include "app/canvas/OverviewGestures.hpp"
#include "app/canvas/ui/ShownMenu.hpp"
#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/commands/PanexObject.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
class OverviewModel;
class RowsModel;

class OverviewViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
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
    /// The plane view the cards are drawn in, measured for the placement error the control
    /// method reports.
    Q_INVOKABLE void attachPlane(QQuickItem* plane);
    Q_INVOKABLE void scroll(double dx, double dy, bool precise, bool zoomKey, double x, double y);
    Q_INVOKABLE void pinch(double magnification, double x, double y);
    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void drag(double x, double y);
    Q_INVOKABLE void release(double x, double y);
    Q_INVOKABLE void doubleClick(double x, double y);
    /// Leaves the overview for the home screen, where the selected pane is.
    Q_INVOKABLE void close();
    /// The pointer entered (or left) a pane card.
    Q_INVOKABLE void hover(const QString& key, bool inside);

    /// Whether the card under the pointer takes the pointer's events (the overview rests and
    /// the card has been handed the pointer at this camera) instead of the plane's gestures.
    Q_INVOKABLE bool takesPointer(const QString& key) const;
    /// Whether the card at (`x`, `y`) in the plane's view takes the pointer's events there: the
    /// first pane of the plan whose rectangle holds the point (its right and bottom edges
    /// outside it), and only when it has been handed the pointer. Elsewhere the plane's own.
    Q_INVOKABLE bool takesPointerAt(double x, double y) const;

    /// A card asks to build its conversation: cards are granted one at a time, a display frame
    /// apart with the frame after each grant left to the new conversation (`buildGranted`).
    Q_INVOKABLE void requestBuild(const QString& key);
    /// The conversation view-model of a built card's pane (made by `makeConversation` on first
    /// use and kept while the card stays built); null without a maker or for an unknown card.
    Q_INVOKABLE QObject* conversation(const QString& key);
    /// A card's pane menu, freshly built (the rows of `ShownMenu::show`); `runMenu` runs the row
    /// whose `run` is `index` of the menu last built.
    Q_INVOKABLE QVariantList paneMenu(const QString& key);
    Q_INVOKABLE void runMenu(int index);

    /// Makes a conversation view-model (a QObject with `machine` and `pane` properties) for a
    /// card; the window's models give it, since the conversation belongs to its own feature.
    std::function<QObject*(QObject* parent)> makeConversation;
    /// Tells one of the conversations made of a change of the fleet (a new theme, the machines,
    /// the queued messages), as the window's own conversation is told.
    std::function<void(QObject* conversation, FleetProperty property)> conversationChanged;

    /// Passes a change of the fleet on to every card's conversation.
    void fleetChanged(FleetProperty property);

signals:
    void cameraChanged();
    void changed();
    void buildGranted(const QString& key);

private:
    void refreshCards();
    /// The headings for the scene and camera; the first build waits for a text-layout grant.
    void refreshHeadings();
    void buildHeadings();
    void grantBuild();
    /// Starts handing cards the pointer while the overview rests.
    void startCommitting();
    void commitNext();
    std::optional<AgentRef> paneOf(const std::string& key) const;

    Fleet& fleet_;
    OverviewModel& model_;
    OverviewGestures gestures_;
    std::unique_ptr<RowsModel> blocks_;
    std::unique_ptr<RowsModel> panes_;
    std::unique_ptr<RowsModel> headings_;
    bool headingsWaiting_ = false;
    /// The built cards already mounted on the plane, each noted once.
    std::set<std::string> mounted_;
    std::map<std::string, QObject*> conversations_;
    std::deque<std::string> waitingBuilds_;
    bool holdFrame_ = false;
    QTimer frames_;
    OverviewCommits commits_;
    QTimer commitTicks_;
    QElapsedTimer clock_;
    ShownMenu menu_;
    QPointer<QQuickItem> plane_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
