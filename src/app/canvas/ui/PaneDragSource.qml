// A title strip's system drag where no layout carries the pane: a press and a move of a few
// points lift a small label naming the pane, which carries the pane's payload to any window of
// the app; let go where nobody takes it and outside every window, the pane pops out there.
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
    readonly property bool lifted: label.Drag.active
    // Dragged past the threshold with the preview's picture taken: the pane can be lifted.
    readonly property bool ready: drag.active && shotOf === shown
    // What the drag carries: the payload and the picture under the pointer.
    readonly property Item carrier: label
    // The picture the drag shows, taken of the preview below, and what it was taken of; empty
    // until taken.
    property url shot
    property string shotOf: ""
    // What a picture under way is being taken of ("" when none is).
    property string shotTaking: ""
    // Where the desktop draws a drag's picture without its transparency (an X screen with no
    // compositing manager shows clear pixels white), the capsule stands on the window's colour.
    property bool cornersFilled: false
    readonly property string shown: name + "|" + Math.round(preview.width) + "|"
                                    + Math.round(preview.height) + "|" + theme.text + "|"
                                    + cornersFilled
    // What the preview shows settled only after the drag began (its text laid out anew): taken
    // again.
    onShownChanged: if (drag.active) takeShot()

    cursorShape: Qt.OpenHandCursor
    drag.target: label
    drag.threshold: 3

    // The platform draws a desktop drag from a picture, so the preview is taken as one once the
    // strip's drag begins (again only when what it shows changed); the drag waits for it, which
    // takes a frame. Not at the press: a click or a double-click needs none, and the zoom of a
    // double-click makes the cells anew while a picture would still be under way.
    Connections {
        target: handle.drag
        function onActiveChanged() {
            if (handle.drag.active)
                handle.takeShot()
        }
    }
    function takeShot() {
        if ((shotOf === shown && shot.toString().length > 0) || shotTaking === shown)
            return
        const of = shown
        shotTaking = of
        const taking = preview.grabToImage(function(result) {
            handle.shot = handle.paneDrops.keepPicture(handle, result)
            handle.shotOf = of
            if (handle.shotTaking === of)
                handle.shotTaking = ""
        })
        // Where no picture can be taken the drag goes without one (the platform's own).
        if (!taking) {
            shot = ""
            shotOf = of
            shotTaking = ""
        }
    }
    // The desktop's drag runs the platform's own event loop until the pointer lets go. Started
    // by a binding, the whole drag (every drop handler and fleet call) would run inside that
    // binding's evaluation, and its end, which clears the drag's `active`, would re-enter it;
    // so it starts from the event loop, once the press has lifted the pane.
    onReadyChanged: if (ready && dragType === Drag.Automatic) Qt.callLater(liftOnDesktop)
    function liftOnDesktop() {
        if (ready && dragType === Drag.Automatic && !label.Drag.active)
            label.Drag.active = true
    }
    onPressed: function(mouse) {
        const at = handle.mapToItem(label.parent, mouse.x, mouse.y)
        label.x = at.x - label.Drag.hotSpot.x
        label.y = at.y - label.Drag.hotSpot.y
        // A compositing manager can come or go while the app runs: asked at each press.
        cornersFilled = !handle.paneDrops.dragPicturesSeeThrough()
    }
    // The strip lost the pointer mid-drag (its window took it away): the drag ends where it
    // is, taken by nobody, and nothing pops out.
    onCanceled: if (label.Drag.active && label.Drag.dragType === Drag.Internal) {
        label.Drag.cancel()
        handle.paneDrops.ended(machine, pane, true)
    }
    onReleased: {
        if (!label.Drag.active) return
        if (label.Drag.dragType === Drag.Internal) {
            const action = label.Drag.drop()
            handle.paneDrops.ended(machine, pane, action !== Qt.IgnoreAction)
        }
    }

    // The preview: the pane's name beside a stacked-panes symbol, on a capsule. It is drawn
    // (the picture needs that) but clipped away where it stands.
    Item {
        width: 0
        height: 0
        clip: true
        Rectangle {
            id: preview
            objectName: "pane-drag-preview"
            width: row.implicitWidth + 20
            height: row.implicitHeight + 10
            color: handle.cornersFilled ? handle.theme.background : "transparent"
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                readonly property color ground: Qt.lighter(handle.theme.background, 1.5)
                color: Qt.rgba(ground.r, ground.g, ground.b, 0.95)
                border.color: handle.theme.faint
            }
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6
                Glyph {
                    name: "rectangle.portrait.on.rectangle.portrait"
                    color: handle.theme.secondary
                    font.pixelSize: handle.theme.textSize - 2
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: handle.name
                    color: handle.theme.text
                    font.pixelSize: handle.theme.textSize - 2
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // The lifted label, and the payload's carrier: the preview's picture. It rides above
    // everything in the window (the panes and the strips after this one draw over the strip).
    Image {
        id: label
        objectName: "pane-drag-label"
        parent: handle.Window.contentItem ? handle.Window.contentItem : handle
        z: 100000
        readonly property string payload: handle.paneDrops.payload(handle.machine, handle.pane)
        source: handle.shot
        visible: Drag.active && Drag.dragType === Drag.Internal
        width: preview.width
        height: preview.height
        // Inside one window the drag follows the strip's; the desktop's starts above.
        Drag.active: handle.dragType === Drag.Internal && handle.ready
        Drag.dragType: handle.dragType
        Drag.imageSource: handle.shot
        // The capsule hangs beside the pointer, clear of its arrow, not over what lies under
        // it: a button narrower than the capsule (the new-tab one) shows its ring while hovered.
        Drag.hotSpot.x: -16
        Drag.hotSpot.y: -4
        Drag.keys: [handle.paneDrops.contentType]
        Drag.supportedActions: Qt.MoveAction
        Drag.mimeData: { let data = {}; data[handle.paneDrops.contentType] = payload; return data }
        Drag.onDragStarted: handle.paneDrops.begin(handle.machine, handle.pane)
        Drag.onActiveChanged: if (Drag.active) handle.paneDrops.begin(handle.machine, handle.pane)
        Drag.onDragFinished: function(dropAction) {
            handle.paneDrops.ended(handle.machine, handle.pane, dropAction !== Qt.IgnoreAction)
        }
    }
}
