// The keyboard's ring around a small control, drawn while the keyboard is on it (a click does
// not show it), in the theme's highlight so it reads on every face.
import QtQuick
import Tolvan.Common

Rectangle {
    property Item control: parent
    property var theme: AppWindow.theme
    objectName: control ? control.objectName + "-focus-ring" : ""
    anchors.fill: parent
    anchors.margins: -2
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: theme.controls ? theme.controls.highlight : theme.accent
    visible: control !== null && control.visualFocus
}
