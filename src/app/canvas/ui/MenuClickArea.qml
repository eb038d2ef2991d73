// Takes the clicks that open an object's menu (the right button, or the left one with Control
// held, as the view-model's rule says) over what it covers, and lets every other press through
// to what lies below it.
import QtQuick

MouseArea {
    id: area
    // The ObjectMenu to open, and the function that builds its rows when it opens.
    required property var menu
    required property var rows
    anchors.fill: parent
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onPressed: function(mouse) { mouse.accepted = area.menu.opensByClick(mouse) }
    onClicked: function(mouse) { area.menu.openOnClick(mouse, area.rows, area) }
}
