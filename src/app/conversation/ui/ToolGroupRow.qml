// A group of the agent's tool steps: one header line with the group's title and a warning when a
// step failed; pressing it unfolds one line per step, and a step opens to its input and output.
// Each of these first tells the row's keeper, so the opened row's height is not remembered; the
// open group and steps are the view-model's, and a diff's side and shown lines are kept by the
// keeper, so all of it comes back when the row is made again.
import QtQuick
import Tolvan.ConversationContents
import Tolvan.Conversation.Diffs

Column {
    id: group
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    property string title
    property bool failed: false
    property bool folded: true
    property var steps: []
    property int rowNumber: -1
    property int toolCount: 0
    property var diffCounts: ({})
    property var keeper: null
    readonly property real unit: theme.textSize / 13
    leftPadding: 12 * unit
    rightPadding: 12 * unit
    topPadding: 2
    bottomPadding: 2
    spacing: 3

    Item {
        objectName: "conversation-tool-header"
        width: group.width - group.leftPadding - group.rightPadding
        height: header.implicitHeight
        Row {
            id: header
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u203a"
                rotation: group.folded ? 0 : 90
                color: group.theme.secondary
                font.pixelSize: group.theme.textSize - 1
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: group.title
                color: group.theme.secondary
                font.pixelSize: group.theme.textSize - 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, group.width - 80)
            }
            // The counts and the warning are made only for a group that has them: a row in
            // sight costs its frame every item it makes.
            Loader {
                active: group.diffCounts.label !== undefined
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: DiffCounts {
                    theme: group.theme
                    added: group.diffCounts.added || ""
                    removed: group.diffCounts.removed || ""
                    label: group.diffCounts.label || ""
                }
            }
            Loader {
                active: group.failed
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: Text {
                    text: "\u26a0"
                    color: group.theme.blocked
                    font.pixelSize: group.theme.textSize - 1
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (group.keeper)
                    group.keeper.keep()
                group.conversation.toggleFold(group.rowNumber)
            }
        }
    }

    // The steps, made only while the group is open.
    Loader {
        active: !group.folded
        visible: active
        width: group.width - group.leftPadding - group.rightPadding
        sourceComponent: Column {
            leftPadding: 16
            spacing: 2
            Repeater {
                model: group.steps
                delegate: Column {
                    id: step
                    required property var modelData
                    required property int index
                    width: parent.width - 16
                    spacing: 2
                    Item {
                        objectName: "conversation-tool-step"
                        width: parent.width
                        height: stepLine.implicitHeight
                        Text {
                            id: stepLine
                            width: parent.width
                            text: (step.modelData.open ? "\u25be " : "\u25b8 ") + step.modelData.text
                            elide: Text.ElideRight
                            color: step.modelData.failed ? group.theme.blocked : group.theme.text
                            opacity: 0.9
                            font.pixelSize: group.theme.textSize - 2
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (group.keeper)
                                    group.keeper.keep()
                                group.conversation.toggleStep(group.rowNumber, step.index)
                            }
                        }
                    }
                    // A step that edited files opens to its diffs instead of its input.
                    StepDiffs {
                        visible: step.modelData.open && step.modelData.diffs.diffs !== undefined
                        width: parent.width - 14
                        x: 14
                        theme: group.theme
                        diffs: visible ? step.modelData.diffs.diffs : []
                        keeper: group.keeper
                        key: "diffs:" + step.index
                        onKeep: if (group.keeper) group.keeper.keep()
                    }
                    TextEdit {
                        visible: step.modelData.open && text.length > 0 && step.modelData.diffs.diffs === undefined
                        width: parent.width
                        leftPadding: 14
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: step.modelData.detail
                        color: group.theme.secondary
                        font.family: "monospace"
                        font.pixelSize: group.theme.textSize - 2
                    }
                    ToolResultContent {
                        visible: step.modelData.open && step.modelData.result.length > 0
                        x: 14
                        width: parent.width - 14
                        theme: group.theme
                        conversation: group.conversation
                        pieces: visible ? step.modelData.result : []
                    }
                    TextEdit {
                        visible: step.modelData.open && text.length > 0 && step.modelData.result.length === 0
                        width: parent.width
                        leftPadding: 14
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: step.modelData.output
                        color: group.theme.text
                        opacity: 0.85
                        font.family: "monospace"
                        font.pixelSize: group.theme.textSize - 2
                    }
                }
            }
        }
    }
}
