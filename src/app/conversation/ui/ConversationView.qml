// The selected pane's conversation: its rows in a scrolling list that keeps the newest row in
// sight until the reader scrolls up, the prompt header at the top, the jump to the newest
// message, the queued messages and the reply area at the bottom. Layout and bindings only; the
// rules are the view-model's.
import QtQuick
import QtQuick.Controls

Item {
    id: view
    property var theme: window.theme
    property string machine: ""
    property string pane: ""
    property var model: conversation
    readonly property real unit: theme.textSize / 13

    Binding { target: view.model; property: "machine"; value: view.machine }
    Binding { target: view.model; property: "pane"; value: view.pane }

    Connections {
        target: view.model
        function onScrollToEnd(animated) { list.toEnd(animated) }
        function onScrollToIndex(index) { list.toIndex(index) }
    }

    ListView {
        id: list
        objectName: "conversation-rows"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bottomArea.top
        clip: true
        model: view.model.rows
        spacing: 8 * view.unit
        topMargin: 14
        bottomMargin: 14
        // Half a screen of rows above and below the visible part stay built.
        cacheBuffer: Math.max(200, height / 2)
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: ConversationRowView {
            width: ListView.view.width
            theme: view.theme
            conversation: view.model
        }

        footer: Column {
            width: list.width
            spacing: 8 * view.unit
            topPadding: 8 * view.unit
            Text {
                objectName: "conversation-load-status"
                visible: !view.model.loaded && view.model.pane.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.model.loadFailed ? "The conversation could not be loaded." : "Loading the conversation\u2026"
                color: view.theme.secondary
                font.pixelSize: view.theme.textSize - 1
            }
            Button {
                visible: view.model.loadFailed
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                onClicked: view.model.retry()
            }
            ActivityRow {
                objectName: "conversation-activity"
                visible: view.model.activity.length > 0
                width: parent.width
                theme: view.theme
                label: view.model.activity
                since: view.model.activitySince
                conversation: view.model
            }
        }

        // The reader's own scrolls: dragging, flicking and the wheel.
        onMovementStarted: view.model.setReaderScrolling(true)
        onMovementEnded: { view.model.setReaderScrolling(false); report() }
        onContentYChanged: report()
        onContentHeightChanged: report()
        onHeightChanged: report()
        onWidthChanged: report()
        onCountChanged: report()

        property bool reporting: false
        function report() {
            if (reporting)
                return
            reporting = true
            const top = contentY - originY + topMargin
            const total = contentHeight + topMargin + bottomMargin
            if (view.model.geometryChanged(width, height, total, top, top + height))
                positionViewAtEnd()
            let first = indexAt(width / 2, contentY + 1)
            const item = first >= 0 ? itemAtIndex(first) : null
            if (item && contentY > item.y + 0.9 * item.height)
                first = first + 1
            view.model.setVisibleRange(first, indexAt(width / 2, contentY + height - 1))
            reporting = false
        }
        function toEnd(animated) {
            if (!animated) {
                positionViewAtEnd()
                return
            }
            const from = contentY
            positionViewAtEnd()
            const to = contentY
            contentY = from
            glide.from = from
            glide.to = to
            glide.restart()
        }
        function toIndex(index) {
            if (index < 0)
                return
            const from = contentY
            positionViewAtIndex(index, ListView.Beginning)
            const to = contentY
            contentY = from
            glide.from = from
            glide.to = to
            glide.restart()
        }
        NumberAnimation {
            id: glide
            target: list
            property: "contentY"
            duration: 200
            easing.type: Easing.OutCubic
        }
    }

    // The prompt the top of the view belongs to; pressing it goes to its start.
    Rectangle {
        id: promptHeader
        objectName: "conversation-prompt-header"
        visible: view.model.promptText.length > 0
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: 56
        height: promptLabel.implicitHeight + 12
        color: view.model.userBubble
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
        radius: 8
        Text {
            id: promptLabel
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 10
            text: view.model.promptText
            elide: Text.ElideRight
            color: view.theme.text
            font.pixelSize: view.theme.textSize - 1
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: view.model.jumpToPromptStart()
        }
    }

    // The jump to the newest message while the reader is away from it.
    Button {
        objectName: "conversation-latest"
        visible: view.model.canJumpToLatest
        anchors.right: parent.right
        anchors.bottom: bottomArea.top
        anchors.margins: 12
        text: "Latest \u2193"
        ToolTip.visible: hovered
        ToolTip.text: "Jump to the newest message (Ctrl+Down)"
        onClicked: view.model.jumpToLatest()
    }

    // The queued messages and the reply area.
    Column {
        id: bottomArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Loader {
            id: queuedRows
            width: parent.width
            source: Qt.resolvedUrl("QueuedMessageRows.qml")
            onLoaded: { item.machine = Qt.binding(() => view.machine); item.pane = Qt.binding(() => view.pane) }
        }
        Loader {
            id: replyArea
            width: parent.width
            source: Qt.resolvedUrl("ReplyArea.qml")
            onLoaded: {
                item.machine = Qt.binding(() => view.machine)
                item.pane = Qt.binding(() => view.pane)
                item.available = Qt.binding(() => view.height)
            }
        }
    }
}
