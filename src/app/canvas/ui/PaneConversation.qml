pragma ComponentBehavior: Bound
// A pane's live conversation inside its cell: the rows with the newest at the bottom, kept in
// sight until the reader scrolls up, and where the reader scrolled to kept while the cell is
// hidden. While `answers` holds, the pane's queued messages and its own reply area sit below the
// rows; while `light` holds instead, a light stand-in for that area does. The conversation
// is asked of `source` (the canvas's or a pop-out window's view-model) under `key` once the cell is
// first drawn (a canvas the window never shows makes none), and arrives when its turn comes.
// Layout and bindings only; the reply area's content is PaneAnswers.qml.
import QtQuick
import QtQuick.Controls
import Tolvan.Composer
import Tolvan.Conversation
import Tolvan.Canvas

Item {
    id: view
    required property PaneReplies paneReplies
    // A full reply area taller than a short cell keeps to the cell's place below its title
    // (clipped only then: a clip costs every frame).
    clip: replyHeight > height
    property var source: null
    property string key: ""
    property var theme
    // Whether the cell is on screen: coming back, a conversation that follows shows its newest
    // row; one the reader scrolled up in stays where it was.
    property bool onScreen: true
    // The host lets this cell answer (its reply area is made).
    property bool answers: false
    // The host shows a light reply area in its place (PaneLightReply): what it reads and whether
    // it can send. The full one is made once the host lets the cell answer.
    property bool light: false
    property string lightText: ""
    property bool lightPlaceholder: true
    property bool lightMore: false
    property bool lightCanSend: false
    // What the waiting agent asks, shown in the light area with its choices (empty: nothing
    // waits), and whether an answer of it is in flight.
    property string lightQuestion: ""
    property var lightChoices: []
    property bool lightAnswering: false
    // What waits is a plan of which the full area's stand-in (shown where the cell is too short
    // for the strip) shows only the title: the title asks for the plan whole (see
    // PaneLightReply.opensWhole). The light area's title opens the full area, as its question's
    // line does, since a cell tall enough shows the plan there.
    property bool lightOpensWhole: false
    // Whether the light area's send face stands beside its line (see PaneLightReply.fits).
    property var lightFits: null
    // Which parts of the light area show in the cell's height (see PaneLightReply.arrange).
    property var lightArrange: null
    // The host shows the conversation's rows (a cell too short for them shows only its reply area).
    property bool showRows: true
    // The height the reply area, light or full, takes at the bottom.
    readonly property real replyHeight: lightArea.visible ? lightArea.height : bottomArea.height
    // The user reached for the light area: the full one takes the keyboard as it is made.
    property bool takesKeys: false
    property var conversation: null
    // The conversation has rows to show.
    readonly property bool shown: conversation !== null && conversation.totalRows > 0
    readonly property Item rows: list
    // A press anywhere on the conversation (also on a row's text) picks the pane.
    signal pressed()
    // The keyboard went into the cell's reply area.
    signal focused()
    // A key's text typed into the light reply area, for the pane's draft.
    signal typed(string text)
    // A choice of what the agent asks, clicked in the light reply area.
    signal chose(int index)
    // The plan's title, clicked or pressed in the stand-in of the strips.
    signal showWhole()

    function fetch() {
        if (visible)
            conversation = source && key.length > 0 ? source.conversation(key) : null
    }
    // The pane's feed hears whether its rows are in sight: a hidden tab's or a terminal's cell
    // holds its conversation without asking for it as the one on screen.
    readonly property bool inSight: onScreen && visible
    function tellSight() { if (conversation) conversation.onScreen = inSight }
    Component.onCompleted: fetch()
    onVisibleChanged: if (conversation === null) fetch()
    onKeyChanged: { conversation = null; fetch() }
    onSourceChanged: { conversation = null; fetch() }
    onConversationChanged: tellSight()
    onInSightChanged: tellSight()
    Connections {
        target: view.source
        function onConversationReady(ready) { if (ready === view.key) view.fetch() }
    }
    onOnScreenChanged: if (onScreen && conversation && conversation.following) list.toEnd()

    ListView {
        id: list
        objectName: "pane-conversation-" + view.key
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        // Above the reply area, light or full; never a negative height in a cell too small.
        height: Math.max(0, view.height - view.replyHeight)
        visible: view.conversation !== null && view.showRows
        clip: true
        // Rows are laid out once the list has its width: wrapped to none, a row's text would
        // keep changing its height.
        model: view.conversation && width > 0 ? view.conversation.rows : null
        spacing: 6 * view.theme.textSize / 13
        topMargin: 6
        bottomMargin: 6
        // Only the rows in sight have delegates, as in the main conversation: a buffered row
        // whose incubation ends after a fast scroll took the list elsewhere is kept unplaced,
        // drawn over the rows in sight, and the current row keeps its delegate wherever the list
        // goes. The rows lay out their long texts' runs within `reach` of the shown part.
        cacheBuffer: 0
        readonly property real reach: Math.max(100, height / 2)
        currentIndex: -1
        // Delegates are made anew rather than pooled: with a pool, a list shorter than its
        // tallest rows (a small cell above its reply area) kept a live delegate for every row,
        // some 800 items a cell walked every frame. Rows keep their state through their keeper.
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        delegate: ConversationRowView {
            width: ListView.view.width
            theme: view.theme
            conversation: view.conversation
        }

        Connections {
            target: view.conversation
            function onScrollToEnd(animated) { list.toEnd() }
            // A row asked for (a search hit's message) is brought to the top; where the rows
            // below it fit in the cell the list stands at its end, and says so, so the cell keeps
            // its end while the reply area below it changes (selected, it shows the strips).
            function onScrollToIndex(index) { list.toIndex(index) }
        }
        // A mouse's notches, Page Up/Down and Home/End, as in the full view.
        ConversationSteps {
            id: steps
            list: list
            conversation: view.conversation
            notch: 3 * Math.round(view.theme.textSize * 1.5)
            onEnded: list.report()
        }
        Keys.onPressed: (event) => { event.accepted = steps.key(event) }
        onMovementStarted: if (view.conversation) view.conversation.setReaderScrolling(true)
        onMovementEnded: {
            if (view.conversation && view.conversation.setReaderScrolling(false))
                toEnd()
            report()
        }
        onContentYChanged: report()
        onContentHeightChanged: report()
        onHeightChanged: report()
        onWidthChanged: report()
        onCountChanged: report()

        property bool reporting: false
        // Tells the conversation where the visible part lies; it answers whether to follow the
        // newest row to the end.
        function report() {
            if (reporting || !view.conversation)
                return
            reporting = true
            // Where a pull to the end left the list is told too: the list lays its rows out anew
            // there, and its estimate of the rows it has not built moves with them. Left untold,
            // the next change that brought the estimate back (a long reply above the end growing
            // as its runs are laid out) was taken for no change, and the cell stayed above its end
            // while it followed.
            for (let pass = 0; pass < 3; ++pass) {
                const top = contentY - originY + topMargin
                const total = contentHeight + topMargin + bottomMargin
                if (!view.conversation.geometryChanged(width, height, total, top, top + height))
                    break
                positionViewAtEnd()
            }
            reporting = false
        }
        function toIndex(index) {
            if (index < 0 || index >= count)
                return
            const was = reporting
            reporting = true
            positionViewAtIndex(index, ListView.Beginning)
            forceLayout()
            positionViewAtIndex(index, ListView.Beginning)
            reporting = was
            report()
        }
        // Places the list at its end, then tells where it stands. Nothing is told while the list
        // places it: the rows it builds on the way move the end, and a pull to the new end from
        // inside the list's own placing was undone as that placing finished, at the old one, a
        // few lines short of the newest row's end.
        // A last row the list has not built is brought in a screen at a time from the rows the
        // list holds: the list places rows it has not built by the average height of those it
        // has, and from inside a reply thousands of points tall that put the end above where the
        // rows start, and the cell showed none of them. Far from the end, the rest is left to
        // that estimate after a few screens rather than building every screen on the way.
        function toEnd() {
            const was = reporting
            reporting = true
            for (let screen = 0; screen < 16 && count > 0 && itemAtIndex(count - 1) === null; ++screen) {
                let index = -1
                for (let up = 1; index < 0 && up < height; up += 4)
                    index = indexAt(width / 2, contentY + height - up)
                const item = index >= 0 ? itemAtIndex(index) : null
                if (!item)
                    break
                contentY = Math.max(contentY + height, item.y + item.height + spacing + 1 - height)
                forceLayout()
            }
            if (count > 0 && itemAtIndex(count - 1) === null) {
                positionViewAtIndex(count - 1, ListView.End)
                forceLayout()
            }
            positionViewAtEnd()
            reporting = was
            report()
        }
    }

    ScrollBar {
        anchors.top: list.top
        anchors.bottom: list.bottom
        anchors.right: list.right
        orientation: Qt.Vertical
        size: list.visibleArea.heightRatio
        position: list.visibleArea.yPosition
        policy: size < 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        active: list.moving || steps.stepping
        interactive: false
    }

    // Over the rows without taking their events: the press goes on to the row under it.
    MouseArea {
        anchors.fill: list
        acceptedButtons: Qt.LeftButton
        onPressed: function(mouse) {
            view.pressed()
            mouse.accepted = false
        }
    }

    // The jump to the newest message while the reader is away from it, as in the full view; over
    // the presses' area, so that its own click is not taken for one on a row. Pressing it picks
    // the pane too, as a press anywhere on the conversation does.
    Button {
        objectName: "pane-latest-" + view.key
        visible: list.visible && view.conversation !== null && view.conversation.canJumpToLatest
        anchors.right: list.right
        anchors.bottom: list.bottom
        anchors.margins: 8
        text: "Latest \u2193"
        ToolTip.visible: hovered
        ToolTip.text: "Jump to the newest message (Ctrl+Down)"
        onClicked: {
            view.pressed()
            if (view.conversation)
                view.conversation.jumpToLatest()
        }
    }

    // Until the full reply area is made (and while it is being asked for, so the keys typed
    // meanwhile land here rather than nowhere) the light one stands in its place.
    // Its width is bound, not anchored: anchors work out an item's width again at every change of
    // its height, once in a while an ulp from the width they gave before, and the parts (which
    // follow the width and make the height) were then asked again while being written.
    PaneLightReply {
        id: lightArea
        width: parent.width
        anchors.bottom: parent.bottom
        visible: view.light && view.conversation !== null && bottomArea.item === null
        theme: view.theme
        text: view.lightText
        placeholder: view.lightPlaceholder
        more: view.lightMore
        canSend: view.lightCanSend
        question: view.lightQuestion
        choices: view.lightChoices
        answering: view.lightAnswering
        fits: view.lightFits
        available: view.height
        arrange: view.lightArrange
        onOpened: {
            if (view.takesKeys)
                return
            view.takesKeys = true
            forceActiveFocus()
            view.pressed()
        }
        onTyped: function(text) { view.typed(text) }
        onChose: function(index) { view.chose(index) }
    }

    // The queued messages and the reply area of this cell's own pane, made while the host lets
    // the cell answer (its tab is shown). Its models are the pane's own, so every cell answers its
    // pane whichever is selected; the draft is the pane's, shared with any other composer of it.
    // The keyboard arriving in it picks the pane, as a click on the cell does. The scope gives its
    // content the pane's set of models (composer, replies, replyArea, queuedMessages).
    PaneReplyScope {
        id: bottomArea
        objectName: "pane-answers-" + view.key
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item ? item.implicitHeight : 0
        source: view.answers && view.conversation !== null ? view.paneReplies : null
        machine: view.conversation ? view.conversation.machine : ""
        pane: view.conversation ? view.conversation.pane : ""
        onItemChanged: if (item) view.takesKeys = false
        // From its file, not a component of this one: the scope builds it in a context of its
        // own, where Qt 6.4 refuses a component bound to this file's ids. Held by the
        // conversation, so the collector leaves it.
        content: Qt.createComponent("PaneAnswers.qml", Component.PreferSynchronous, view)
    }
}
