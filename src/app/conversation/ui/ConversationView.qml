// The selected pane's conversation: its rows in a scrolling area, the reply area at the bottom.
// Layout and bindings only.
import QtQuick

Rectangle {
    id: view
    property var theme: window.theme
    property string machine: ""
    property string pane: ""
    color: theme.background
    radius: 6
    clip: true

    QueuedMessageRows { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: reply.top; anchors.margins: 14; machine: view.machine; pane: view.pane }
    ReplyArea { id: reply; anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 12; machine: view.machine; pane: view.pane; available: view.height }
}
