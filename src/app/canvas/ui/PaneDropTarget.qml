// A pane cell's drop target for a pane's system drag: while a drag hovers the cell the zone
// under the pointer is lit; a drop moves the dragged pane there. The rules are `paneDrops`'.
import QtQuick
import Tolvan.Canvas

DropArea {
    id: target
    required property PaneDropsModel paneDrops
    // The cell's pane; an empty machine is the main window's selected one.
    property string machine: ""
    required property string pane
    property color accent: "steelblue"
    property string zone: ""

    keys: [target.paneDrops.contentType]
    z: 10

    function follow(drag) {
        const next = target.paneDrops.zone(machine, pane, drag.x, drag.y, width, height)
        if (next !== zone) zone = next
    }
    onEntered: function(drag) { follow(drag) }
    onPositionChanged: function(drag) { follow(drag) }
    onExited: zone = ""
    // Made while a pane is dragged (a new layout makes the cells again under a pointer that may
    // rest): the drag finds this cell without waiting for the pointer to move.
    Component.onCompleted: if (paneDrops.dragging) paneDrops.targetMade(target)
    onDropped: function(drop) {
        // A system drag carries the payload; one inside a window brings its source instead.
        let payload = drop.getDataAsString(target.paneDrops.contentType)
        if (payload.length === 0 && drop.source && drop.source.payload !== undefined)
            payload = drop.source.payload
        const moved = target.paneDrops.drop(payload, machine, pane, drop.x, drop.y, width, height)
        zone = ""
        if (moved) {
            drop.action = Qt.MoveAction
            drop.accept()
        }
    }

    DropZoneHighlight {
        objectName: "pane-drop-zone-" + target.pane
        zone: target.zone
        accent: target.accent
        areaWidth: target.width
        areaHeight: target.height
        visible: opacity > 0
        opacity: target.zone.length > 0 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
}
