#pragma once
// Pop-out windows: each shows one space or one pane of the fleet on its own, over a view-model
// that adapts the rules of src/app/canvas/PopOutView.hpp for its QML view. `PopOutWindows` opens
// them for the fleet (it sets `CanvasController::openPopOut`), places a new one near the point a
// pane was popped out at, and ends each window with its object: a space that leaves its machine's
// snapshot closes its window, and closing a moved space's window puts the space back.
//
// Threads: main thread only, like the fleet.

#include "app/canvas/PopOutView.hpp"
#include "app/canvas/SpaceCanvas.hpp"
#include "app/canvas/ui/PaneConversations.hpp"
#include "app/canvas/ui/ShownMenu.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/RowsModel.hpp"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <vector>

class QQmlContext;
class QQmlEngine;
class QQuickWindow;

namespace tolvan {

/// One pop-out window's content: what it shows, its title, the lone pane cell or the pinned
/// space's tab strip and placed cells, each shown pane's live conversation, and its screen text
/// (read every second) for a pane without one.
class PopOutViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    /// "pane", "space" or "closed".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString closedTitle READ closedTitle NOTIFY changed)
    Q_PROPERTY(QString closedSymbol READ closedSymbol NOTIFY changed)
    Q_PROPERTY(bool putBack READ putBack NOTIFY changed)
    Q_PROPERTY(double padding READ padding NOTIFY changed)
    /// The lone cell of a pane pop-out (the roles of `cells`, without a place).
    Q_PROPERTY(QVariantMap pane READ pane NOTIFY changed)
    /// The pinned canvas: its tab strip (rows as the main window's, changed in place), whether
    /// the strip shows, and its empty state's title ("" when it draws a layout).
    Q_PROPERTY(QObject* tabs READ tabs CONSTANT)
    Q_PROPERTY(bool toolbar READ toolbar NOTIFY changed)
    Q_PROPERTY(QString canvasEmpty READ canvasEmpty NOTIFY changed)
    Q_PROPERTY(QString canvasSymbol READ canvasSymbol NOTIFY changed)
    Q_PROPERTY(QObject* cells READ cells CONSTANT)
    /// The machine and the pinned space (empty for a pane) the window shows, where the drops on
    /// its tab buttons go.
    Q_PROPERTY(QString machine READ machine NOTIFY changed)
    Q_PROPERTY(QString space READ space NOTIFY changed)
    /// The desktop's standard close key, the one that dismisses the window: the enum's value as
    /// a shortcut takes it, handed from here, where the enum is typed (qmllint cannot read Qt
    /// Quick's StandardKey).
    Q_PROPERTY(int closeKey READ closeKey CONSTANT)
public:
    PopOutViewModel(Fleet& fleet, PopOut popOut, QObject* parent = nullptr);
    ~PopOutViewModel() override;

    const PopOut& popOut() const { return popOut_; }
    QString title() const;
    QString content() const;
    QString closedTitle() const;
    QString closedSymbol() const;
    bool putBack() const { return face_.putBack; }
    double padding() const;
    QVariantMap pane() const;
    QObject* tabs() const;
    bool toolbar() const { return canvas_.toolbar(); }
    QString canvasEmpty() const;
    QString canvasSymbol() const;
    QString machine() const;
    QString space() const;
    static int closeKey() { return QKeySequence::Close; }

