// The app's compact button: a rounded pill, filled with the accent when prominent (white label),
// else with a faint grey. Pressed it dims to 0.7, disabled it is drawn at 0.4.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

AbstractButton {
    id: pill
    property var theme: AppWindow.theme
    property bool prominent: false
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    opacity: !enabled ? 0.4 : (pressed ? 0.7 : 1)
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: pill.clicked()
    Keys.onEnterPressed: pill.clicked()
    background: Rectangle {
        radius: 6
        color: pill.prominent ? pill.theme.accent : Qt.rgba(0.5, 0.5, 0.5, 0.18)
        border.width: pill.visualFocus ? 2 : 0
        border.color: pill.theme.controls ? pill.theme.controls.highlight : pill.theme.accent
    }
    contentItem: Text {
        id: label
        text: pill.text
        color: pill.prominent ? "white" : pill.theme.text
        font.pixelSize: pill.theme.textSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
