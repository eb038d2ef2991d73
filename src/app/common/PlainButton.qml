// A row's plain button laid over what it presses (a header, a marker, a line of text): drawn as
// nothing but a ring while the keyboard is on it, and pressed alike by the pointer, the keyboard
// (Tab to it, then Space or Return) and a screen reader. A click does not take the keyboard from
// where it is (the composer keeps it). Where `pressable` is off it is still named but does
// nothing, and the pointer stays an arrow over it.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

AbstractButton {
    id: button
    property var theme: AppWindow.theme
    property bool pressable: true
    property real ringRadius: 4
    signal press()
    padding: 0
    hoverEnabled: true
    focusPolicy: pressable ? Qt.TabFocus : Qt.NoFocus
    onClicked: if (pressable) press()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.role: Accessible.Button
    Accessible.onPressAction: clicked()
    background: FocusRing {
        control: button
        theme: button.theme
        radius: button.ringRadius
    }
    HoverHandler {
        cursorShape: button.pressable ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
