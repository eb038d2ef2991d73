// The pane's messages not yet delivered, below its conversation as they will arrive, each with
// "Queued" while it waits and "Send now" while the daemon holds it for the end of the turn; then
// the answers that wait for the pane's machine to come back, each with when it will go. What
// waits for its machine offers "Withdraw" until a daemon has it.
// Layout and bindings only.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Conversation
import Tolvan.ConversationContents

Column {
    id: rows
    required property QueuedMessagesModel queuedMessages
    property var theme: AppWindow.theme
    // The pane's conversation, whose bubble and attachments row draw the message as it will
    // arrive.
    property var conversation: null
    spacing: 8 * theme.textSize / 13

    Repeater {
        model: rows.queuedMessages
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string id
            required property string text
            required property var attachments
            required property var attachmentRow
            required property bool queued
            required property bool sendNow
            // Said of a message or answer that waits for its machine to come back; empty
            // otherwise.
            required property string note
            // Whether it can still be taken back (no daemon has it yet), and what that does.
            required property bool withdraw
            required property string withdrawHelp
            // The list's theme, read through this row's id by the row's own parts.
            readonly property var theme: rows.theme
            objectName: "queued-" + id
            width: rows.width
            spacing: 3

            // The message as the user's own bubble, then its attachments' row, as the
            // conversation will show them once the message arrives.
            Repeater {
                model: row.text.length > 0 && rows.conversation ? 1 : 0
                MessageBubble {
                    objectName: "queued-message-" + row.id
                    Layout.fillWidth: true
                    theme: row.theme
                    conversation: rows.conversation
                    rendered: true
                    html: rows.conversation ? rows.conversation.yoursHtml(row.text, true) : ""
                    plainText: row.text
                    yours: true
                    rowNumber: -1
                    sentAt: -1
                }
            }
            Repeater {
                model: row.attachments.length > 0 && rows.conversation ? 1 : 0
                AttachmentsRow {
                    objectName: "queued-attachments-" + row.id
                    Layout.fillWidth: true
                    theme: row.theme
                    conversation: rows.conversation
                    content: row.attachmentRow
                }
            }
            RowLayout {
                visible: row.note.length > 0
                Layout.alignment: Qt.AlignRight
                Layout.maximumWidth: row.width
                spacing: 8
                Text {
                    objectName: "queued-note-" + row.id
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.Wrap
                    text: row.note
                    color: row.theme.secondary
                    font.pixelSize: row.theme.textSize - 3
                }
                // Takes it back while no daemon has it; Space or Return once it has the
                // keyboard, as a click.
                Button {
                    objectName: "withdraw-" + row.id
                    visible: row.withdraw
                    flat: true
                    text: "Withdraw"
                    font.pixelSize: row.theme.textSize - 3
                    activeFocusOnTab: true
                    // (Hover is asked for: a button follows the platform's hint, which may
                    // leave it off, and then its tooltip never showed.)
                    hoverEnabled: true
                    Accessible.description: row.withdrawHelp
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: row.withdrawHelp
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: rows.queuedMessages.withdraw(row.id)
                }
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
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: "Send into the turn that is running (Ctrl+Shift+Return)"
                    onClicked: rows.queuedMessages.sendNow(row.index)
                }
            }
        }
    }
}
