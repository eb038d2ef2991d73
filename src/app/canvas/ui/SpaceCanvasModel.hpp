#pragma once
// The main window's space canvas: the selected space's tab strip, its current tab's cells where
// the multiplexer lays them out, the dividers and knobs that resize them (the cells follow a drag
// at once, the ratios go to the multiplexer on release), a pane carried by its title bar onto
// another cell's edge, a tab button or the new-tab button or out of every window into a pop-out
// (a dock lands, then rests), a title's double-click zoom, and the object menus. It decides nothing itself: the rules are the canvas's headless part.
//
// Threads: main thread only, like the fleet.

#include "app/canvas/PaneCarry.hpp"
#include "app/canvas/PaneLayout.hpp"
#include "app/canvas/PaneMovePreview.hpp"
#include "app/canvas/SpaceCanvas.hpp"
#include "app/fleet/PanexObject.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tolvan {

class AttentionBellModel;
class Fleet;
class RowsModel;

class SpaceCanvasModel : public QObject {
    Q_OBJECT
    /// "pickSpace", "layout", "selectedPane" or "nothing".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    /// The tab strip: `id`, `text`, `help`, `statusColour`, `shown`.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(bool toolbar READ toolbar NOTIFY changed)
    Q_PROPERTY(double gap READ gap NOTIFY changed)
    /// How many panes the current tab holds, a zoomed tab's hidden ones too.
    Q_PROPERTY(int paneCount READ paneCount NOTIFY changed)
    /// The pane being carried by its title bar, "" when none.
    Q_PROPERTY(QString carried READ carried NOTIFY carriedChanged)
    /// Where the carried pane would dock inside the tab: the pane beside it and the edge, "" when
    /// it would not dock there.
    Q_PROPERTY(QString targetPane READ targetPane NOTIFY carriedChanged)
    Q_PROPERTY(QString targetZone READ targetZone NOTIFY carriedChanged)
    /// The carried pane's cell in the tab as it will be after the drop: `visible`, `x`, `y`,
    /// `width`, `height`.
    Q_PROPERTY(QVariantMap landing READ landing NOTIFY carriedChanged)
    /// A dropped pane rests at its new place until the tab's layout answers (two seconds at most).
    Q_PROPERTY(bool settling READ settling NOTIFY carriedChanged)
    /// The cells' changes animate now: a dropped or let-go pane glides to its place.
    Q_PROPERTY(bool gliding READ gliding NOTIFY glidingChanged)
    /// The pane that glides above the others, "" when none does.
    Q_PROPERTY(QString glider READ glider NOTIFY glidingChanged)
    /// Whether a divider or knob drag is in progress (the dividers stay; the cells follow).
    Q_PROPERTY(bool resizing READ resizing NOTIFY changed)
    /// `pane`, `x`, `y`, `width`, `height`, `focused`, `hasAgent`, `title`, `status`,
    /// `statusColour`, `detail`, `borderColour`, `borderOpacity`, `borderWidth`.
    Q_PROPERTY(QObject* cells READ cells CONSTANT)
    /// `split`, `sideBySide`, `x`, `y`, `width`, `height`, `help`.
    Q_PROPERTY(QObject* dividers READ dividers CONSTANT)
    /// `key`, `x`, `y` (the knob's centre).
    Q_PROPERTY(QObject* knobs READ knobs CONSTANT)
    /// The attention bell beside the canvas (an AttentionBellModel).
    Q_PROPERTY(QObject* bell READ bell CONSTANT)
public:
    SpaceCanvasModel(Fleet& fleet, QObject* parent);
    ~SpaceCanvasModel() override;

    QString content() const;
    QString emptyTitle() const;
    QString emptySymbol() const;
    QString emptyDescription() const;
    bool active() const { return face_.active; }
    QVariantList tabs() const;
    bool toolbar() const { return face_.toolbar(); }
    double gap() const;
    int paneCount() const;
    QString carried() const;
    bool settling() const { return carrying_.landing(); }
    bool gliding() const;
    QString glider() const;
    QString targetPane() const;
    QString targetZone() const;
    QVariantMap landing() const;
    bool resizing() const { return resize_.active(); }
    QObject* cells() const;
    QObject* dividers() const;
    QObject* knobs() const;
    QObject* bell() const;

