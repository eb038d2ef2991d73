// A title strip's system drag where no layout carries the pane: a press and a move of a few
// points lift a small label naming the pane, which carries the pane's payload to any window of
// the app; let go where nobody takes it and outside every window, the pane pops out there.
import QtQuick

MouseArea {
    id: source
    property string machine: ""
    property string pane: ""
    property string name: ""
    property var theme: window.theme
    // Automatic on the desktop; a drag inside one window (Drag.Internal) reaches the same drop
    // targets without the platform's drag loop.
    property int dragType: Drag.Automatic
    readonly property bool lifted: label.Drag.active

    cursorShape: Qt.OpenHandCursor
    drag.target: label
    drag.threshold: 3

    onPressed: function(mouse) {
        label.x = mouse.x - label.width / 2
        label.y = mouse.y - label.height / 2
    }
    onReleased: {
        if (!label.Drag.active) return
        if (label.Drag.dragType === Drag.Internal) {
            const action = label.Drag.drop()
            paneDrops.ended(machine, pane, action !== Qt.IgnoreAction)
        }
    }

    // The lifted label, and the payload's carrier.
    Rectangle {
        id: label
        readonly property string payload: paneDrops.payload(source.machine, source.pane)
        visible: Drag.active && Drag.dragType === Drag.Internal
        width: caption.implicitWidth + 20
        height: caption.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(source.theme.background.r, source.theme.background.g, source.theme.background.b, 0.9)
        border.color: source.theme.faint
        Drag.active: source.drag.active
        Drag.dragType: source.dragType
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        Drag.keys: [paneDrops.contentType]
        Drag.supportedActions: Qt.MoveAction
        Drag.mimeData: { let data = {}; data[paneDrops.contentType] = payload; return data }
        Drag.onDragStarted: paneDrops.begin(source.machine, source.pane)
        Drag.onActiveChanged: if (Drag.active) paneDrops.begin(source.machine, source.pane)
        Drag.onDragFinished: function(dropAction) {
            paneDrops.ended(source.machine, source.pane, dropAction !== Qt.IgnoreAction)
        }
        Text {
            id: caption
            anchors.centerIn: parent
            text: source.name
            color: source.theme.text
            font.pixelSize: source.theme.textSize - 2
        }
    }
}
