// The bottom of a pane's conversation: the strips that answer what the agent waits for (scrolling
// once they would crowd the conversation), the composer, the note on the last send or answer.
// The strips and the composer are the composer feature's; they answer the pane of the models in
// reach (the selected pane's, or a cell's own). Layout and bindings only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Composer

ColumnLayout {
    id: area
    objectName: "reply-area"
    property var theme: window.theme
    property string machine: ""
    property string pane: ""
    // The height offered to the whole conversation view, and its activity label (empty while no
    // turn runs): Escape interrupts only a running turn.
    property real available: 600
    // The room the conversation leaves for the strips and the composer (its height minus the
    // composer's); undefined when the host reports none. The composer's height, for it.
    property var room: undefined
    readonly property real composerHeight: composerBox.height
    property string activity: ""
    // The pane's status line (a StatusLineModel), shown below the note while the pane has one.
    property var statusLine: null
    // The composer takes the keyboard as it is made (the user clicked, tabbed or typed into a
    // cell's light reply area).
    property bool takesKeys: false
    // The user sent or answered: the conversation keeps to its newest row.
    signal sent()
    spacing: 4

    Connections { target: composer; function onSubmitted() { area.sent() } }
    Connections { target: replies; function onAnswering() { area.sent() } }

    ScrollView {
        id: stripScroll
        objectName: "reply-strips"
        visible: replies.count > 0
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        Layout.preferredHeight: Math.min(stripColumn.implicitHeight, replyArea.stripsMaxHeight(area.available, composerBox.height))
        // Scrolled, the strips show their scroll bar.
        ScrollBar.vertical.policy: stripColumn.implicitHeight > height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        clip: true
        contentWidth: availableWidth
        Column {
            id: stripColumn
            width: stripScroll.availableWidth
            spacing: 12
            Repeater {
                model: replies
                delegate: AnswerStrip { width: stripColumn.width }
            }
        }
    }

    Composer {
        id: composerBox
        objectName: "composer"
        Layout.fillWidth: true
        takesKeys: area.takesKeys
        escapeAction: function() { return replyArea.interrupt(area.activity) }
        Shortcut {
            sequences: ["Ctrl+Return", "Ctrl+Enter"]
            // One live send key a window: the selected pane's area takes it (several enabled
            // at once would cancel each other out).
            enabled: replyArea.canSend && replyArea.selected
            onActivated: composer.submit()
        }
    }

    Text {
        objectName: "reply-note"
        visible: text.length > 0
        // A send problem already stands under the composer; an answer's note comes here.
        text: replyArea.note === composer.messageError ? "" : replyArea.note
        color: area.theme.secondary
        font.pixelSize: area.theme.textSize - 2
        maximumLineCount: 2
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Loader {
        objectName: "reply-status-line"
        active: area.statusLine !== null && area.statusLine.present
        visible: active
        Layout.fillWidth: true
        Layout.leftMargin: 4
        sourceComponent: StatusLine { model: area.statusLine }
    }
}
