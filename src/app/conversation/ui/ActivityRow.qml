// The agent at work: a spinner, what it is doing, how long its turn has run (redrawn each
// second) and the button that interrupts it.
import QtQuick
import QtQuick.Controls

Item {
    id: activity
    required property var theme
    required property var conversation
    required property string label
    property double since: -1
    property double now: Date.now()
    implicitHeight: line.implicitHeight + 8

    Timer {
        interval: 1000
        repeat: true
        running: activity.visible && activity.since >= 0
        onTriggered: activity.now = Date.now()
    }

    Row {
        id: line
        x: 12
        y: 4
        spacing: 8
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            running: activity.visible
            implicitWidth: activity.theme.textSize + 4
            implicitHeight: activity.theme.textSize + 4
        }
        Text {
            objectName: "conversation-activity-label"
            anchors.verticalCenter: parent.verticalCenter
            text: activity.label
            width: Math.min(implicitWidth, activity.width - 200)
            elide: Text.ElideMiddle
            color: activity.theme.secondary
            font.pixelSize: activity.theme.textSize - 1
        }
        Text {
            objectName: "conversation-activity-elapsed"
            anchors.verticalCenter: parent.verticalCenter
            visible: activity.since >= 0
            // (No turn has started before the row is handed its conversation, and its start goes
            // with the conversation when the view lets go of it: either may be seen first.)
            text: activity.since >= 0 && activity.conversation ? activity.conversation.elapsed(activity.now) : ""
            color: activity.theme.secondary
            font.pixelSize: activity.theme.textSize - 2
        }
    }
    Button {
        objectName: "conversation-stop"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: line.verticalCenter
        flat: true
        text: "\u25a0 Stop"
        font.pixelSize: activity.theme.textSize - 2
        // Quiet beside what the agent is doing, as its running time is.
        palette.buttonText: activity.theme.secondary
        palette.windowText: activity.theme.secondary
        // (Hover is asked for: a button follows the platform's hint, which may leave it off,
        // and then the tooltip never showed.)
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "Interrupt the agent (Esc)"
        onClicked: activity.conversation.stop()
    }
}
