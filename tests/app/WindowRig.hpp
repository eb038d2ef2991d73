#pragma once
// The main window in this process: a fleet on a private configuration and data folder, the
// window's view-models over it, and the QML views loaded from the source tree under the
// offscreen platform. Tests click and type through QTest and look items up by objectName.

#ifdef TOLVAN_WITH_APP

#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"

#include <QColor>
#include <QPointF>
#include <QSize>
#include <QString>
#include <Qt>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFont;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

namespace simtest {
class SimProcess;
} // namespace simtest

namespace tolvan {
class PopOutWindows;
class WindowModels;
} // namespace tolvan

namespace windowtest {

namespace window_rig {
/// One application for the whole test program, on the offscreen platform.
void ensureApplication();
/// Visits `root` and the items below it, depth first; `visit` returns true to skip an item's
/// children.
void collect(QQuickItem* root, const std::function<bool(QQuickItem*)>& visit);
} // namespace window_rig

/// Whether `font` draws as monospaced text reads: narrow and wide characters ("i", "W", "m", ".")
/// each take one advance, as the font draws them. The font matcher's mark is not asked: it
/// takes many monospaced fonts (Noto Sans Mono) for proportional ones, as a few of their glyphs
/// are wider; a proportional fallback fails.
testing::AssertionResult drawsMonospaced(const QFont& font);

/// A monospaced family of the tests' own fonts (tests/support/fonts) that the font matcher takes
/// for a proportional one, as it takes Noto Sans Mono: a few of its glyphs are wider than its
/// cell. Its lines are as tall as Noto Sans Mono's, taller than the fallback's.
inline const QString unmarkedMono = QStringLiteral("Tolvan Test Mono");
/// Whether the font database has `unmarkedMono` and takes it for proportional, which is what
/// the tests that use it are for; says what is amiss when not. Needs the application.
testing::AssertionResult unmarkedMonoInstalled();

/// The multiplexer's own layout of the tab holding `pane`, asked of the stand-in itself.
std::optional<tolvan::TabLayout> simLayout(simtest::SimProcess& sim, const std::string& pane);
/// The first item at or under `root`, depth first, that `match` accepts; nullptr when none does.
QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match);
/// The visible items under `root` (none when it is null) whose objectName is `name`, in tree
/// order; a hidden item's children are not looked at.
std::vector<QQuickItem*> shownNamed(QQuickItem* root, const QString& name);
/// A visible item of that objectName anywhere in `window` (another window than the rig's).
QQuickItem* visibleItemIn(QQuickWindow* window, const std::string& name);
/// The visible items under `root` (itself included) whose object name is `name` or, with an
/// empty name, whose text holds `text`.
std::vector<QQuickItem*> shownItems(QQuickItem* root, const QString& name,
                                    const QString& text = {});
/// What a screen reader reads of `item`: its accessible name, or its text where it has none (a
/// label drawn from markup names the text it shows).
QString readOut(QQuickItem* item);
/// The fleet's queued entry that offers `choice` among its choices, if one does.
std::optional<tolvan::AttentionEntry> entryOffering(const tolvan::Fleet& fleet,
                                                    const std::string& choice);

/// Puts a picture of `size`, filled with `colour`, on the clipboard as PNG bytes, as a browser or
/// a screenshot tool copies one.
void copyPicture(QSize size, const QColor& colour);

/// Machine `machine` with one idle agent in pane `pane`: space "w1" labelled `space`, the agent
/// named `name` of kind `kind`, working in /src/<name>.
tolvan::MachineSnapshot oneAgentMachine(const std::string& machine, const std::string& pane,
                                        const std::string& space, const std::string& name,
                                        const std::string& kind = "claude");

class WindowRig {
public:
    /// Machines added with the endpoint "unused" link to a socket nobody serves (their link fails
    /// and tries again on its own time, as an unreachable machine's does); others link to their
    /// socket.
    WindowRig();
    ~WindowRig();

