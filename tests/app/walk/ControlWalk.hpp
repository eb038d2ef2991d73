#pragma once
// Finds the controls a user sees on the main window and tells what one click on each of them
// changed. A screen's walk (ScreenWalkTest.cpp) clicks every control once with real mouse events,
// puts the screen back, and fails where a click changed nothing the user could notice.
//
// What counts as a control: an item the user can press that promises something on a left click:
// - every button of Qt Quick Controls (Button, ToolButton, RoundButton, Switch, CheckBox,
//   RadioButton, TabButton, ItemDelegate, the menu bar's titles), and every ComboBox;
// - an item whose TapHandler takes the left button and whose tap is heard (`onTapped` or
//   `onSingleTapped`);
// - a MouseArea that takes the left button and whose `clicked` is heard.
// It must be on screen (itself and every ancestor visible and not transparent, its centre inside
// the window and not clipped away), enabled, and a press at its centre must reach it (no other
// item that takes presses drawn over it; a text over a row, which lets a press through but on a
// link, does not count). Not controls: text fields and editors (a click only
// puts the caret there; typing is their effect), sliders, spin boxes, split handles and areas that
// only hear presses and drags (their effect is the drag), hover areas, and the object menus'
// click areas (MenuClickArea), which take a left press only with Control held and otherwise let it
// through to what lies below: the item below is walked in their stead.
//
// What counts as a change: the window's picture (outside the parts that move on their own, such
// as a working agent's spinner), the screen shown, the fleet's selected agent and space, the
// configuration file, a popup or menu opened or closed, another window opened, the keyboard's
// focus moved to an item outside the control, a composer draft, the clipboard, the window's
// notice, an address handed to the system, a command queued for a pane.
//
// Threads: the test's (Qt's main thread) only.

#ifdef TOLVAN_WITH_APP

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QObject;
class QQuickItem;
class QQuickWindow;

namespace windowtest {
class WindowRig;
} // namespace windowtest

namespace windowwalk {

/// One control as found on screen.
struct Control {
    /// What the user presses.
    QPointer<QQuickItem> item;
    /// What promises the action: the item itself, or its TapHandler.
    QPointer<QObject> origin;
    /// The QML file and line that declares `origin` ("qrc:/Tolvan/Main.qml:212").
    std::string where;
    /// The QML file's name alone ("Main.qml").
    std::string file;
    /// How the user tells it: its objectName, else its text, else its accessible name, else
    /// its class.
    std::string name;
    /// Stays the same for the same control when the screen is made again: where, name and how
    /// many before it in the window's tree had both.
    std::string key;
};

/// Lets the window finish what it is making in the background (the rows a list makes beyond its
/// edge, a slice of time after each frame); false when it is still making after `patience`
/// seconds. A row half made sits in the window's tree already, not drawn and taking no press,
/// with its bindings not yet evaluated: every part of it shown, none named. On a loaded machine
/// the window's slices come seconds apart, and a look in between took such a row's parts for
/// controls that were never there again. The walk gives the making the time those slices would.
bool madeWhole(windowtest::WindowRig& rig, double patience = 20);
/// The controls on screen in the rig's window, in the window's tree order (the popups' layer
/// last), once the window has made what it was making.
std::vector<Control> controlsOn(windowtest::WindowRig& rig);
/// Whether `control`, found on an earlier look at the screen, is still on it as then: its item
/// shown, enabled, reached by a press at its centre and named the same. A screen brought back
/// as it was keeps its items; a control made again or turned to another row is looked for anew.
bool stillOn(windowtest::WindowRig& rig, const Control& control);
/// The file and line that declares `object` in QML, as "url:line"; its class when QML did not
/// make it.
std::string sourceOf(QObject* object);

/// What the user could notice of the app at one moment.
struct Seen {
    QImage picture;
    /// Each observed piece of state by its name ("the screen", "the clipboard", ...).
    std::map<std::string, std::string> state;
};

/// The names of the state pieces that differ between `before` and `after`, and "the picture"
/// when more than a few pixels outside `moving` (a mask of pixels that change on their own, of
/// the pictures' size; null: none) differ.
std::vector<std::string> differences(const Seen& before, const Seen& after, const QImage& moving);
/// A mask of the pixels that differ between any two of `pictures`, grown by a few pixels.
QImage movingParts(const std::vector<QImage>& pictures);
/// Learns which parts of the rig's window move on their own, from pictures taken while nothing
/// is done, `first` the picture of the window now: the pixels that changed over each of two
/// spans, the second begun after the window's fades would have ended. A part that changed in the
/// first span alone was the window settling (the pairing card fading out over the whole window
/// as the next screen came up), not moving on its own: learned as moving, it hid every click's
/// effect there, and a loaded run judged a page's every button dead. `settled` is whether the
/// window changed between the spans beyond what moves on its own.
QImage learnMovingParts(windowtest::WindowRig& rig, const QImage& first, bool* settled = nullptr);
/// How many pixels differ between two pictures of the same size outside `moving`.
long differingPixels(const QImage& a, const QImage& b, const QImage& moving);

/// The popups and menus open in `window`, named by objectName or class.
std::vector<std::string> openPopups(QQuickWindow* window);
/// Closes every popup and menu open in `window`.
void closePopups(QQuickWindow* window);

} // namespace windowwalk

#endif
