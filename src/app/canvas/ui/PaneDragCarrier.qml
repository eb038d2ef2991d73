// A pane's drag once lifted from its title strip, standing on the window's content: the preview
// (the pane's name beside a stacked-panes symbol, on a capsule), the picture taken of it, and
// the label that carries the payload under the pointer. Inside one window it follows the
// pointer, is dropped where the button comes up and is called off by Escape, the window losing
// the keyboard or the pointer taken away; on the desktop the platform's drag takes over once
// the picture is there. It goes when the drag ends, whatever became of the strip meanwhile.
import QtQuick
import Tolvan.Common
import Tolvan.Canvas

Item {
    id: carrier
    required property PaneDropsModel paneDrops
    required property string machine
    required property string pane
    required property string name
    required property var theme
    required property int dragType
    // The strip that lifted the pane, and the pointer then, in the window.
    required property Item source
    required property point pointer
    // What the drag carries: the payload and the picture under the pointer.
    readonly property Item label: capsule
    // The picture the drag shows, taken of the preview below, and what it was taken of; empty
    // until taken.
    property url shot
    property bool shotTaken: false
    property string shotOf: ""
    // What a picture under way is being taken of ("" when none is).
    property string shotTaking: ""
    // Where the desktop draws a drag's picture without its transparency (an X screen with no
    // compositing manager shows clear pixels white), the capsule stands on the window's colour.
    // A compositing manager can come or go while the app runs: asked at each drag.
    readonly property bool cornersFilled: !paneDrops.dragPicturesSeeThrough()
    readonly property string shown: name + "|" + Math.round(preview.width) + "|"
                                    + Math.round(preview.height) + "|" + theme.text + "|"
                                    + cornersFilled
    // The picture is taken: the pane can be lifted.
    readonly property bool ready: shotOf === shown
    // Above everything in the window (the panes and the strips draw over the strip).
    z: 100000

    // What the preview shows settled only after the drag began (its text laid out anew): taken
    // again.
    onShownChanged: if (made) takeShot()
    onReadyChanged: if (ready) lift()
    // Made whole: the preview has its size, and can be taken.
    property bool made: false
    Component.onCompleted: {
        made = true
        place(pointer)
        // Followed from the start: the button can come up before the picture is there.
        grip.follow(source)
        takeShot()
    }

    function place(at) {
        const p = carrier.mapFromItem(null, at.x, at.y)
        capsule.x = p.x - capsule.Drag.hotSpot.x
        capsule.y = p.y - capsule.Drag.hotSpot.y
    }
    // The platform draws a desktop drag from a picture, so the preview is taken as one once the
    // drag begins (again only when what it shows changed); the drag waits for it, which takes a
    // frame.
    function takeShot() {
        if ((shotOf === shown && shotTaken) || shotTaking === shown)
            return
        const of = shown
        shotTaking = of
        const taking = preview.grabToImage(function(result) {
            carrier.shot = carrier.paneDrops.keepPicture(carrier, result)
            carrier.shotTaken = true
            carrier.shotOf = of
            if (carrier.shotTaking === of)
                carrier.shotTaking = ""
        })
        // Where no picture can be taken the drag goes without one (the platform's own).
        if (!taking) {
            shot = ""
            shotTaken = false
            shotOf = of
            shotTaking = ""
        }
    }
    // The desktop's drag runs the platform's own event loop until the pointer lets go. Started
    // by a binding, the whole drag (every drop handler and fleet call) would run inside that
    // binding's evaluation; so it starts from the event loop.
    function lift() {
        if (capsule.Drag.active || !grip.following)
            return
        if (dragType === Drag.Internal)
            capsule.Drag.active = true
        else
            desktopLift.start()
    }
    Timer {
        id: desktopLift
        interval: 0
        onTriggered: carrier.liftOnDesktop()
    }
    function liftOnDesktop() {
        if (capsule.Drag.active || !grip.following)
            return
        // From here the platform follows the pointer and ends the drag.
        grip.stop()
        capsule.Drag.active = true
    }
    function lost(item) { grip.lost(item) }
    // The window made drop targets again while the pointer rests: a drag inside it looks for
    // what is under it now (the desktop's drag is told by the window's model).
    function lookAgain() {
        if (!capsule.Drag.active || dragType !== Drag.Internal)
            return
        capsule.Drag.active = false
        capsule.Drag.active = true
    }
    Connections {
        target: carrier.paneDrops
        function onTargetsMade() { carrier.lookAgain() }
    }
    function finish() {
        grip.stop()
        carrier.destroy()
    }

    PaneGrip {
        id: grip
        item: carrier
        onMoved: function(x, y) { carrier.place(Qt.point(x, y)) }
        onReleased: function(x, y) {
            if (capsule.Drag.active) {
                carrier.place(Qt.point(x, y))
                // What lay under a pointer held still may have been made again since it last
                // moved (a new layout remakes the cells): the drag looks for what is under it
                // now, and drops there.
                carrier.lookAgain()
                const action = capsule.Drag.drop()
                carrier.paneDrops.ended(carrier.machine, carrier.pane, action !== Qt.IgnoreAction)
            }
            carrier.finish()
        }
        // Escape, the window losing the keyboard, the pointer taken away: the drag ends where
        // it is, taken by nobody, the zones it lit go out and nothing pops out.
        onCanceled: {
            if (capsule.Drag.active) {
                capsule.Drag.cancel()
                carrier.paneDrops.canceled()
            }
            carrier.finish()
        }
    }

    // The preview: drawn (the picture needs that) but clipped away where it stands.
    Item {
        width: 0
        height: 0
        clip: true
        Rectangle {
            id: preview
            objectName: "pane-drag-preview"
            width: row.implicitWidth + 20
            height: row.implicitHeight + 10
            color: carrier.cornersFilled ? carrier.theme.background : "transparent"
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                readonly property color ground: Qt.lighter(carrier.theme.background, 1.5)
                color: Qt.rgba(ground.r, ground.g, ground.b, 0.95)
                border.color: carrier.theme.faint
            }
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6
                Glyph {
                    name: "rectangle.portrait.on.rectangle.portrait"
                    color: carrier.theme.secondary
                    font.pixelSize: carrier.theme.textSize - 2
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: carrier.name
                    color: carrier.theme.text
                    font.pixelSize: carrier.theme.textSize - 2
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // The lifted label, and the payload's carrier: the preview's picture.
    Image {
        id: capsule
        objectName: "pane-drag-label"
        readonly property string payload: carrier.paneDrops.payload(carrier.machine, carrier.pane)
        source: carrier.shot
        visible: Drag.active && Drag.dragType === Drag.Internal
        width: preview.width
        height: preview.height
        Drag.dragType: carrier.dragType
        Drag.imageSource: carrier.shot
        // The capsule hangs beside the pointer, clear of its arrow, not over what lies under
        // it: a button narrower than the capsule (the new-tab one) shows its ring while hovered.
        Drag.hotSpot.x: -16
        Drag.hotSpot.y: -4
        Drag.keys: [carrier.paneDrops.contentType]
        Drag.supportedActions: Qt.MoveAction
        Drag.mimeData: { let data = {}; data[carrier.paneDrops.contentType] = payload; return data }
        Drag.onDragStarted: carrier.paneDrops.begin(carrier.machine, carrier.pane)
        Drag.onActiveChanged: if (Drag.active) carrier.paneDrops.begin(carrier.machine, carrier.pane)
        Drag.onDragFinished: function(dropAction) {
            carrier.paneDrops.ended(carrier.machine, carrier.pane, dropAction !== Qt.IgnoreAction)
            carrier.finish()
        }
    }
}
