pragma ComponentBehavior: Bound
// A cell's queued messages and full reply area, built by the conversation's reply scope with the
// pane's own models (composer, replies, replyArea, queuedMessages). What it shows of the cell (its
// theme, its height, what the waiting agent asks) it reads from `host`, the conversation that
// holds the scope: a file of its own, since the scope builds its content in a context of its own,
// where Qt 6.4 refuses a component bound to the conversation's ids.
import QtQuick
import Tolvan.Common
import Tolvan.Composer
import Tolvan.Conversation
import Tolvan.Canvas

FocusScope {
    id: answers
    required property ComposerModel composer
    required property QueuedMessagesModel queuedMessages
    required property RepliesModel replies
    required property ReplyAreaModel replyArea
    // The scope is this content's parent and the conversation the scope's; the content's first
    // bindings run before the scope takes it in, so what it reads of the cell stands in until then.
    readonly property PaneConversation host: parent ? parent.parent as PaneConversation : null
    readonly property var theme: answers.host ? answers.host.theme : AppWindow.theme
    readonly property real cellHeight: answers.host ? answers.host.height : 0
    readonly property string lightQuestion: answers.host ? answers.host.lightQuestion : ""
    readonly property var lightChoices: answers.host ? answers.host.lightChoices : []
    readonly property bool lightAnswering: answers.host ? answers.host.lightAnswering : false
    readonly property bool lightOpensWhole: answers.host ? answers.host.lightOpensWhole : false
    readonly property var lightArrange: answers.host ? answers.host.lightArrange : null
    readonly property bool takesKeys: answers.host ? answers.host.takesKeys : false
    readonly property var conversation: answers.host ? answers.host.conversation : null
    width: parent ? parent.width : 0
    implicitHeight: replyColumn.implicitHeight
    onActiveFocusChanged: if (activeFocus && answers.host) answers.host.focused()
    Column {
        id: replyColumn
        width: parent.width
        spacing: 8 * answers.theme.textSize / 13
        QueuedMessageRows {
            id: queuedRows
            width: parent.width
            visible: answers.queuedMessages.count > 0 && fullArea.queuedShown
            theme: answers.theme
            conversation: answers.conversation
            queuedMessages: answers.queuedMessages
        }
        // In a cell too short for the strips, what the agent asks stands above the composer on
        // one line with its choices, as in the light area, each answering once.
        PaneLightReply {
            id: standInLine
            objectName: "pane-answers-stand-in"
            width: parent.width
            height: implicitHeight
            visible: fullArea.stripsStandIn
            theme: answers.theme
            boxShown: false
            question: answers.lightQuestion
            choices: answers.lightChoices
            answering: answers.lightAnswering
            opensWhole: answers.lightOpensWhole
            available: Math.max(0, fullArea.standInRoom - replyColumn.spacing)
            arrange: answers.lightArrange
            activeFocusOnTab: false
            onChose: function(index) { if (answers.host) answers.host.chose(index) }
            onShowWhole: if (answers.host) answers.host.showWhole()
        }
        ReplyArea {
            id: fullArea
            width: parent.width
            theme: answers.theme
            composer: answers.composer
            replies: answers.replies
            replyArea: answers.replyArea
            conversation: answers.conversation
            available: answers.cellHeight
            // The cell's whole place: in a short one, parts give way in turn.
            room: answers.cellHeight - composerHeight
            capsStrips: false
            queuedHeight: answers.queuedMessages.count > 0 ? queuedRows.implicitHeight + replyColumn.spacing : 0
            standIn: answers.lightArrange !== null
                     && (answers.lightQuestion.length > 0 || answers.lightChoices.length > 0)
            // The stand-in's whole height and its choices', for the composer's compact form.
            standInHeight: standIn && standInLine.wholeHeight > 0
                           ? standInLine.wholeHeight + replyColumn.spacing : 0
            standInChoicesHeight: standIn && standInLine.wholeChoicesHeight > 0
                                  ? standInLine.wholeChoicesHeight + replyColumn.spacing : 0
            takesKeys: answers.takesKeys
            activity: answers.conversation ? answers.conversation.activity : ""
            statusLine: answers.conversation ? answers.conversation.statusLine : null
            onSent: if (answers.conversation) answers.conversation.jumpToLatest()
        }
    }
}
