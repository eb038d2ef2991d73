pragma ComponentBehavior: Bound
// A pane's live terminal in place of its conversation (the selected pane's unless a cell names
// its own): the pane's grid at the top left of a scrolling area (scrolling when the pane is
// larger than the space), with the model's status over it while there is one. Ctrl+F or the find
// button lays the search of the pane's recent output over it. A pane without an agent gets a
// header with its name and a menu that starts an agent in it, and the start's outcome below.
// Layout and bindings only.
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.LiveTerminal

Rectangle {
    id: live
    required property TerminalPaneModel terminal
    property var theme: AppWindow.theme
    property bool active: false
    // The pane shown; a canvas cell of a tab of several panes names its own, which takes the
    // keyboard only when clicked.
    property string machine: live.terminal.machine
    property string pane: live.terminal.pane
    property bool shell: live.terminal.shell
    property int focusToken: live.terminal.focusRequest
    // The window's find key asks the selected pane's terminal, wherever the keyboard is.
    property int findToken: live.terminal.findRequest
    onFindTokenChanged: if (live.active && live.machine === live.terminal.machine && live.pane === live.terminal.pane) find.present()
    color: theme.background
    radius: 6
    border.color: Qt.rgba(0.5, 0.5, 0.5, activeFocusWithin ? 0.45 : 0.2)
    property bool activeFocusWithin: screen.activeFocus
    clip: true

    TerminalFind {
        id: find
        objectName: "terminal-find"
        source: live.terminal
        machine: live.machine
        pane: live.pane
        active: live.active
        accent: live.theme.accent
        background: live.theme.background
        onPresentedChanged: if (!presented && live.active) screen.forceActiveFocus()
    }

    Column {
        id: header
        objectName: "terminal-pane-header"
        visible: live.shell
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? implicitHeight : 0
        Item {
            width: parent.width
            height: headerRow.implicitHeight + 18
            Row {
                id: headerRow
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Glyph { name: "terminal"; color: live.theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    spacing: 1
                    Text { text: EmojiText.label(live.terminal.title, font, header.width - 200, elide); textFormat: EmojiText.styled(text, live.terminal.title) ? Text.StyledText : Text.PlainText; Accessible.name: live.terminal.title; color: live.theme.text; font.weight: Font.DemiBold; font.pixelSize: live.theme.textSize; elide: Text.ElideRight; width: Math.min(implicitWidth, header.width - 200) }
                    Text { text: live.terminal.place; color: live.theme.secondary; font.pixelSize: live.theme.textSize - 2 }
                }
            }
            // A menu button: the kinds the machine can start drop down from it, over the
            // terminal, which keeps its place.
            ToolButton {
                id: startButton
                objectName: "start-agent-in-pane"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                enabled: !live.terminal.starting
                focusPolicy: Qt.NoFocus
                text: live.terminal.starting ? "Starting…" : "Start Agent"
                Accessible.name: text
                palette.buttonText: live.theme.text
                contentItem: Row {
                    spacing: 4
                    Glyph {
                        objectName: "start-agent-symbol"
                        name: "plus.bubble"
                        color: live.theme.text
                        font.pixelSize: live.theme.textSize
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: startButton.text
                        color: live.theme.text
                        font.pixelSize: live.theme.textSize
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onClicked: startChoices.visible ? startChoices.close()
                                                : startChoices.popup(startButton, startButton.width - startChoices.width, startButton.height)
                Menu {
                    id: startChoices
                    objectName: "start-agent-menu"
                    // A press on the button itself is the button's: it closes the menu.
                    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                    MenuItem {
                        objectName: "start-agent-none"
                        visible: live.terminal.kinds.length === 0
                        height: visible ? implicitHeight : 0
                        enabled: false
                        text: "No agents available"
                    }
                    Instantiator {
                        model: live.terminal.kinds
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "start-agent-" + modelData.kind
                            text: modelData.name
                            onTriggered: live.terminal.startAgent(modelData.kind)
                        }
                        onObjectAdded: function(index, object) { startChoices.insertItem(index + 1, object) }
                        onObjectRemoved: function(index, object) { startChoices.removeItem(object) }
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: live.theme.secondary; opacity: 0.4 }
        Text {
            objectName: "terminal-pane-message"
            visible: text.length > 0
            text: live.terminal.message
            color: live.theme.secondary
            font.pixelSize: live.theme.textSize - 2
            padding: 6
            width: parent.width
            wrapMode: Text.Wrap
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        contentWidth: screen.implicitWidth
        contentHeight: screen.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        // The terminal takes the wheel itself (it scrolls the pane's scrollback).
        interactive: false
        // A bar only while the pane's grid passes the space (it is being laid out for it, or
        // the multiplexer keeps it larger): a bar over a grid that fits hides its edge.
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        ScrollBar.horizontal: ScrollBar { policy: scroller.contentWidth > scroller.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        PaneTerminal {
            id: screen
            objectName: "live-terminal"
            width: implicitWidth
            height: implicitHeight
            source: live.terminal
            machine: live.machine
            pane: live.pane
            active: live.active
            focusToken: live.focusToken
            fontSize: live.theme.textSize
            fontFamily: live.theme.monoFont || ""
            room: Qt.size(scroller.width, scroller.height)
            foreground: live.theme.text
            background: live.theme.background
            caret: live.theme.accent
            onFindRequested: find.present()
            onTyped: if (find.presented || find.showsResults) find.returnLive()
        }
    }

    Rectangle {
        objectName: "live-terminal-status"
        anchors.centerIn: parent
        visible: screen.status.length > 0 && !find.presented
        // A reason naming a long socket path is wider than a narrow pane: it wraps inside the
        // pane rather than running past both its edges.
        width: statusText.width + 16
        height: statusText.height + 16
        radius: 6
        color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
        // The reason's one-line width, measured apart from the wrapped text: a wrapped text's
        // own implicit width follows its width, which loops as the window narrows.
        TextMetrics {
            id: statusLine
            font: statusText.font
            text: statusText.text
        }
        Text {
            id: statusText
            anchors.centerIn: parent
            width: Math.min(Math.ceil(statusLine.advanceWidth) + 1, live.width - 32)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: screen.status
            color: live.theme.secondary
            font.pixelSize: live.theme.textSize - 1
        }
    }

    TerminalFindResults {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: find.presented && find.showsResults
        find: find
        theme: live.theme
    }

    TerminalFindBar {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        visible: find.presented
        find: find
        theme: live.theme
    }

    ToolButton {
        objectName: "terminal-find-recent-output"
        anchors.top: header.bottom
        anchors.right: parent.right
        anchors.margins: 10
        visible: !find.presented && live.active
        focusPolicy: Qt.NoFocus
        onClicked: find.present()
        Accessible.name: "Find recent output"
        // Opaque, as it stands over the pane's text; in a narrow cell only its glyph shows.
        background: Rectangle { radius: 6; color: Qt.tint(live.theme.background, Qt.rgba(0.5, 0.5, 0.5, 0.2)) }
        contentItem: Row {
            spacing: 6
            leftPadding: 4
            rightPadding: 4
            Glyph { name: "magnifyingglass"; color: live.theme.text; font.pixelSize: live.theme.textSize - 2 }
            Text { visible: live.width > 480; text: "Find recent output"; color: live.theme.text; font.pixelSize: live.theme.textSize - 2 }
        }
    }
}
