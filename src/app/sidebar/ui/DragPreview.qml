// What follows the pointer while a sidebar row is dragged: the row's label on a capsule. It is
// the drag's source, so a drop target reads what it carries from it.
import QtQuick
import Tolvan.Common

Item {
    id: preview
    property string dragText
    property int row: -1
    required property string label
    // A system symbol before the label, none when empty.
    property string symbol
    required property var theme
    property bool active: false
    property var keys: []
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    Drag.active: active
    Drag.keys: keys
    Drag.hotSpot.x: width / 2
    Drag.hotSpot.y: height / 2
    Drag.mimeData: ({ "text/plain": dragText })

    Rectangle {
        visible: preview.active
        anchors.centerIn: parent
        width: caption.implicitWidth + 20
        height: caption.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
        Row {
            id: caption
            anchors.centerIn: parent
            spacing: 4
            Glyph {
                objectName: "drag-preview-symbol"
                visible: preview.symbol.length > 0
                name: preview.symbol
                color: preview.theme ? preview.theme.text : "black"
                font.pixelSize: preview.theme ? preview.theme.textSize - 1 : 12
            }
            Text {
                text: preview.label
                color: preview.theme ? preview.theme.text : "black"
                font.pixelSize: preview.theme ? preview.theme.textSize - 1 : 12
            }
        }
    }
}
