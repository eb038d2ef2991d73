// A group of the agent's tool steps: one header line with the group's title and a warning when a
// step failed; pressing it unfolds one line per step. Folded while diffs are shown, the group
// shows the file diffs its steps made under the header. A step with something behind it shows a
// chevron and opens to a subagent's prompt and report as messages, its file changes or its input,
// then its output under a heading; a step with nothing behind it shows a dot and stays shut. A
// step that changed files starts open while diffs are shown.
// Each of these first tells the row's keeper, so the opened row's height is not remembered; the
// open group and steps are the view-model's, and a diff's side and shown lines are kept by the
// keeper, so all of it comes back when the row is made again.
// What is made only while it shows is made by a repeater of one: a loader cannot make a
// component bound to this file.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.ConversationContents
import Tolvan.Conversation.Diffs

Column {
    id: group
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    required property string title
    property bool failed: false
    property bool folded: true
    required property var steps
    required property int rowNumber
    property var diffCounts: ({})
    // The folded group's diffs while diffs are shown; empty otherwise.
    property var groupDiffs: ({})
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
                objectName: "conversation-tool-chevron"
                text: "\u203a"
                rotation: group.folded ? 0 : 90
                color: group.theme.secondary
                // As small as the steps' own chevrons.
                font.pixelSize: group.theme.textSize - 4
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
            Repeater {
                model: group.diffCounts.label !== undefined ? 1 : 0
                DiffCounts {
                    anchors.verticalCenter: parent.verticalCenter
                    theme: group.theme
                    added: group.diffCounts.added || ""
                    removed: group.diffCounts.removed || ""
                    label: group.diffCounts.label || ""
                }
            }
            Repeater {
                model: group.failed ? 1 : 0
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u26a0"
                    color: group.theme.blocked
                    font.pixelSize: group.theme.textSize - 1
                }
            }
        }
        PlainButton {
            id: headerButton
            objectName: "conversation-tool-header-button"
            anchors.fill: parent
            theme: group.theme
            onPress: {
                if (group.keeper)
                    group.keeper.keep()
                group.conversation.toggleFold(group.rowNumber)
            }
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: group.folded ? "Show steps" : "Hide steps"
            Accessible.name: group.title
            Accessible.description: ToolTip.text
        }
    }

    // Folded, what the steps changed stays in sight under the header.
    StepDiffs {
        objectName: "conversation-tool-group-diffs"
        visible: group.folded && group.groupDiffs.diffs !== undefined
        x: group.leftPadding + 16
        width: group.width - group.leftPadding - group.rightPadding - 16
        theme: group.theme
        diffs: visible ? group.groupDiffs.diffs : []
        keeper: group.keeper
        key: "diffs:group"
        onKeep: if (group.keeper) group.keeper.keep()
    }

    // The steps, made only while the group is open.
    Repeater {
        model: group.folded ? 0 : 1
        Column {
            id: stepList
            width: group.width - group.leftPadding - group.rightPadding
            leftPadding: 16
            spacing: 2
            Repeater {
                model: group.steps
                delegate: Column {
                    id: step
                    required property var modelData
                    required property int index
                    readonly property bool open: modelData.open
                    readonly property color tone: modelData.failed ? group.theme.blocked : group.theme.secondary
                    width: stepList.width - 16
                    spacing: 3
                    // The step's header: a chevron when it opens to something, else a dot; its
                    // text on one line while shut; what it changed; a warning when it failed.
                    Item {
                        objectName: "conversation-tool-step"
                        width: parent.width
                        height: stepLine.implicitHeight
                        RowLayout {
                            id: stepLine
                            width: parent.width
                            spacing: 6
                            Text {
                                objectName: "tool-step-disclosure"
                                Layout.alignment: Qt.AlignVCenter
                                text: step.modelData.expandable ? "\u203a" : "\u25cf"
                                rotation: step.open ? 90 : 0
                                color: step.tone
                                font.pixelSize: step.modelData.expandable ? group.theme.textSize - 4 : group.theme.textSize - 7
                            }
                            Text {
                                objectName: "tool-step-text"
                                Layout.alignment: Qt.AlignVCenter
                                // As wide as its words, so what the step changed follows them.
                                Layout.maximumWidth: Math.max(0, stepLine.width - x - (counts.count > 0 ? counts.itemAt(0).width + 6 : 0)
                                                              - (warning.visible ? warning.width + 6 : 0))
                                text: EmojiText.label(step.modelData.text, font, Layout.maximumWidth, elide)
                                textFormat: EmojiText.styled(text, step.modelData.text) ? Text.StyledText : Text.PlainText
                                // Read out as written, not as the markup that draws it.
                                Accessible.name: step.modelData.text
                                elide: step.open ? Text.ElideNone : Text.ElideRight
                                maximumLineCount: step.open ? 100000 : 1
                                wrapMode: step.open ? Text.Wrap : Text.NoWrap
                                color: step.tone
                                font.pixelSize: group.theme.textSize - 2
                            }
                            Repeater {
                                id: counts
                                model: step.modelData.diffCounts.label !== undefined ? 1 : 0
                                DiffCounts {
                                    Layout.alignment: Qt.AlignVCenter
                                    theme: group.theme
                                    added: step.modelData.diffCounts.added || ""
                                    removed: step.modelData.diffCounts.removed || ""
                                    label: step.modelData.diffCounts.label || ""
                                }
                            }
                            Text {
                                id: warning
                                objectName: "tool-step-warning"
                                visible: step.modelData.failed
                                Layout.alignment: Qt.AlignVCenter
                                text: "\u26a0"
                                color: group.theme.blocked
                                font.pixelSize: group.theme.textSize - 2
                            }
                            Item { Layout.fillWidth: true }
                        }
                        // The whole header is the step's button, named by its call.
                        MouseArea {
                            objectName: step.modelData.name
                            anchors.fill: parent
                            enabled: step.modelData.expandable
                            cursorShape: step.modelData.expandable ? Qt.PointingHandCursor : Qt.ArrowCursor
                            function press() {
                                if (!step.modelData.expandable)
                                    return
                                if (group.keeper)
                                    group.keeper.keep()
                                group.conversation.toggleStep(group.rowNumber, step.index)
                            }
                            onClicked: press()
                            Accessible.role: step.modelData.expandable ? Accessible.Button : Accessible.StaticText
                            Accessible.name: step.modelData.text
                            Accessible.onPressAction: press()
                        }
                    }
                    // A subagent's call opens to the prompt it was given and the report it gave,
                    // each a message with its own menu.
                    Repeater {
                        model: step.open && step.modelData.body === "subagent" ? 1 : 0
                        Column {
                            id: subagent
                            x: 14
                            width: step.width - 14
                            spacing: 8 * group.unit
                            Repeater {
                                model: [{ label: "PROMPT", text: step.modelData.prompt || "", html: step.modelData.promptHtml || "" },
                                        { label: "REPORT", text: step.modelData.report || "", html: step.modelData.reportHtml || "" }]
                                delegate: Column {
                                    id: part
                                    required property var modelData
                                    objectName: "tool-step-part"
                                    visible: part.modelData.html.length > 0
                                    width: subagent.width
                                    spacing: 2
                                    Text {
                                        text: part.modelData.label
                                        color: group.theme.secondary
                                        font.pixelSize: group.theme.textSize - 4
                                        font.weight: Font.DemiBold
                                        font.letterSpacing: 0.6
                                    }
                                    MessageBubble {
                                        objectName: "tool-step-part-message"
                                        width: parent.width
                                        theme: group.theme
                                        conversation: group.conversation
                                        html: part.modelData.html
                                        plainText: part.modelData.text
                                        yours: false
                                        rowNumber: -1
                                        sentAt: -1
                                    }
                                }
                            }
                        }
                    }
                    // A step that edited files opens to its diffs instead of its input.
                    StepDiffs {
                        visible: step.open && step.modelData.body === "diffs"
                        width: parent.width - 14
                        x: 14
                        theme: group.theme
                        diffs: visible ? step.modelData.diffs.diffs : []
                        keeper: group.keeper
                        key: "diffs:" + step.index
                        onKeep: if (group.keeper) group.keeper.keep()
                    }
                    // The call's input keeps its lines: wider than the row, it scrolls sideways.
                    Repeater {
                        model: step.open && step.modelData.body === "detail" ? 1 : 0
                        Flickable {
                            id: detailScroll
                            objectName: "tool-step-detail"
                            x: 14
                            width: step.width - 14
                            // Room under the input for its scroll bar, which never covers it.
                            height: detail.implicitHeight + (sideways.visible ? sideways.height : 0)
                            contentWidth: detail.implicitWidth
                            contentHeight: detail.implicitHeight
                            flickableDirection: Flickable.HorizontalFlick
                            boundsBehavior: Flickable.StopAtBounds
                            clip: true
                            ScrollBar.horizontal: ScrollBar {
                                id: sideways
                                visible: detail.implicitWidth > detailScroll.width
                                policy: ScrollBar.AlwaysOn
                            }
                            TextEdit {
                                id: detail
                                topPadding: 4
                                bottomPadding: 4
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.NoWrap
                                textFormat: TextEdit.PlainText
                                text: step.modelData.detail
                                color: group.theme.text
                                opacity: 0.85
                                font.family: group.theme.monoFont || "monospace"
                                font.pixelSize: group.theme.textSize - 1
                            }
                        }
                    }
                    // The call's output under its heading.
                    Column {
                        objectName: step.modelData.resultName
                        visible: step.open && step.modelData.heading.length > 0
                        x: 14
                        width: parent.width - 14
                        spacing: 3
                        Text {
                            objectName: "tool-step-output-heading"
                            text: step.modelData.heading
                            color: step.modelData.resultError ? group.theme.blocked : group.theme.secondary
                            font.pixelSize: group.theme.textSize - 3
                        }
                        ToolResultContent {
                            visible: parent.visible && step.modelData.result.length > 0
                            width: parent.width
                            theme: group.theme
                            conversation: group.conversation
                            pieces: visible ? step.modelData.result : []
                        }
                    }
                }
            }
        }
    }
}
