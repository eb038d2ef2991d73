// One agent pane of the sidebar: its status, title, its kind's icon and program, and what it asks
// of the user.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common

Rectangle {
    id: row
    required property int index
    required property string text
    required property string status
    required property string program
    // The agent's kind as the multiplexer names it ("claude"), drawn as its icon before the program.
    required property string agentKind
    required property string detail
    required property string entryLabel
    required property string entryColour
    required property bool selected
    // The kind's name, the help text of its icon.
    required property string kindHelp
    // The row the arrow keys are on while its list has the keyboard.
    property bool keyboardCurrent: false
    property var theme: AppWindow.theme
    signal clicked()
    // The density's inset above and below the two lines, and nothing more.
    implicitHeight: column.implicitHeight + 2 * theme.inset
    radius: 6
    color: selected ? Qt.rgba(Qt.color(theme.accent).r, Qt.color(theme.accent).g, Qt.color(theme.accent).b, 0.3)
         : rowMouse.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
    border.width: keyboardCurrent ? 2 : 0
    border.color: theme.controls.highlight

    MouseArea { id: rowMouse; anchors.fill: parent; hoverEnabled: true; onClicked: row.clicked() }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 8
        StatusMark { status: row.status; theme: row.theme }
        ColumnLayout {
            id: column
            spacing: 1
            Layout.fillWidth: true
            Text {
                objectName: "agent-name"
                text: EmojiText.label(row.text, font, width, elide)
                textFormat: EmojiText.styled(text, row.text) ? Text.StyledText : Text.PlainText
                // Read out as written, not as the markup that draws it.
                Accessible.name: row.text
                // In the text colour whatever the status: the status mark tells it.
                color: row.theme.text
                font.pixelSize: row.theme.textSize
                elide: Text.ElideRight
                // A name in a right-to-left script stays beside its status dot.
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Row {
                spacing: 4
                AgentIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    kind: row.agentKind
                    theme: row.theme
                    delta: -2
                    color: row.theme.secondary
                    HoverHandler { id: kindHover }
                    ToolTip.visible: kindHover.hovered && row.kindHelp.length > 0
                    ToolTip.delay: 600
                    ToolTip.text: row.kindHelp
                }
                Text { text: row.program; color: row.theme.secondary; font.pixelSize: row.theme.textSize - 2 }
                Text {
                    visible: row.detail.length > 0
                    text: row.detail
                    color: row.theme.secondary
                    font.pixelSize: row.theme.textSize - 2
                }
                Text {
                    visible: row.entryLabel.length > 0
                    text: "·"
                    color: row.theme.secondary
                    font.pixelSize: row.theme.textSize - 2
                }
                Text {
                    visible: row.entryLabel.length > 0
                    text: row.entryLabel
                    color: row.entryColour.length > 0 ? row.theme[row.entryColour] : row.theme.secondary
                    font.pixelSize: row.theme.textSize - 2
                }
            }
        }
    }
}
