// The end of a conversation's rows, its list's footer: the load status, the retry, the messages
// still queued, the agent's activity and the bottom marker for the resize observation. A file of
// its own: Qt 6.4 cannot make a list's footer from a component bound to the view. The view hands
// itself over once the list has made it, and until then the parts show nothing. Measured once
// per width while its parts stay the same (it is asked again every time the list lays out); the
// empty first part puts the rows' gap above the rest.
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.ConversationContents
import Tolvan.Conversation

ConversationStack {
    id: end
    property ConversationView view: null
    onViewChanged: queued.make()
    readonly property var viewModel: end.view !== null ? end.view.model : null
    readonly property var theme: end.view !== null ? end.view.theme : AppWindow.theme
    objectName: "conversation-footer"
    spacing: 8 * (end.view !== null ? end.view.unit : 1)
    Item {}
    // While it loads, a small spinner beside the words, centred; once it failed, the words alone.
    Item {
        id: status
        objectName: "conversation-load-status"
        readonly property bool failed: end.viewModel !== null && end.viewModel.loadFailed
        visible: end.viewModel !== null && !end.viewModel.loaded && end.viewModel.pane.length > 0
        height: statusRow.height
        Row {
            id: statusRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            BusyIndicator {
                objectName: "conversation-load-spinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: !status.failed
                running: status.visible && !status.failed
                width: end.theme.textSize + 3
                height: width
                padding: 0
            }
            Text {
                objectName: "conversation-load-text"
                anchors.verticalCenter: parent.verticalCenter
                text: status.failed ? "Couldn't load conversation" : "Loading conversation\u2026"
                color: end.theme.secondary
                font.pixelSize: end.theme.textSize - 1
            }
        }
    }
    Item {
        objectName: "conversation-retry"
        visible: end.viewModel !== null && end.viewModel.loadFailed && !end.viewModel.loaded
        height: retry.implicitHeight
        Button {
            id: retry
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            Accessible.description: "Load this conversation again"
            onClicked: end.viewModel.retry()
        }
    }
    // The pane's messages not delivered yet, below the rows they will join, above the activity.
    // Made once the view is handed over, with the view's own models (a component here could not
    // read the view: this file's components are made outside it).
    Loader {
        id: queued
        objectName: "conversation-queued"
        readonly property var rows: item
        // (Read untyped: the list model's count is its base's.)
        readonly property var messages: end.view !== null ? end.view.queuedMessages : null
        visible: rows !== null && messages !== null && messages.count > 0
        height: rows !== null ? rows.implicitHeight : 0
        function make() {
            if (end.view !== null && queued.item === null)
                queued.setSource("QueuedMessageRows.qml", {
                    queuedMessages: end.view.queuedMessages,
                    conversation: end.view.model
                })
        }
        Component.onCompleted: make()
        Binding {
            target: queued.rows
            property: "width"
            value: queued.width
            when: queued.rows !== null
        }
    }
    ActivityRow {
        objectName: "conversation-activity"
        visible: end.viewModel !== null && end.viewModel.activity.length > 0
        theme: end.theme
        label: end.viewModel !== null ? end.viewModel.activity : ""
        since: end.viewModel !== null ? end.viewModel.activitySince : -1
        conversation: end.viewModel
    }
    // The bottom marker: where the rows end, for the resize observation.
    Loader {
        height: 1
        active: AppWindow.resizeProbeEnabled
        source: "ConversationBottomProbe.qml"
        onLoaded: item.pane = Qt.binding(() => end.view !== null ? end.view.pane : "")
    }
}