    tolvan::Fleet& fleet() { return *fleet_; }
    tolvan::WindowModels& models() { return *models_; }
    std::shared_ptr<tolvan::ManualMainQueue> main() { return main_; }
    const std::string& dir() const { return dir_.path(); }

    /// Adds an offline machine and gives it the snapshot.
    void addMachine(const tolvan::MachineSnapshot& snapshot);
    /// From now on every link's open waits until the rig ends: for tests that set a machine's
    /// state by hand, where a refused link reporting on its own thread's time would change that
    /// state under them (it says the machine is down, and why).
    void holdLinks();
    struct LinkGate;
    /// Makes the view-models (when there are none) and shows the window; false when it failed.
    bool open();
    /// Closes the window and drops the view-models, as quitting does.
    void close();
    /// Runs the fleet's queue and Qt's events for a moment.
    void settle(double seconds = 0.05);
    /// Settles until the condition holds; whether it did within `timeout` seconds.
    bool settleUntil(const std::function<bool()>& condition, double timeout);
    /// Scrolls `list` towards older rows by `distance` points with a touchpad's two-finger
    /// gesture over its middle, in small steps, as a reader scrolls up; the list moves by the
    /// steps' pixels, less the first steps, which Qt's Flickable takes as the drag's start. (A drag
    /// over a message selects its text rather than scrolling.)
    void scrollUp(QQuickItem* list, double distance);
    /// Turns a mouse's wheel by `notches` (positive: up, towards older rows) over `item`, at `at`
    /// in its own coordinates (its middle when left out), as a mouse does: one event a notch of
    /// 120 eighths of a degree, no pixel distance, each stamped later than the last (Qt's
    /// Flickable drops a wheel event no later than the one before it, as it would a repeat).
    /// The notches are stamped `apart` milliseconds from each other (a tenth of a second: a
    /// reader's unhurried hand; a few: a quick spin).
    void wheel(QQuickItem* item, int notches, std::optional<QPointF> at = std::nullopt,
               unsigned long apart = 100);
    /// The first agent pane the machine's snapshot lists, settling up to `timeout` seconds for
    /// one to appear; empty when none did.
    std::string firstAgentPane(const std::string& machine, double timeout);

    /// The item of that objectName, a visible one first, else a hidden one; nullptr when there is
    /// none.
    QQuickItem* item(const std::string& name) const;
    /// Whether an item of that objectName is on screen.
    bool visible(const std::string& name) const;
    /// A visible item whose text is exactly `text`.
    QQuickItem* itemWithText(const std::string& text) const;
    /// Whether a visible item's text contains `text`.
    bool visibleText(const std::string& text) const;

    void click(QQuickItem* item);
    /// Presses on one item, moves the pointer in small steps onto another and lets go there.
    void drag(QQuickItem* from, QQuickItem* to);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const std::string& text);
    /// Writes the window's picture under the build folder.
    void picture(const std::string& name);
    /// Writes the window's picture in the dark theme and in the light one, as `<stem>-dark.png`
    /// and `<stem>-light.png`, and leaves the dark one on.
    void pictures(const std::string& stem);
    QQuickWindow* window() const { return window_; }
    /// The engine of the open window; nullptr when it is closed.
    QQmlApplicationEngine* engine() const { return engine_.get(); }
    /// The pop-out windows the fleet opens, as the app sets them up with the main window.
    tolvan::PopOutWindows& popOuts() { return *popOuts_; }

private:
    apptest::TempDir dir_;
    std::shared_ptr<tolvan::ManualMainQueue> main_;
    std::unique_ptr<tolvan::Fleet> fleet_;
    std::unique_ptr<tolvan::WindowModels> models_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::unique_ptr<tolvan::PopOutWindows> popOuts_;
    QQuickWindow* window_ = nullptr;
    std::optional<std::string> oldDataDir_;
    std::shared_ptr<LinkGate> linkGate_;
};

} // namespace windowtest

#endif
