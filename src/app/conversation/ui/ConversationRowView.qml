// One row of a conversation, drawn by its kind: a message bubble, a tool group, a task notice,
// a time marker, or a plain line for the kinds without a view of their own yet. Every row and
// the views inside it that the reader can change get the row's keeper.
import QtQuick
import Tolvan.ConversationContents

Item {
    id: row
    // The roles of the conversation's row this delegate shows, each by its name (the whole
    // `model` of a row being taken away is gone before the row's bindings let go of it), and its
    // place in the list. The task notice reads its roles from the row. Every role named here is
    // read as the row is made, whatever its kind: the roles costly to make (an answer's text, a
    // text rendered whole) answer empty for the kinds that do not show them.
    required property int index
    required property var kind
    required property var rowText
    required property var markdown
    required property var sentAt
    required property var yours
    required property var rowNumber
    required property var folded
    required property var title
    required property var failed
    required property var steps
    required property var badge
    required property var outcome
    required property var symbol
    required property var tooltip
    required property var spoken
    required property var hint
    required property var report
    required property var printed
    required property var settled
    required property var reveal
    required property var content
    required property var asked
    required property var diffCounts
    required property var groupDiffs
    required property var shownText
    required property var marked
    required property var theme
    required property var conversation
    // The room the conversation leaves for its reply area (its height minus the composer's);
    // undefined when the host reports none.
    property var composerRoom: undefined
    readonly property RowKeeper keeper: RowKeeper {
        conversation: row.conversation
        number: row.rowNumber
    }
    // While the list keeps the delegate in its pool for reuse: the list only hides it from the
    // scene (it stays an item there), so what it shows no longer follows the list's scrolling.
    property bool pooled: false
    ListView.onPooled: pooled = true
    ListView.onReused: pooled = false
    readonly property real unit: theme.textSize / 13
    implicitHeight: loader.item ? (loader.item as Item).implicitHeight : 0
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
        visible: row.marked === true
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
        onLoaded: if (row.conversation) row.conversation.rowBuilt()
        sourceComponent: {
            switch (row.kind) {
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
            id: bubbleFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: bubbleFace.host.width
            keeper: bubbleFace.host.keeper
            theme: bubbleFace.host.theme
            conversation: bubbleFace.host.conversation
            // The text itself goes from the view-model to the bubble's text item directly;
            // only a token that changes with it passes here.
            content: bubbleFace.host.shownText
            yours: bubbleFace.host.yours
            rowNumber: bubbleFace.host.rowNumber
            sentAt: bubbleFace.host.sentAt ? bubbleFace.host.sentAt.getTime() / 1000 : -1
            plainText: bubbleFace.host.yours ? bubbleFace.host.rowText : ""
            reveal: bubbleFace.host.reveal
            shownPart: bubbleFace.host.shownPart
            reach: !bubbleFace.host.list ? 0 : bubbleFace.host.list.reach !== undefined ? bubbleFace.host.list.reach : bubbleFace.host.list.cacheBuffer
        }
    }
    Component {
        id: toolGroup
        ToolGroupRow {
            id: toolGroupFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: toolGroupFace.host.width
            keeper: toolGroupFace.host.keeper
            theme: toolGroupFace.host.theme
            conversation: toolGroupFace.host.conversation
            title: toolGroupFace.host.title
            failed: toolGroupFace.host.failed
            folded: toolGroupFace.host.folded
            steps: toolGroupFace.host.steps
            rowNumber: toolGroupFace.host.rowNumber
            diffCounts: toolGroupFace.host.diffCounts
            groupDiffs: toolGroupFace.host.groupDiffs
        }
    }
    Component {
        id: taskNotice
        TaskNoticeRow {
            id: taskNoticeFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: taskNoticeFace.host.width
            keeper: taskNoticeFace.host.keeper
            theme: taskNoticeFace.host.theme
            conversation: taskNoticeFace.host.conversation
            task: taskNoticeFace.host
        }
    }
    Component {
        id: timeMarker
        // The row stands at the line's height as laid out: a text's own implicit height, read
        // by the row's binding, lays the line out inside that binding and tells it again.
        Item {
            id: timeMarkerFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: timeMarkerFace.host.width
            implicitHeight: timeLine.height
            Text {
                id: timeLine
                objectName: "conversation-time"
                width: parent.width
                topPadding: timeMarkerFace.host.theme.textSize * 6 / 13
                horizontalAlignment: Text.AlignHCenter
                text: timeMarkerFace.host.rowText
                color: timeMarkerFace.host.theme.secondary
                font.pixelSize: timeMarkerFace.host.theme.textSize - 3
                elide: Text.ElideRight
            }
        }
    }
    Component {
        id: recordEvent
        RecordEventRow {
            id: recordEventFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: recordEventFace.host.width
            keeper: recordEventFace.host.keeper
            theme: recordEventFace.host.theme
            conversation: recordEventFace.host.conversation
            content: recordEventFace.host.content
            asked: recordEventFace.host.asked
            rowNumber: recordEventFace.host.rowNumber
            sentAt: recordEventFace.host.sentAt ? recordEventFace.host.sentAt.getTime() / 1000 : -1
        }
    }
    Component {
        id: peerMessage
        PeerMessageRow {
            id: peerMessageFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: peerMessageFace.host.width
            keeper: peerMessageFace.host.keeper
            theme: peerMessageFace.host.theme
            conversation: peerMessageFace.host.conversation
            content: peerMessageFace.host.content
            rowNumber: peerMessageFace.host.rowNumber
        }
    }
    Component {
        id: attachmentsRow
        AttachmentsRow {
            id: attachmentsRowFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: attachmentsRowFace.host.width
            keeper: attachmentsRowFace.host.keeper
            theme: attachmentsRowFace.host.theme
            conversation: attachmentsRowFace.host.conversation
            content: attachmentsRowFace.host.content
            rowNumber: attachmentsRowFace.host.rowNumber
        }
    }
    // A system line (a notice of the conversation's own, not anyone's message) is the plain text
    // it is, centred: no Markdown, no message menu.
    Component {
        id: plainLine
        TextEdit {
            id: plainLineFace
            // The row it shows: the loader's parent.
            readonly property ConversationRowView host: parent.parent as ConversationRowView
            width: plainLineFace.host.width
            leftPadding: 12 * plainLineFace.host.unit
            rightPadding: 12 * plainLineFace.host.unit
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: plainLineFace.host.rowText
            horizontalAlignment: TextEdit.AlignHCenter
            color: plainLineFace.host.theme.secondary
            font.pixelSize: plainLineFace.host.theme.textSize - 2
        }
    }
}
