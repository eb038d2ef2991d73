// One agent of the agents panel, on one line: its status, its title, where it is and its kind.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common

Rectangle {
    id: row
    required property int index
    required property string text
    required property string status
    // The agent's kind as the multiplexer names it ("claude"), drawn as its icon.
    required property string agentKind
    // Where the agent is: its space, after its machine when several machines are listed.
    required property string place
    // The kind's name, the help text of its icon.
    required property string kindHelp
    required property bool selected
    // Said on a line of its own while an answer to the agent waits for its machine (the row's
    // menu offers to withdraw it); empty otherwise.
    required property string waiting
    // The row the arrow keys are on while its list has the keyboard.
    property bool keyboardCurrent: false
    property var theme: AppWindow.theme
    signal clicked()
    implicitHeight: lines.implicitHeight + 2 * theme.agentRowPadding
    radius: 6
    // The selected pane's row is filled; no other row is.
    color: selected ? Qt.alpha(theme.accent, 0.3) : "transparent"
    border.width: keyboardCurrent ? 2 : 0
    border.color: theme.controls.highlight

    MouseArea { anchors.fill: parent; onClicked: row.clicked() }
    ColumnLayout {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 1
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            StatusMark { id: mark; status: row.status; theme: row.theme }
            Text {
                objectName: "agent-name"
                text: EmojiText.label(row.text, font, width, elide)
                textFormat: EmojiText.styled(text, row.text) ? Text.StyledText : Text.PlainText
                // Read out as written, not as the markup that draws it.
                Accessible.name: row.text
                color: row.status === "idle" ? row.theme.secondary : row.theme.text
                font.pixelSize: row.theme.textSize - 1
                elide: Text.ElideRight
                maximumLineCount: 1
                // A name in a right-to-left script stays beside its status dot.
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                // The flexible space after the title keeps 4 points, with the row's spacing on
                // either side of it.
                Layout.rightMargin: 4 + 8
            }
            Text {
                objectName: "agent-place"
                visible: row.place.length > 0
                text: row.place
                color: row.theme.faint
                font.pixelSize: row.theme.textSize - 3
                // Never shortened: the title gives way first.
                Layout.minimumWidth: implicitWidth
            }
            AgentIcon {
                objectName: "agent-kind"
                kind: row.agentKind
                theme: row.theme
                delta: -2
                color: row.theme.secondary
                HoverHandler { id: kindHover }
                ToolTip.visible: kindHover.hovered && row.kindHelp.length > 0
                ToolTip.delay: 600
                ToolTip.text: row.kindHelp
            }
        }
        Text {
            objectName: "agent-waiting"
            visible: row.waiting.length > 0
            text: row.waiting
            color: row.theme.secondary
            font.pixelSize: row.theme.textSize - 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            // Under the title, past the status mark.
            Layout.leftMargin: mark.width + 8
        }
    }
}
