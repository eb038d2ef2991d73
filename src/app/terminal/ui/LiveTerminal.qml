// The selected pane's live terminal in place of its conversation: the pane's grid at the top
// left of a scrolling area (scrolling when the pane is larger than the space), with the model's
// status over it while there is one. Layout and bindings only.
import QtQuick
import QtQuick.Controls
import Tolvan.Terminal

Rectangle {
    id: live
    property var theme: window.theme
    property bool active: false
    color: theme.background
    radius: 6
    border.color: Qt.rgba(0.5, 0.5, 0.5, activeFocusWithin ? 0.45 : 0.2)
    property bool activeFocusWithin: screen.activeFocus
    clip: true

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 6
        contentWidth: screen.implicitWidth
        contentHeight: screen.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        // The terminal takes the wheel itself (it scrolls the pane's scrollback).
        interactive: false
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

        PaneTerminal {
            id: screen
            objectName: "live-terminal"
            width: implicitWidth
            height: implicitHeight
            source: terminal
            machine: terminal.machine
            pane: terminal.pane
            active: live.active
            focusToken: terminal.focusRequest
            fontSize: live.theme.textSize
            foreground: live.theme.text
            background: live.theme.background
            caret: live.theme.accent
        }
    }

    Rectangle {
        objectName: "live-terminal-status"
        anchors.centerIn: parent
        visible: screen.status.length > 0
        width: statusText.implicitWidth + 16
        height: statusText.implicitHeight + 16
        radius: 6
        color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
        Text {
            id: statusText
            anchors.centerIn: parent
            text: screen.status
            color: live.theme.secondary
            font.pixelSize: live.theme.textSize - 1
        }
    }
}
