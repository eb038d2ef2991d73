// A title strip's system drag where no layout carries the pane: a press and a move of a few
// points lift a small label naming the pane, which carries the pane's payload to any window of
// the app; let go where nobody takes it and outside every window, the pane pops out there.
// The drag itself (its label, its picture and the pointer it follows) stands on the window's
// content, not in the strip, and is made in the engine's context, not the strip's: a window that
// makes its cells again while the pane is dragged (a new layout coming in) takes the strip and,
// once the engine collects what it left, the strip's context away, and the drag goes on to where
// it is let go.
import QtQuick
import Tolvan.Common
import Tolvan.Canvas

MouseArea {
    id: handle
    required property PaneDropsModel paneDrops
    required property string machine
    required property string pane
    required property string name
    property var theme: AppWindow.theme
    // Automatic on the desktop; a drag inside one window (Drag.Internal) reaches the same drop
    // targets without the platform's drag loop.
    property int dragType: Drag.Automatic
    // The drag this strip lifted while it lasts; it may outlive the strip.
    property PaneDragCarrier lifting: null
    // The pane is being dragged, from this strip or from the one it stood in before.
    readonly property bool lifted: paneDrops.dragging && paneDrops.drags(machine, pane)
    // What the drag carries: the payload and the picture under the pointer.
    readonly property Item carrier: lifting ? lifting.label : null
    property point pressedAt
    // One drag a press: a drag called off stays off until the button comes up.
    property bool liftedByPress: false

    cursorShape: Qt.OpenHandCursor

    onPressed: function(mouse) {
        pressedAt = Qt.point(mouse.x, mouse.y)
        liftedByPress = false
    }
    // Past a few points the pane is lifted. Not at the press: a click or a double-click lifts
    // nothing, and the zoom of a double-click makes the cells anew.
    onPositionChanged: function(mouse) {
        if (!pressed || liftedByPress || !(mouse.buttons & Qt.LeftButton))
            return
        if (Math.abs(mouse.x - pressedAt.x) <= 3 && Math.abs(mouse.y - pressedAt.y) <= 3)
            return
        const content = handle.Window.contentItem
        if (!content)
            return
        liftedByPress = true
        lifting = handle.paneDrops.carrierMaker(handle).createObject(content, {
            paneDrops: handle.paneDrops, machine: handle.machine, pane: handle.pane,
            name: handle.name, theme: handle.theme, dragType: handle.dragType, source: handle,
            pointer: handle.mapToItem(null, mouse.x, mouse.y)
        })
    }
    // Taken out of its window with its cell, the strip leaves the drag going; the pointer taken
    // away from it while it stands calls the drag off.
    onCanceled: if (lifting) lifting.lost(handle)
}