    /// The current tab's cells placed in the canvas's area (`setArea`): `machine`, `pane`, `x`,
    /// `y`, `width`, `height`, `focused`, the face's `title`, `status`, `statusColour`,
    /// `detail`, `hasAgent`, the border's `borderColour`, `borderOpacity`, `borderWidth`, and
    /// `screen`. Rows are updated in place, so cells keep their items across refreshes.
    QObject* cells() const;
    /// The canvas's size in points.
    Q_INVOKABLE void setArea(double width, double height);
    /// The live conversation of a shown pane; null until it is made, which `conversationReady`
    /// tells.
    Q_INVOKABLE QObject* conversation(const QString& pane);
    /// Gives the maker of the cells' conversations (the main window's canvas's).
    void setConversationMaker(PaneConversations::Maker maker);
    /// A click on a cell: focuses its pane in place on the event loop's next turn.
    Q_INVOKABLE void clickCell(const QString& pane, bool focused);
    /// A click on a tab button: selects the tab's shown pane in place.
    Q_INVOKABLE void clickTab(const QString& tab);
    /// The new-tab button: a new tab in the pinned space.
    Q_INVOKABLE void newTab();
    /// Dismisses the window (its closing puts a moved space back).
    Q_INVOKABLE void dismiss();
    /// The menu of a shown pane, as everywhere else but inside a pop-out window (with "Open", and
    /// with "Put Back" closing a moved space's window), or of a tab of the pinned space: the rows
    /// of `ShownMenu::show`, as the main window's menus have them. `runMenu` runs the row whose
    /// `run` is `index` of the menu last built.
    Q_INVOKABLE QVariantList paneMenu(const QString& pane);
    Q_INVOKABLE QVariantList tabMenu(const QString& tab);
    Q_INVOKABLE void runMenu(int index);
    /// Whether the key (with its modifiers) or the click opens the menu of the object it
    /// reaches in this window: the main window's rule (`MenuGestures`).
    Q_INVOKABLE bool opensMenuByKey(int key, int modifiers) const;
    Q_INVOKABLE bool opensMenuByClick(int button, int modifiers) const;
    /// A double-click on a pane's title strip: zooms its tab, or unzooms it when zoomed.
    Q_INVOKABLE void toggleZoom(const QString& pane);

    /// Reads the fleet again; asks for the window's dismissal when its space is gone.
    void refresh();
    /// A change of the fleet: reads it again and tells the cells' conversations.
    void fleetChanged(FleetProperty property);

signals:
    void changed();
    void dismissRequested();
    void conversationReady(const QString& pane);

private:
    QVariantMap cell(const AgentRef& ref, bool focused) const;
    void placeCells();
    /// The panes on screen now, whose text is read.
    std::vector<AgentRef> shownPanes() const;
    void readScreens();

    Fleet& fleet_;
    PopOut popOut_;
    PopOutFace face_;
    SpaceCanvasFace canvas_;
    std::unique_ptr<RowsModel> cells_;
    std::unique_ptr<RowsModel> tabs_;
    double width_ = 0;
    double height_ = 0;
    bool dismissing_ = false;
    std::map<AgentRef, std::string> screens_;
    ShownMenu menu_;
    PaneConversations conversations_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The open pop-out windows, made from the QML view at `source` in `engine`, where the main
/// window's context (the theme among it) is visible.
class PopOutWindows : public QObject {
    Q_OBJECT
public:
    PopOutWindows(Fleet& fleet, QQmlEngine& engine, QUrl source);
    /// Closes every window as the app's quitting does (no space is put back) and takes the
    /// fleet's opener back.
    ~PopOutWindows() override;

    /// Sets `CanvasController::openPopOut` to open windows here. `shared` holds the main window's
    /// models every pop-out's views use too ("spaceCanvas", "paneDrops", "paneReplies"), given to
    /// each window with its own model as its required properties; the windows' cells make their
    /// conversations as the main window's canvas does.
    void install(const QVariantMap& shared);
    /// Opens a window showing `popOut`, placed at `PaneDragState::popOutPoint` when one is set.
    void open(const PopOut& popOut);
    /// At launch: opens again the windows that were open when the app last quit
    /// (`PopOutRestoration`). A stored value that cannot be read is reported on the standard
    /// error and left out; the others open.
    void restore();
    /// The windows open now, oldest first.
    std::vector<QQuickWindow*> windows() const;
    PopOutViewModel* model(QQuickWindow* window) const;

    /// Whether a pane's menu offers "Open in New Window" outside a pop-out window.
    Q_INVOKABLE bool offersNewWindow() const;
    /// "Open in New Window" of a pane's menu.
    Q_INVOKABLE void popOutPane(const QString& machine, const QString& pane);

private:
    struct Window {
        QQuickWindow* window = nullptr;
        PopOutViewModel* model = nullptr;
        QQmlContext* context = nullptr;
    };
    void closed(QQuickWindow* window);
    /// Stores the windows open now for the next launch; not while quitting, whose closing
    /// windows are the ones to come back, nor while restoring.
    void remember();

    Fleet& fleet_;
    QQmlEngine& engine_;
    QUrl source_;
    bool quitting_ = false;
    bool restoring_ = false;
    std::vector<Window> windows_;
    QVariantMap shared_;
    PaneConversations::Maker conversationMaker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
