// A background task's notice: its outcome, kind, title and, when it carries a report, a chevron
// that unfolds the report: a subagent's as a message bubble, any other as the task printed it
// (its lines kept, nothing read as Markdown), with the message's menu and its addresses live.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tolvan.Common

Column {
    id: notice
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    // The row's notice as the conversation's model gives it (outcome, badge, title, report...).
    required property var task
    property var keeper: null
    readonly property real unit: theme.textSize / 13
    readonly property bool hasReport: notice.task.report.length > 0
    leftPadding: 12 * unit
    rightPadding: 12 * unit
    topPadding: 2
    bottomPadding: 2
    spacing: 6 * unit

    Item {
        objectName: "conversation-task-header"
        width: notice.width - notice.leftPadding - notice.rightPadding
        height: header.implicitHeight
        Row {
            id: header
            spacing: 7 * notice.unit
            Text {
                objectName: "conversation-task-symbol"
                text: notice.task.symbol
                color: notice.task.outcome === "done" ? notice.theme.success
                     : notice.task.outcome === "failed" ? notice.theme.blocked : notice.theme.accent
                font.pixelSize: notice.theme.textSize - 1
            }
            Text {
                anchors.baseline: parent.children[0].baseline
                text: notice.task.badge
                color: notice.theme.secondary
                font.pixelSize: notice.theme.textSize - 4
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
            }
            Text {
                text: notice.task.title
                width: Math.min(implicitWidth, notice.width - 160)
                elide: Text.ElideMiddle
                color: notice.task.settled ? notice.theme.secondary : notice.theme.text
                font.pixelSize: notice.theme.textSize - 1
            }
            Text {
                objectName: "conversation-task-chevron"
                visible: notice.hasReport
                anchors.baseline: parent.children[0].baseline
                text: "\u203a"
                rotation: notice.task.folded ? 0 : 90
                color: notice.theme.secondary
                font.pixelSize: notice.theme.textSize - 4
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
        }
        // The header is one button all over: it shows the summary and the outcome as a tooltip,
        // and a press (pointer, keyboard or screen reader) unfolds the report when there is one.
        PlainButton {
            id: headerButton
            objectName: "conversation-task-header-button"
            anchors.fill: parent
            theme: notice.theme
            pressable: notice.hasReport
            onPress: {
                if (notice.keeper)
                    notice.keeper.keep()
                notice.conversation.toggleFold(notice.task.rowNumber)
            }
            ToolTip.visible: hovered && notice.task.tooltip.length > 0
            ToolTip.delay: 500
            ToolTip.text: notice.task.tooltip
            Accessible.name: notice.task.spoken
            Accessible.description: notice.task.hint
        }
    }
    readonly property bool reportShown: notice.hasReport && !notice.task.folded
    // The report is a message with the message's menu and links: a subagent's in its bubble;
    // what a command printed as plain text on the row's ground.
    Repeater {
        model: notice.reportShown && notice.task.markdown.length > 0 ? 1 : 0
        Item {
            width: notice.width - notice.leftPadding - notice.rightPadding
            implicitHeight: reportMessage.implicitHeight
            height: implicitHeight
            MessageBubble {
                id: reportMessage
                objectName: "conversation-task-report-message"
                x: 16 * notice.unit
                width: parent.width - x
                theme: notice.theme
                conversation: notice.conversation
                keeper: notice.keeper
                html: notice.task.markdown
                fill: !notice.task.printed
                printed: notice.task.printed
                plainText: notice.task.report
                yours: false
                rowNumber: -1
                sentAt: -1
            }
        }
    }
}