    /// The layout area's size in points (the canvas less one gap on every side).
    Q_INVOKABLE void setArea(double width, double height);

    Q_INVOKABLE void clickCell(const QString& pane, bool focused);
    /// A double-click on a pane's title bar: zooms the pane, or unzooms its tab.
    Q_INVOKABLE void toggleZoom(const QString& pane);
    Q_INVOKABLE void clickTab(const QString& tab);
    Q_INVOKABLE void newTab();

    /// A divider dragged to (`x`, `y`) in the layout area.
    Q_INVOKABLE void dragDivider(const QString& split, double x, double y);
    /// A knob dragged by (`dx`, `dy`) from where its drag began.
    Q_INVOKABLE void dragKnob(const QString& key, double dx, double dy);
    /// The pointer let go of a divider or knob: the ratios go to the multiplexer.
    Q_INVOKABLE void endResize();
    /// A knob's keyboard step: moves the corner by a fortieth of the area at once.
    Q_INVOKABLE void stepKnob(const QString& key, double dx, double dy);

    /// The carried pane's title bar held at (`grabX`, `grabY`), fractions of its cell, with the
    /// pointer at (`x`, `y`) in the layout area: the cell follows the pointer, the other panes
    /// make room as they will after the drop. The grab is the one the carry began with.
    Q_INVOKABLE void carryTo(const QString& pane, double grabX, double grabY, double x, double y);
    /// The pointer let go of the carried pane at (`globalX`, `globalY`) on the desktop, over a
    /// tab button (`kind` "tab", the tab `tab`), the new-tab button ("newTab") or neither (""):
    /// the pane docks where the carry shows it, moves to that tab, gets a tab of its own, pops
    /// out when the point lies outside every window of the app, or glides back.
    Q_INVOKABLE void release(const QString& kind, const QString& tab, double globalX,
                             double globalY);

    /// The menus, freshly built: each item's `title`, `enabled`, `separated`, `destructive`;
    /// `runMenu` runs item `index` of the menu last built.
    Q_INVOKABLE QVariantList paneMenu(const QString& pane);
    Q_INVOKABLE QVariantList tabMenu(const QString& tab);
    /// A space's and a machine's menus, for the views that list them.
    Q_INVOKABLE QVariantList spaceMenu(const QString& machine, const QString& space);
    Q_INVOKABLE QVariantList machineMenu(const QString& machine);
    Q_INVOKABLE void runMenu(int index);

    void refresh();

signals:
    void changed();
    void carriedChanged();
    /// Told before the cells move, so the views know whether to animate the move.
    void glidingChanged();

private:
    /// Reads the cells' faces from the fleet, then places them.
    void place();
    /// Places the cells, dividers and knobs for the area and the drag in progress.
    void move();
    QVariantList menuRows(std::vector<MenuAction> items);
    std::optional<PanexTab> tabNamed(const std::string& id) const;
    /// The carry changed: the views learn whether the cells glide, then the cells move; the
    /// carry's timer is set for its next due time.
    void carryMoved();

    Fleet& fleet_;
    SpaceCanvasFace face_;
    PaneResize resize_;
    PaneCarrying carrying_;
    /// The glide the views were last told of ("~" and its pane), "" for none.
    QString glidingShown_;
    QTimer carryTimer_;
    std::optional<PaneLayoutGeometry::Cell> landing_;
    std::vector<MenuAction> menu_;
    std::map<std::string, QVariantMap> faces_;
    double gap_ = 8;
    std::unique_ptr<RowsModel> cells_;
    std::unique_ptr<RowsModel> dividers_;
    std::unique_ptr<RowsModel> knobs_;
    std::unique_ptr<AttentionBellModel> bell_;
    double width_ = 0;
    double height_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
