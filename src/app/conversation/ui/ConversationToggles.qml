// The buttons at the conversation's top corner: "Changes" opens the review of the shown pane's
// repository (as Ctrl+Shift+R does for the selected agent), and the round button switches the
// pane to its live terminal and back, quietly and leaving the keyboard where it is (Ctrl+T
// switches too, with the select cue and the keyboard following). Layout and bindings only.
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.LiveTerminal
import Tolvan.Review
import Tolvan.Conversation

Row {
    id: toggles
    required property ReplyAreaModel replyArea
    required property ReviewViewModel review
    required property TerminalPaneModel terminal
    property var theme: AppWindow.theme
    property bool showsTerminalToggle: true
    // The state the round button is drawn with; its press acts on this, not on a fresh read.
    readonly property bool drawnShown: toggles.terminal.shown
    readonly property var face: toggles.replyArea.terminalToggle(toggles.drawnShown)
    padding: 12
    // Clear of the live terminal's frame below the pane's line.
    topPadding: 4
    spacing: 8

    RoundButton {
        objectName: "conversation-changes"
        width: 36
        height: 36
        focusPolicy: Qt.NoFocus
        // (Hover is asked for: a button follows the platform's hint, which may leave it off,
        // and then its tooltip never showed.)
        hoverEnabled: true
        // The review is modal; while it is up a press would only start it over.
        enabled: toggles.terminal.pane.length > 0 && !toggles.review.open
        ToolTip.visible: hovered
        ToolTip.text: "Review changes in this pane's repository"
        Accessible.name: "Changes"
        contentItem: Glyph {
            name: "square.stack.3d.up"
            color: toggles.theme.text
            font.pixelSize: toggles.theme.textSize + 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: toggles.review.openFor(toggles.terminal.machine, toggles.terminal.pane)
    }
    RoundButton {
        objectName: "terminal-toggle"
        visible: toggles.showsTerminalToggle
        width: 36
        height: 36
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: toggles.face.label
        Accessible.name: toggles.face.label
        contentItem: Glyph {
            name: toggles.face.symbol
            color: toggles.theme.text
            font.pixelSize: toggles.theme.textSize + 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: toggles.terminal.choose(!toggles.drawnShown)
    }
}
