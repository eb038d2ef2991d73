// The selected pane's conversation: its rows in a scrolling list that keeps the newest row in
// sight until the reader scrolls up, the queued messages under its rows, the prompt header at the
// top, the jump to the newest message and the reply area at the bottom. Layout and bindings
// only; the rules are the view-model's.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.Composer
import Tolvan.ConversationContents
import Tolvan.Conversation

Rectangle {
    id: view
    // The window's conversation of the selected pane, and its reply area's models.
    required property ComposerModel composer
    required property ConversationViewModel conversation
    required property QueuedMessagesModel queuedMessages
    required property RepliesModel replies
    required property ReplyAreaModel replyArea
    property var theme: AppWindow.theme
    required property string machine
    required property string pane
    property var model: view.conversation
    // Set by a host that shows many conversations at once: no rows until the first screen is
    // laid out, in a frame of its own.
    property bool rowsWait: false
    // Whether the corner over the rows' top holds the terminal toggle beside the changes button:
    // the prompt header leaves room for both.
    property bool showsTerminalToggle: true
    // The room left for the reply area: the view's height minus its composer's, handed to the
    // rows and the reply area.
    readonly property real composerRoom: Math.max(0, view.height - reply.composerHeight)
    readonly property real unit: theme.textSize / 13
    color: theme.background
    radius: 6
    clip: true

    Binding { target: view.model; property: "machine"; value: view.machine }
    Binding { target: view.model; property: "pane"; value: view.pane }
    // The conversation grows its laid-out rows only while it can be seen.
    Binding { target: view.model; property: "growthOpen"; value: view.visible }
    Binding { target: view.model; property: "rowsWait"; value: view.rowsWait }

    Connections {
        target: view.model
        function onScrollToEnd(animated) { list.toEnd(animated) }
        function onScrollToIndex(index) { list.toIndex(index) }
    }
    // The rows grown in above a row being glided to move it down the list: the glide's target
    // moves with it, or the glide's last placing put an older row where the reader was taken.
    Connections {
        target: view.model.rows
        function onRowsInserted(parent, first, last) {
            if (list.glideIndex >= 0 && first <= list.glideIndex)
                list.glideIndex += last - first + 1
        }
    }

    // The pane's agent could not be brought back when its machine restarted: say so above the
    // conversation, which still shows what was kept.
    Rectangle {
        id: restoreNotice
        objectName: "conversation-restore-failure"
        visible: view.model.restoreError.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: visible ? 12 : 0
        height: visible ? noticeText.implicitHeight + 16 : 0
        radius: 6
        readonly property color tint: view.theme.blocked
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.6)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: noticeText.text
        Text {
            id: noticeText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: view.theme.text
            font.pixelSize: view.theme.textSize - 1
            text: "This agent could not be restored on " + view.model.machine + ": " + view.model.restoreError
        }
    }

    ListView {
        id: list
        objectName: "conversation-rows"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: restoreNotice.bottom
        anchors.topMargin: (restoreNotice.visible ? 12 : 0) + shift
        anchors.bottom: bottomArea.top
        clip: true
        model: view.model.rows
        // Told once, when the list is first on screen.
        property bool appeared: false
        function appear() {
            if (appeared || !visible)
                return
            appeared = true
            view.model.listAppeared()
        }
        Component.onCompleted: appear()
        onVisibleChanged: appear()
        // While the prompt header shows, the rows are drawn from under it rather than behind it:
        // the list's top moves down by the header's band and its content moves up by as much,
        // so nothing moves on screen and what lay in the band is cut off at the header's edge.
        // The rows in the band keep their delegates, so the row at the top is judged from the
        // same rows either way.
        property real shift: 0
        readonly property real band: promptHeader.height + 4
        displayMarginBeginning: shift - gapAtTop
        // The gap between two rows that the rows' top edge (the header's band taken in) rests
        // in, when the row below it is the first the list holds. The list fills a gap at its
        // top edge with the row above and lets that row go as it ends above the edge, in the
        // same pass, every time it lays out: a reply followed to its end, with the edge in the
        // gap under a long answer, had the answer made whole for nothing at a word. The edge
        // given to the list is moved down to the next row's start while it rests there; the
        // gap shows nothing of either row.
        property real gapAtTop: 0
        spacing: 8 * view.unit
        topMargin: 14
        bottomMargin: 14
        // Only the rows in sight have delegates. A buffer of rows around them would be made by
        // incubation, and a buffered row whose incubation ends after a fast scroll took the
        // list elsewhere is kept by the list unplaced, drawn over the rows in sight. The rows in
        // sight lay out their long texts' runs within `reach` of the shown part instead.
        cacheBuffer: 0
        readonly property real reach: Math.max(200, height / 2)
        // Rows are not pooled: a row's content is chosen by its kind and neighbouring rows
        // differ in kind, so a pooled delegate would build new content anyway, and the pool's
        // hidden delegates stay in the scene.
        reuseItems: false
        // No row is the list's current one: the current row keeps its delegate wherever the list
        // goes, drawn where it was last placed (at the top while rows grow in above it).
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds

        delegate: ConversationRowView {
            id: rowView
            width: rowView.ListView.view.width
            theme: view.theme
            conversation: view.model
            composerRoom: view.composerRoom
            // The height it last stood at in the list: the first one it takes is its making's.
            property real placedHeight: 0
            onHeightChanged: {
                // Each laid-out height is remembered, so the row's height is known next launch.
                if (rowView.height > 0)
                    view.model.rowMeasured(rowView.rowNumber, rowView.height)
                const grown = rowView.placedHeight > 0 && rowView.height > rowView.placedHeight
                rowView.placedHeight = rowView.height
                // The newest row grown while the view follows it (a reply streaming in): the
                // rows are pulled to their new end now, before the list lays them out again.
                // Laid out first, at the top it stood at, the list filled the gap above the
                // newest row with the row before it and let that go again in the same pass (a
                // long answer made whole for nothing).
                // Only a reply is pulled at once: another row grows while its own bindings settle
                // (an answer's bubble taking its width), and placing the list from inside them
                // read their height again as it was being set; it is pulled once they have.
                if (grown && view.model.following && rowView.index === list.count - 1) {
                    if (rowView.kind === "assistant")
                        list.report()
                    else
                        Qt.callLater(list.report)
                }
            }
        }

        // Made from its own file: a bound footer is one Qt 6.4 cannot make.
        footer: Qt.createComponent("ConversationRowsEnd.qml")
        Binding {
            target: list.footerItem
            property: "view"
            value: view
            when: list.footerItem !== null
        }
        Binding {
            target: list.footerItem
            property: "width"
            value: list.width
            when: list.footerItem !== null
        }

        // A mouse's notches, Page Up/Down and Home/End, while a message's text or the rows
        // have the keyboard.
        ConversationSteps {
            id: steps
            list: list
            conversation: view.model
            notch: 3 * Math.round(view.theme.textSize * 1.5)
            onStarted: glide.stop()
            onEnded: list.report()
        }
        Keys.onPressed: (event) => { event.accepted = steps.key(event) }

        // The reader's own scrolls: dragging, flicking and a touchpad's strokes.
        onMovementStarted: { glide.stop(); view.model.setReaderScrolling(true) }
        onMovementEnded: {
            if (view.model.setReaderScrolling(false))
                positionViewAtEnd()
            report()
        }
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
            // A change of the header's band moves the rows' top, which is measured once more;
            // the band follows only from where the rows stand on screen, so that pass settles.
            // Where a pull to the end left the rows is measured too: the list lays them out anew
            // there, and its estimate of the rows it has not built moves with them. Left
            // unmeasured, the next change that brought the estimate back (a long reply above the
            // end growing as its runs are laid out) was taken for no change, and the view stayed
            // above its end while it followed.
            for (let pass = 0; pass < 3; ++pass) {
                const pulled = measure()
                if (!syncShift() && !pulled)
                    break
            }
            reporting = false
        }
        function measure() {
            const top = contentY - originY + topMargin
            // The list places the rows it has not built by the average height of those it has,
            // which changes with every row that comes into sight: its end is a guess until the
            // last row is built. A guess taken for the bottom turned following on in the middle
            // of a jump to a prompt, and the pull to the guessed end left the list blank.
            const last = count > 0 ? itemAtIndex(count - 1) : null
            const endKnown = count === 0 || last !== null
            // Once it is built, the end is where the last row and the footer stand. The list's
            // extent lags them: a row grown in above moves its origin at once and its content
            // height only when it next lays out, and read in between, the end seemed to come up
            // under the bottom of a view a notch above it (the prompt header's band changing
            // the list's height lays it out half), so following came back on and the view was
            // pulled to the end.
            const end = last ? last.y + last.height + (footerItem ? footerItem.height : 0) - originY
                             : contentHeight
            const total = end + topMargin + bottomMargin
            // A glide to a row is not the reader's scroll, and where it starts is placed anew
            // around its target (the rows it passes are built and move the end): the bottom it
            // may pass on the way neither turns following on nor pulls the view to the end. Its
            // end is told once it has landed.
            // A glide to the end is not pulled there on the way either: placing the list in the
            // middle of the animation's own moves, while the rows it passes are built, left the
            // list at its first row with none of them drawn. The glide places the end once it
            // lands, and a row that grows after that is followed.
            const jumping = gliding && glideIndex >= 0
            const pull = !jumping && view.model.geometryChanged(width, height, total, top, top + height, endKnown)
            const pulled = pull && !gliding
            if (pulled) {
                // The list's own extent lags a row grown since it last laid out (a diagram's
                // drawing come from its worker): placed by that, the end was the old one, short
                // of the row's new end, and the same rows read again later pulled no more.
                if (Math.abs(contentHeight - end) > 0.5)
                    forceLayout()
                positionViewAtEnd()
            }
            // The edges may fall into the gap between two rows or into the list's margins: the
            // nearest row inside the visible part counts.
            let first = rowNear(contentY + 1, topMargin + spacing + 1)
            const item = first >= 0 ? itemAtIndex(first) : null
            // The scroll bar places the visible part among the rows by their remembered
            // heights, not by the list's estimate for the rows it has not built.
            if (item)
                view.model.setScrollPlace(first, contentY - item.y, height, spacing, topMargin)
            // The row at the rows' top edge (the header's band taken in), looked up once for
            // both uses.
            const edge = contentY - shift
            const index = rowNear(edge + 1, band + topMargin + spacing + 1)
            const atEdge = index >= 0 ? itemAtIndex(index) : null
            gapAtTop = topGap(edge, index, atEdge)
            view.model.setVisibleRange(topRow(edge, index, atEdge), rowNear(contentY + height - 1, -(bottomMargin + spacing + 1)))
            return pulled
        }
        // How far the rows' top edge is above the start of the first row the list holds, when
        // it rests in the gap between that row and one the list does not hold; 0 elsewhere.
        function topGap(edge, index, item) {
            if (!item || index === 0 || item.y <= edge || item.y > edge + spacing + 0.5
                    || itemAtIndex(index - 1) !== null)
                return 0
            return item.y - edge
        }
        // The row the top of the view belongs to, read at the header's lower edge as if the
        // header showed (the same line whether it shows or not, so showing it never changes
        // which prompt it names): the row cut there, or the next one once 90% of it has gone
        // above that edge; a row whose start is in sight at the top is the top row. The last
        // row has no next one: read near the end of a reply taller than ten screens it stays
        // the top row, or the header would name no prompt while that reply fills the view.
        function topRow(top, index, item) {
            const line = top + band
            if (item && index + 1 < count && item.y < top - 0.5 && line >= item.y + 0.9 * item.height)
                return index + 1
            return index
        }
        // Gives the header its band while it shows and takes it back when it goes; the content
        // moves by as much as the list's top does. Not while the reader's scroll moves the rows:
        // placing the content stops a flick, so a wheel's notch or a fling that brought the
        // header (or a row growing in above while the header's line lay on a row's edge) ended
        // where it began. The band follows once the rows stop.
        function syncShift() {
            const want = promptHeader.shown && !gliding ? band : 0
            if (want === shift || ((moving || steps.stepping) && !gliding))
                return false
            const delta = want - shift
            shift = want
            if (!landing || delta < 0)
                contentY = contentY + delta
            return true
        }
        // The row at `y`, else the first row within `reach` points from it (downwards when
        // `reach` is positive); -1 when there is none.
        function rowNear(y, reach) {
            return view.model.rowNear(list, width / 2, y, reach)
        }
        function toEnd(animated) {
            if (animated)
                glideTo(-1)
            else
                placeEnd()
        }
        // The end, placed from the last row: the list places the rows it has not built by the
        // average height of those it has, and from the middle of a reply thousands of points
        // tall that average put the end far below the rows, where the list then drew none of
        // them. The last row is built and placed first, the rows above it in turn. A last row
        // the list holds already places the end itself: put first with its own end at the
        // bottom, short of the footer and the margin, the list made the row above it again
        // whenever that row's end lay just above the top, at every word of a reply.
        function placeEnd() {
            if (count > 0 && itemAtIndex(count - 1) === null) {
                positionViewAtIndex(count - 1, ListView.End)
                forceLayout()
            }
            positionViewAtEnd()
        }
        function toIndex(index) {
            if (index >= 0)
                glideTo(index)
        }
        // A place the reader dragged the scroll bar to: its row at the top, the distance into it
        // scrolled past.
        function toPlace(position) {
            const place = view.model.placeAt(position)
            if (place.length < 2)
                return
            glide.stop()
            positionViewAtIndex(place[0], ListView.Beginning)
            contentY = Math.min(contentY + place[1], Math.max(originY - topMargin, contentHeight + originY + bottomMargin - height))
        }
        // Glides to a row's top (-1: to the end). The list places rows it has not built by
        // estimated heights, so the glide covers at most a screen, starting from where the row
        // is estimated to be, and the row is placed again once the glide ends, when the rows on
        // the way are built and measured.
        property int glideIndex: -1
        // The header's band is given back while a glide runs (and again after it, when the
        // header still shows), so that a row glided to lands at the list's full top.
        property bool gliding: false
        // Set while the band comes back over a row just glided to: the rows move down with the
        // list's top instead of the band covering the row's first lines (a search hit's message
        // showed from its second line, its first under the prompt header).
        property bool landing: false
        function endGlide() {
            if (glide.running || !gliding)
                return
            gliding = false
            landing = glideIndex >= 0
            report()
            landing = false
        }
        // Places the glide's target. Nothing is measured while the list places it: measuring
        // changes rows' heights, and a row changing its height while the list lays out the rows
        // around the target is left where it stood, over the target.
        function placeTarget() {
            const was = reporting
            reporting = true
            if (glideIndex < 0)
                placeEnd()
            else
                positionViewAtIndex(glideIndex, ListView.Beginning)
            reporting = was
            if (!was)
                report()
        }
        function glideTo(index) {
            glide.stop()
            gliding = true
            // The target is known before the band is taken back: that move reports the rows
            // where they stood, still at the end, and read as the end reached it turned
            // following on again, so the glide's landing pulled the view back to the end.
            glideIndex = index
            if (shift !== 0) {
                contentY = contentY - shift
                shift = 0
            }
            const from = contentY
            placeTarget()
            const to = contentY
            glide.from = Math.max(to - height, Math.min(to + height, from))
            glide.to = to
            contentY = glide.from
            glide.start()
        }
        NumberAnimation {
            id: glide
            target: list
            property: "contentY"
            duration: 200
            easing.type: Easing.OutCubic
            onFinished: list.placeTarget()
            // Stopped is told before finished: the band comes back once the glide's last placing
            // is done, or at once after a glide the reader broke off.
            onStopped: Qt.callLater(list.endGlide)
        }
    }

    ScrollBar {
        id: bar
        objectName: "conversation-scroll-bar"
        orientation: Qt.Vertical
        anchors.top: list.top
        anchors.bottom: list.bottom
        anchors.right: list.right
        policy: size < 1 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        active: hovered || pressed || list.moving || steps.stepping
        size: view.model.scrollSize
        Binding on position { value: view.model.scrollPosition; when: !bar.pressed }
        // Dragging the bar is the reader's own scroll, as a drag of the rows is.
        onPressedChanged: {
            if (view.model.setReaderScrolling(pressed))
                list.positionViewAtEnd()
        }
        onPositionChanged: if (pressed) list.toPlace(position)
    }

    // The top 28 points of the rows fade out while there is more to scroll up to.
    Rectangle {
        objectName: "conversation-top-fade"
        readonly property bool moreAbove: list.contentY - list.originY + list.topMargin > 1
        anchors.left: list.left
        anchors.right: list.right
        anchors.top: list.top
        height: 28
        // Under the prompt header the rows' first line is left clear: the header's edge already
        // says there is more above.
        opacity: moreAbove && list.shift === 0 ? 0.85 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        gradient: Gradient {
            GradientStop { position: 0; color: view.color }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    // The prompt the top of the view belongs to: a capsule at the trailing end of a band across
    // the rows' top; pressing it (a click, or Space or Return once Tab brought the keyboard to
    // it) goes to the prompt's start.
    Item {
        id: promptHeader
        objectName: "conversation-prompt-band"
        readonly property bool shown: view.model.promptText.length > 0
        // It comes and goes by fading, and goes still naming the prompt it named.
        readonly property string named: view.model.promptText
        property string held: ""
        onNamedChanged: if (named.length > 0) held = named
        Component.onCompleted: held = named
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        visible: opacity > 0
        enabled: shown
        // A change not made by the rows' own report (another pane, a reset) gives or takes the
        // band after it.
        onShownChanged: Qt.callLater(list.report)
        anchors.top: restoreNotice.bottom
        anchors.topMargin: restoreNotice.visible ? 12 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.rightMargin: view.showsTerminalToggle ? 96 : 56
        height: promptButton.height + 4
        AbstractButton {
            id: promptButton
            objectName: "conversation-prompt-header"
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 4
            leftPadding: 9
            rightPadding: 9
            topPadding: 3
            bottomPadding: 3
            hoverEnabled: true
            focusPolicy: Qt.TabFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: view.model.jumpToPromptStart()
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Scroll up to your message (Ctrl+Up)"
            Accessible.role: Accessible.Button
            Accessible.name: "Scroll up to your message: " + promptHeader.held
            Accessible.description: ToolTip.text
            Accessible.onPressAction: clicked()
            FocusRing { radius: height / 2 }
            background: Rectangle {
                radius: height / 2
                // A thin veil over the rows it floats above.
                color: Qt.tint(view.theme.background, view.theme.rowFill)
                opacity: 0.96
                border.width: 1
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
            }
            contentItem: Row {
                spacing: 5
                Text {
                    objectName: "conversation-prompt-arrow"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2191"
                    color: view.theme.faint
                    font.pixelSize: view.theme.textSize - 4
                }
                Text {
                    objectName: "conversation-prompt-text"
                    anchors.verticalCenter: parent.verticalCenter
                    // Cut at the end where the band is too narrow for it (beside the arrow).
                    readonly property real room: Math.max(0, promptHeader.width - 28
                                                          - promptButton.leftPadding - promptButton.rightPadding
                                                          - view.theme.textSize - 5)
                    width: Math.min(implicitWidth, room)
                    text: EmojiText.label(promptHeader.held, font, room, elide)
                    textFormat: EmojiText.styled(text, promptHeader.held) ? Text.StyledText : Text.PlainText
                    // Read out as written, not as the markup that draws it.
                    Accessible.name: promptHeader.held
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: view.theme.secondary
                    font.pixelSize: view.theme.textSize - 2
                }
            }
        }
    }

    // The jump to the newest message while the reader is away from it.
    PillButton {
        objectName: "conversation-latest"
        visible: view.model.canJumpToLatest
        anchors.right: parent.right
        anchors.bottom: bottomArea.top
        anchors.margins: 12
        theme: view.theme
        prominent: true
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        text: "Latest \u2193"
        Accessible.name: "Latest"
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "Jump to the newest message (Ctrl+Down)"
        onClicked: view.model.jumpToLatest()
    }

    // The reply area. Its id is not the context's model name (replyArea): the views inside
    // resolve that name through this file too.
    ConversationStack {
        id: bottomArea
        objectName: "conversation-bottom"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 8 * view.unit
        ReplyArea {
            id: reply
            width: parent.width
            composer: view.composer
            replies: view.replies
            replyArea: view.replyArea
            conversation: view.model
            available: view.height
            room: view.composerRoom
            // The area's margins, out of the view's height.
            reserved: bottomArea.anchors.margins * 2
            activity: view.model.activity
            statusLine: view.model.statusLine
            onSent: view.model.jumpToLatest()
        }
    }
}
