// One row of a conversation, drawn by its kind: a message bubble, a tool group, a task notice,
// a time marker, or a plain line for the kinds without a view of their own yet. Every row and
// the views inside it that the reader can change get the row's keeper.
import QtQuick
import Tolvan.ConversationContents

Item {
    id: row
    // The row of the conversation's model this delegate shows, and its place in the list.
    required property var model
    required property int index
    required property var theme
    required property var conversation
    // The room the conversation leaves for its reply area (its height minus the composer's);
    // undefined when the host reports none.
    property var composerRoom: undefined
    readonly property RowKeeper keeper: RowKeeper {
        conversation: row.conversation
        number: row.model.rowNumber
    }
    // While the list keeps the delegate in its pool for reuse: the list only hides it from the
    // scene (it stays an item there), so what it shows no longer follows the list's scrolling.
    property bool pooled: false
    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
    readonly property real unit: theme.textSize / 13
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight
    // What of the rows the list shows, in the row's coordinates: a message lays out its long
    // text's runs only near it. The newest row of a view that follows it shows its end, wherever
    // the list happens to stand before it goes there.
    readonly property var list: ListView.view
    // (A row may outlive its conversation for a moment: a pane cell told of another pane lets go
    // of its conversation before its list lets go of the rows.)
    readonly property bool endShown: list !== null && conversation !== null && conversation.following
                                     && row.index === list.count - 1
    // (Before the row has a height its pieces are not placed: none of them is near or above
    // anything.) Top and bottom come from one binding: two would be told of a move one after
    // the other, and a piece asking between the two would see the old top with the new bottom,
    // a span that takes in the whole row while the list places it.
    readonly property point shownPart: {
        if (!list)
            return Qt.point(-Infinity, Infinity)
        if (height <= 0 || pooled)
            return Qt.point(NaN, NaN)
        const top = endShown ? height - list.height : list.contentY - y
        return Qt.point(top, top + list.height)
    }

    // The row a search hit went to: tinted and outlined until another hit is taken.
    Rectangle {
        objectName: "search-hit-mark"
        visible: row.model.marked === true
        anchors.fill: parent
        anchors.margins: -4
        z: 1
        radius: 8
        readonly property color tint: row.theme.accent
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.10)
        border.color: tint
        border.width: 2
    }

    Loader {
        id: loader
        width: parent.width
        sourceComponent: {
            switch (row.model.kind) {
            case "user":
            case "assistant": return bubble
            case "tool": return toolGroup
            case "task": return taskNotice
            case "time": return timeMarker
            case "event": return recordEvent
            case "peer": return peerMessage
            case "attachments": return attachmentsRow
            default: return plainLine
            }
        }
    }

    Component {
        id: bubble
        MessageBubble {
            width: row.width
            keeper: row.keeper
            theme: row.theme
            conversation: row.conversation
            // The text itself goes from the view-model to the bubble's text item directly;
            // only a token that changes with it passes here.
            content: row.model.shownText
            yours: row.model.yours
            rowNumber: row.model.rowNumber
            sentAt: row.model.sentAt ? row.model.sentAt.getTime() / 1000 : -1
            plainText: row.model.yours ? row.model.text : ""
            reveal: row.model.reveal
            shownPart: row.shownPart
            reach: !row.list ? 0 : row.list.reach !== undefined ? row.list.reach : row.list.cacheBuffer
        }
    }
    Component {
        id: toolGroup
        ToolGroupRow {
            width: row.width
            keeper: row.keeper
            theme: row.theme
            conversation: row.conversation
            title: row.model.title
            failed: row.model.failed
            folded: row.model.folded
            steps: row.model.steps
            rowNumber: row.model.rowNumber
            diffCounts: row.model.diffCounts
            groupDiffs: row.model.groupDiffs
        }
    }
    Component {
        id: taskNotice
        TaskNoticeRow {
            width: row.width
            keeper: row.keeper
            theme: row.theme
            conversation: row.conversation
            task: row.model
        }
    }
    Component {
        id: timeMarker
        // The row stands at the line's height as laid out: a text's own implicit height, read
        // by the row's binding, lays the line out inside that binding and tells it again.
        Item {
            width: row.width
            implicitHeight: timeLine.height
            Text {
                id: timeLine
                objectName: "conversation-time"
                width: parent.width
                topPadding: row.theme.textSize * 6 / 13
                horizontalAlignment: Text.AlignHCenter
                text: row.model.text
                color: row.theme.secondary
                font.pixelSize: row.theme.textSize - 3
                elide: Text.ElideRight
            }
        }
    }
    Component {
        id: recordEvent
        RecordEventRow {
            width: row.width
            keeper: row.keeper
            theme: row.theme
            conversation: row.conversation
            content: row.model.content
            asked: row.model.asked
            rowNumber: row.model.rowNumber
        }
    }
    Component {
        id: peerMessage
        PeerMessageRow {
            width: row.width
            keeper: row.keeper
            theme: row.theme
            conversation: row.conversation
            content: row.model.content
            rowNumber: row.model.rowNumber
        }
    }
    Component {
        id: attachmentsRow
        AttachmentsRow {
            width: row.width
            keeper: row.keeper
            theme: row.theme
            conversation: row.conversation
            content: row.model.content
            rowNumber: row.model.rowNumber
        }
    }
    Component {
        id: plainLine
        TextEdit {
            width: row.width
            leftPadding: 12 * row.unit
            rightPadding: 12 * row.unit
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: row.model.text
            color: row.theme.secondary
            font.pixelSize: row.theme.textSize - 1
        }
    }
}
