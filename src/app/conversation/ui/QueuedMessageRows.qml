// The pane's messages not yet delivered, below its conversation as they will arrive, each with
// "Queued" while it waits and "Send now" while the daemon holds it for the end of the turn; then
// the answers that wait for the pane's machine to come back, each with when it will go.
// Layout and bindings only.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Conversation

Column {
    id: rows
    required property QueuedMessagesModel queuedMessages
    property var theme: AppWindow.theme
    spacing: 8 * theme.textSize / 13
    // The theme gives its colours as text; the tint needs the colour's parts.
    property color accent: theme.accent

    Repeater {
        model: rows.queuedMessages
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string id
            required property string text
            required property var attachments
            required property bool queued
            required property bool sendNow
            // Said of a message or answer that waits for its machine to come back; empty
            // otherwise.
            required property string note
            // The list's theme, read through this row's id by the row's own parts.
            readonly property var theme: rows.theme
            objectName: "queued-" + id
            width: rows.width
            spacing: 3

            // The message as the user's own bubble.
            Rectangle {
                visible: row.text.length > 0
                Layout.alignment: Qt.AlignRight
                Layout.maximumWidth: rows.width * 0.8
                implicitWidth: bubbleText.implicitWidth + 24
                implicitHeight: bubbleText.implicitHeight + 16
                radius: 12
                color: Qt.rgba(rows.accent.r, rows.accent.g, rows.accent.b, 0.28)
                TextEdit {
                    id: bubbleText
                    anchors.fill: parent
                    anchors.margins: 8
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    text: row.text
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: row.theme.text
                    font.pixelSize: row.theme.textSize
                }
            }
            Text {
                visible: row.attachments.length > 0
                Layout.alignment: Qt.AlignRight
                text: "📎 " + row.attachments.join(", ")
                color: row.theme.secondary
                font.pixelSize: row.theme.textSize - 2
            }
            Text {
                objectName: "queued-note-" + row.id
                visible: row.note.length > 0
                Layout.alignment: Qt.AlignRight
                text: row.note
                color: row.theme.secondary
                font.pixelSize: row.theme.textSize - 3
            }
            RowLayout {
                visible: row.queued
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Text {
                    text: "Queued"
                    color: row.theme.secondary
                    font.pixelSize: row.theme.textSize - 3
                }
                Button {
                    objectName: "send-now-" + row.id
                    visible: row.sendNow
                    flat: true
                    text: "Send now"
                    font.pixelSize: row.theme.textSize - 3
                    ToolTip.visible: hovered
                    ToolTip.text: "Send into the turn that is running (Ctrl+Shift+Return)"
                    onClicked: rows.queuedMessages.sendNow(row.index)
                }
            }
        }
    }
}
