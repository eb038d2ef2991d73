pragma ComponentBehavior: Bound
// The strip that answers one attention entry: what the agent asks, the plan or the last message,
// evidence, the scope picker, the typed answer, numbered choices and follow-ups. Every answer
// goes through the replies model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Composer
import Tolvan.Conversation
import Tolvan.Onboarding

ColumnLayout {
    id: strip
    required property RepliesModel replies
    required property int index
    required property string key
    required property string symbol
    required property string title
    required property string headerColour
    required property string waiting
    required property string questionHeader
    required property string questionText
    // The question's text as rich text: its inline Markdown drawn, its lines and spaces kept.
    required property string questionHtml
    required property string permissionLine
    required property string permissionDetail
    required property string plan
    required property string planTitle
    required property string preview
    required property var evidence
    required property bool scopePicker
    required property bool session
    required property bool typedAnswer
    required property string questionID
    required property var choices
    required property bool back
    required property var quickReplies
    required property string draft
    required property bool sending
    // Message text is shown as its Markdown source ("conversation.markdown" is "raw").
    required property bool raw
    // Why what the strip asks is not current (its machine not reached since the start), empty
    // while it is: the strip is shown, its answers rest.
    required property string notCurrent
    property var theme: AppWindow.theme
    // The pane's conversation, whose message bubble shows the plan and the last message: its
    // links open through the pane and it has the message's menu.
    property var conversation: null
    // The room the conversation leaves around the strip as last handed over (undefined: none
    // reported); the plan's panel is capped by `planRoom`, read at the same moment as its height.
    property var room: undefined
    // That room with the plan's shown height in it, read at one moment (undefined: none
    // reported): what the plan's panel may take, less a margin.
    property var planRoom: undefined
    property bool showPlan: true
    property real shownHeight: 0
    // The strip's height with its plan at the least the plan keeps (120, or the plan's own
    // height when shorter): what a short host's reply area needs for the strip whole. It reads
    // the height the plan was last laid out at beside the strip's height then, both kept while
    // a host shows a stand-in in the strip's place and lays neither out.
    readonly property real leastHeight: implicitHeight
        - (strip.plan.length > 0 && strip.showPlan
           ? Math.max(0, planScroll.height - Math.min(planText.implicitHeight, 120)) : 0)
    // What the open plan stands above that least: the room it gives the expanded editor of its
    // reply area before it keeps no more.
    readonly property real planGiveWay: implicitHeight - leastHeight
    Timer {
        id: wantedLater
        interval: 0
        onTriggered: {
            if (planText.implicitHeight > 0)
                strip.shownHeight = planScroll.wanted
        }
    }
    property real dragStart: -1
    property real dragMost: -1
    spacing: 6
    enabled: !sending && notCurrent === ""
    onPlanChanged: showPlan = true

    Text {
        objectName: "strip-not-current"
        visible: strip.notCurrent !== ""
        Layout.fillWidth: true
        text: strip.notCurrent
        color: strip.theme.secondary
        font.pixelSize: strip.theme.textSize - 2
        font.italic: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    // The request.
    Rectangle {
        objectName: "strip-request"
        Layout.fillWidth: true
        implicitHeight: request.implicitHeight + 14
        radius: 16
        color: "transparent"
        BubbleFill { anchors.fill: parent; theme: strip.theme }
        ColumnLayout {
            id: request
            x: 12
            y: 7
            width: parent.width - 24
            spacing: 4
            // In a narrow strip the waiting time gives way first (measured against the bubble's
            // width: the row itself is only as wide as what it shows), then the title is
            // elided: a glyph is never cut at the strip's edge. Each part asks for whole pixels:
            // the row places its parts on whole pixels, and of a title asked for at its
            // fractional width it gave the floor, which cut it with room beside it.
            RowLayout {
                id: header
                objectName: "strip-header"
                spacing: 6
                Layout.fillWidth: true
                Glyph {
                    id: headerGlyph
                    name: strip.symbol
                    color: strip.theme[strip.headerColour]
                    font.pixelSize: strip.theme.textSize - 1
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                }
                Text {
                    id: headerTitle
                    objectName: "strip-title"
                    text: EmojiText.label(strip.title, font, width, elide)
                    textFormat: EmojiText.styled(text, strip.title) ? Text.StyledText : Text.PlainText
                    // Read out as written, not as the markup that draws it.
                    Accessible.name: strip.title
                    color: strip.theme[strip.headerColour]
                    font.pixelSize: strip.theme.textSize - 1
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Layout.fillWidth: !waitingText.visible
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                }
                Text {
                    id: waitingText
                    objectName: "strip-waiting"
                    visible: strip.waiting.length > 0
                             && request.width >= Math.ceil(headerGlyph.implicitWidth) + Math.ceil(headerTitle.implicitWidth)
                                                + Math.ceil(implicitWidth) + 2 * header.spacing
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    text: strip.waiting
                    color: strip.theme.secondary
                    font.pixelSize: strip.theme.textSize - 1
                }
            }
            Text {
                visible: strip.questionHeader.length > 0
                text: strip.questionHeader
                color: strip.theme.controls.note
                font.pixelSize: strip.theme.textSize - 2
            }
            // The question is one line of the agent's words, not a message: inline Markdown only
            // (emphasis, code, links), its numbered lines and runs of spaces kept as the agent
            // wrote them, so it is no message bubble.
            TextEdit {
                objectName: "strip-question-text"
                visible: strip.questionText.length > 0
                text: strip.questionHtml
                textFormat: TextEdit.RichText
                Component.onCompleted: EmojiText.keepWhole(textDocument)
                onLinkActivated: link => { if (strip.conversation) strip.conversation.openLink(link) }
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                color: strip.theme.text
                font.pixelSize: strip.theme.textSize + 1
                font.weight: Font.Medium
                Layout.fillWidth: true
            }
            Text {
                visible: strip.permissionLine.length > 0
                text: strip.permissionLine
                color: strip.theme.secondary
                font.pixelSize: strip.theme.textSize
            }
            Rectangle {
                visible: strip.permissionDetail.length > 0
                Layout.fillWidth: true
                implicitHeight: detailText.implicitHeight + 16
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.3)
                TextEdit {
                    id: detailText
                    objectName: "strip-permission-detail"
                    x: 8
                    y: 8
                    width: parent.width - 16
                    text: strip.permissionDetail
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    color: strip.theme.text
                    font.family: strip.theme.monoFont || "monospace"
                    font.pixelSize: strip.theme.textSize
                }
            }
        }
    }

    // The plan panel. It comes in rising from the strip's bottom edge as it fades in, and leaves
    // the same way (at once where the desktop asks for reduced motion).
    Rectangle {
        id: planPanel
        objectName: "plan-panel"
        readonly property bool wanted: strip.plan.length > 0
        visible: wanted || opacity > 0
        opacity: wanted ? 1 : 0
        Behavior on opacity {
            enabled: !Look.reduceMotion
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }
        transform: Translate {
            y: planPanel.wanted ? 0 : 16
            Behavior on y {
                enabled: !Look.reduceMotion
                NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
            }
        }
        Layout.fillWidth: true
        implicitHeight: planColumn.implicitHeight + 14
        radius: 16
        color: "transparent"
        BubbleFill { anchors.fill: parent; theme: strip.theme }
        ColumnLayout {
            id: planColumn
            x: 12
            y: 7
            width: parent.width - 24
            spacing: 4
            // The disclosure: a button the pointer, the keyboard (Space) and a screen reader
            // press alike.
            AbstractButton {
                id: planDisclosure
                objectName: "plan-disclosure"
                Layout.fillWidth: true
                focusPolicy: Qt.StrongFocus
                onClicked: strip.showPlan = !strip.showPlan
                Accessible.role: Accessible.Button
                Accessible.name: strip.planTitle
                Accessible.description: strip.showPlan ? "Hides the plan" : "Shows the plan"
                Accessible.onPressAction: strip.showPlan = !strip.showPlan
                background: Rectangle {
                    radius: 4
                    color: "transparent"
                    border.width: planDisclosure.visualFocus ? 1 : 0
                    border.color: strip.theme.accent
                }
                contentItem: RowLayout {
                    Glyph {
                        name: "chevron.right"
                        rotation: strip.showPlan ? 90 : 0
                        Behavior on rotation {
                            enabled: !Look.reduceMotion
                            NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
                        }
                        color: strip.theme.secondary
                        font.pixelSize: strip.theme.textSize
                    }
                    Text {
                        text: strip.planTitle
                        color: strip.theme.text
                        font.pixelSize: strip.theme.textSize
                        font.weight: Font.Medium
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                    }
                }
            }
            Item {
                objectName: "plan-resize-handle"
                visible: strip.showPlan
                Layout.fillWidth: true
                implicitHeight: 12
                ToolTip.visible: handleArea.containsMouse
                ToolTip.text: "Drag to resize the plan"
                Accessible.name: "Resize the plan"
                Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 4
                    radius: 2
                    color: strip.theme.faint
                    opacity: 0.6
                }
                MouseArea {
                    id: handleArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeVerCursor
                    // Measured in the window: the handle moves as the plan it sets grows.
                    property real pressY: 0
                    onPressed: function(mouse) { pressY = mapToItem(null, mouse.x, mouse.y).y }
                    onPositionChanged: function(mouse) {
                        if (!pressed)
                            return
                        if (strip.dragStart < 0) {
                            strip.dragStart = strip.replies.planDragStart(strip.shownHeight, strip.planRoom)
                            strip.dragMost = strip.replies.planDragMost(strip.planRoom)
                        }
                        const moved = mapToItem(null, mouse.x, mouse.y).y - pressY
                        strip.replies.planHeight = strip.replies.planDragged(strip.dragStart, moved, strip.dragMost)
                    }
                    onReleased: strip.dragStart = -1
                }
            }
            ScrollView {
                id: planScroll
                objectName: "plan-scroll"
                visible: strip.showPlan
                Layout.fillWidth: true
                // The height it is laid out at is the one it asks for: taken as the plan's shown
                // height as soon as it is asked for, also while the strip waits hidden for the
                // room (a short cell's stand-in shows meanwhile), where nothing lays it out.
                readonly property real wanted: Math.min(planText.implicitHeight, strip.replies.planCap(strip.replies.planHeight, strip.planRoom))
                Layout.preferredHeight: wanted
                // (Taken on the event loop's next turn: the height asked for follows it.)
                onWantedChanged: wantedLater.restart()
                onHeightChanged: strip.shownHeight = height
                clip: true
                contentWidth: availableWidth
                background: Rectangle { radius: 8; color: Qt.rgba(1, 1, 1, 0.04) }
                // The message is made only while the plan shows: a strip that asks something
                // else (every cell's) makes none.
                Column {
                    id: planText
                    width: planScroll.availableWidth
                    Repeater {
                        model: strip.conversation && strip.plan.length > 0 && strip.showPlan ? 1 : 0
                        MessageBubble {
                            objectName: "plan-message"
                            width: planText.width
                            theme: strip.theme
                            conversation: strip.conversation
                            html: strip.conversation ? strip.conversation.messageHtml(strip.plan, strip.raw) : ""
                            plainText: strip.plan
                            yours: false
                            rowNumber: -1
                            sentAt: -1
                        }
                    }
                }
            }
        }
    }

    // The last message, when nothing is pending: up to 180 points of it, the rest a scroll away.
    Rectangle {
        objectName: "last-message-preview"
        visible: strip.preview.length > 0
        Layout.fillWidth: true
        implicitHeight: previewScroll.height + 14
        radius: 16
        color: "transparent"
        BubbleFill { anchors.fill: parent; theme: strip.theme }
        ScrollView {
            id: previewScroll
            objectName: "last-message-scroll"
            x: 12
            y: 7
            width: parent.width - 24
            height: Math.min(previewText.implicitHeight, 180)
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: previewText.implicitHeight > 180 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            // Made only while there is a last message to show.
            Column {
                id: previewText
                width: previewScroll.availableWidth
                Repeater {
                    model: strip.conversation && strip.preview.length > 0 ? 1 : 0
                    MessageBubble {
                        objectName: "last-message-text"
                        // Clear of the scroll bar.
                        width: previewText.width - 10
                        theme: strip.theme
                        conversation: strip.conversation
                        html: strip.conversation ? strip.conversation.messageHtml(strip.preview, strip.raw) : ""
                        plainText: strip.preview
                        yours: false
                        rowNumber: -1
                        sentAt: -1
                    }
                }
            }
        }
    }

    // Evidence: a capsule per link, scrolling sideways when they overflow; each opens as the
    // pane's other links do.
    Flickable {
        objectName: "evidence-row"
        visible: strip.evidence.length > 0
        Layout.fillWidth: true
        implicitHeight: evidenceRow.implicitHeight
        contentWidth: evidenceRow.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: evidenceRow
            spacing: 6
            Repeater {
                model: strip.evidence
                delegate: Item {
                    id: capsule
                    required property var modelData
                    objectName: "evidence-capsule"
                    implicitWidth: link.implicitWidth + 16
                    implicitHeight: link.implicitHeight + 6
                    Accessible.role: Accessible.Link
                    Accessible.name: capsule.modelData.label
                    Accessible.onPressAction: capsule.open()
                    function open() { strip.replies.openEvidence(strip.index, capsule.modelData.destination) }
                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: strip.theme.accent
                        opacity: 0.18
                    }
                    Text {
                        id: link
                        anchors.centerIn: parent
                        text: capsule.modelData.label
                        color: strip.theme.controls.link
                        font.pixelSize: strip.theme.textSize - 1
                    }
                    TapHandler { onTapped: capsule.open() }
                }
            }
        }
    }

    // The scope of the operation menu.
    RowLayout {
        visible: strip.scopePicker
        objectName: "codex-menu-scope"
        Text { text: "Apply to"; color: strip.theme.secondary; font.pixelSize: strip.theme.textSize - 1 }
        TabBar {
            currentIndex: strip.session ? 1 : 0
            TabButton { text: "Default"; width: implicitWidth; onClicked: strip.replies.setSessionScope(strip.index, false) }
            TabButton { text: "This session"; width: implicitWidth; onClicked: strip.replies.setSessionScope(strip.index, true) }
        }
    }

    // The typed answer.
    RowLayout {
        visible: strip.typedAnswer
        Layout.fillWidth: true
        // A one-line field that is a text area: only a document gives an emoji of several code
        // points the emoji font whole, which a text field has none of. It keeps a field's ways:
        // Return answers, Tab moves on, a line break becomes a space, and it scrolls sideways to
        // the caret.
        Item {
            id: answerBox
            Layout.fillWidth: true
            implicitHeight: answerField.implicitHeight
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
            }
            Flickable {
                id: answerScroll
                anchors.fill: parent
                clip: true
                interactive: false
                contentWidth: answerField.width
                contentHeight: height
                function follow() {
                    const caret = answerField.cursorRectangle
                    let x = contentX
                    if (caret.x - answerField.leftPadding < x)
                        x = caret.x - answerField.leftPadding
                    else if (caret.x + caret.width + answerField.rightPadding > x + width)
                        x = caret.x + caret.width + answerField.rightPadding - width
                    contentX = Math.max(0, Math.min(x, contentWidth - width))
                }
                onWidthChanged: follow()
                TextArea {
                    id: answerField
                    objectName: "question-answer-field-" + strip.questionID
                    width: Math.max(answerScroll.width, implicitWidth)
                    height: answerScroll.height
                    Component.onCompleted: EmojiText.keepWhole(textDocument)
                    placeholderText: "Your answer"
                    Accessible.name: placeholderText
                    text: strip.draft
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.NoWrap
                    // What the user types goes to the draft; a draft set from outside arrives
                    // whole, the caret at its end.
                    onTextChanged: {
                        const lineBreak = text.search(/[\r\n\u2028\u2029]/)
                        if (lineBreak >= 0) {
                            remove(lineBreak, lineBreak + 1)
                            insert(lineBreak, " ")
                        } else if (text !== strip.draft) {
                            strip.replies.setDraft(strip.index, text)
                        } else {
                            cursorPosition = length
                        }
                    }
                    onCursorRectangleChanged: answerScroll.follow()
                    onWidthChanged: answerScroll.follow()
                    Keys.onReturnPressed: strip.replies.submitTyped(strip.index)
                    Keys.onEnterPressed: strip.replies.submitTyped(strip.index)
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    color: strip.theme.text
                    placeholderTextColor: strip.theme.faint
                    font.pixelSize: strip.theme.textSize
                    padding: 4
                    leftPadding: 4
                    background: null
                }
            }
        }
        Button {
            objectName: "question-answer-submit-" + strip.questionID
            text: "Answer"
            enabled: answerField.text.trim().length > 0
            onClicked: strip.replies.submitTyped(strip.index)
        }
    }

    // The choices.
    Flow {
        id: choiceFlow
        visible: strip.choices.length > 0
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: strip.choices
            delegate: BubbleButton {
                required property var modelData
                required property int index
                objectName: modelData.id
                title: modelData.title
                source: modelData.source
                number: modelData.number
                prominent: modelData.prominent
                detail: modelData.detail
                maximumWidth: choiceFlow.width
                onClicked: strip.replies.pick(strip.index, index)
            }
        }
        BubbleButton {
            visible: strip.back
            objectName: "codex-menu-back"
            title: "Back"
            onClicked: strip.replies.answerText(strip.index, "Back")
        }
    }

    // Follow-ups: one row, each bubble keeping its one line at its full width. Where the strip
    // is narrower than its bubbles it shows only bubbles that stand whole, from the first one
    // shown, and an arrow at the edge past which more lie steps the row a bubble along; the
    // wheel and a sideways swipe step it as well. A bubble cut at the strip's (or a cell's) edge
    // read as another word ("commi").
    Item {
        id: followUps
        objectName: "follow-up-bar"
        visible: strip.quickReplies.length > 0
        Layout.fillWidth: true
        implicitHeight: followRow.implicitHeight
        readonly property real arrowWidth: 26
        // The bubbles' places along the row, from their widths (read here, so the places follow
        // them as they come, before the row itself is laid out), and the row's whole length.
        property int made: 0
        readonly property var places: {
            const out = []
            if (made < 0)
                return out
            let x = 0
            for (let i = 0; i < followRepeater.count; ++i) {
                const chip = followRepeater.itemAt(i)
                const w = chip ? chip.width : 0
                out.push({ x: x, right: x + w })
                x += w + followRow.spacing
            }
            return out
        }
        readonly property real total: places.length > 0 ? places[places.length - 1].right : 0
        readonly property bool overflows: total > width + 0.5
        // The first bubble shown, and the span of whole bubbles shown from it.
        property int first: 0
        readonly property var span: spanFrom(first)
        // Where the pixels of a swipe or a high-resolution wheel wait until they make a step.
        property real swiped: 0

        function spanFrom(from) {
            const count = places.length
            if (count === 0 || !overflows)
                return { start: 0, end: total, last: count - 1 }
            from = Math.max(0, Math.min(from, count - 1))
            const start = places[from].x
            const lead = from > 0 ? arrowWidth : 0
            let last = from
            for (let i = from + 1; i < count; ++i) {
                // The last bubble needs no arrow after it; any other leaves room for one.
                const room = width - lead - (i === count - 1 ? 0 : arrowWidth)
                if (places[i].right - start > room)
                    break
                last = i
            }
            return { start: start, end: places[last].right, last: last }
        }
        // Steps the row `by` bubbles, keeping to the bubbles there are.
        function step(by) {
            const count = places.length
            // The row never steps past the span that ends with the last bubble.
            let lastFirst = count - 1
            while (lastFirst > 0 && followUps.spanFrom(lastFirst - 1).last === count - 1)
                --lastFirst
            first = Math.max(0, Math.min(lastFirst, first + by))
        }
        onWidthChanged: step(0)
        onTotalChanged: step(0)
        Connections {
            target: strip
            function onQuickRepliesChanged() { followUps.first = 0 }
        }

        Flickable {
            objectName: "follow-up-row"
            x: followUps.first > 0 && followUps.overflows ? followUps.arrowWidth : 0
            width: Math.min(followUps.span.end - followUps.span.start, followUps.width - x)
            height: parent.height
            contentWidth: followUps.total
            contentX: followUps.span.start
            interactive: false
            clip: true
            Row {
                id: followRow
                spacing: 6
                Repeater {
                    id: followRepeater
                    model: strip.quickReplies
                    onItemAdded: followUps.made++
                    onItemRemoved: followUps.made++
                    delegate: BubbleButton {
                        required property string modelData
                        required property int index
                        objectName: "follow-up-" + index
                        title: modelData
                        singleLine: true
                        // A bubble wider than the strip alone is elided within it (once the
                        // strip has its width: before, each would be laid out at the least).
                        maximumWidth: followUps.width > 0
                                      ? Math.max(60, followUps.width - 2 * followUps.arrowWidth) : 10000
                        onClicked: strip.replies.answerText(strip.index, modelData)
                    }
                }
            }
        }
        Repeater {
            // The arrows at the ends past which more bubbles lie.
            model: [{ name: "follow-up-more-before", by: -1, glyph: "\u2039" },
                    { name: "follow-up-more-after", by: 1, glyph: "\u203a" }]
            delegate: Rectangle {
                id: arrow
                required property var modelData
                objectName: modelData.name
                visible: followUps.overflows && (modelData.by < 0 ? followUps.first > 0
                                                 : followUps.span.last < followUps.places.length - 1)
                x: modelData.by < 0 ? 0 : followUps.width - width
                width: followUps.arrowWidth - 4
                height: followUps.height
                radius: height / 2
                color: arrowArea.pressed ? Qt.rgba(0.5, 0.5, 0.5, 0.35) : Qt.rgba(0.5, 0.5, 0.5, 0.18)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.by < 0 ? "Earlier follow-ups" : "More follow-ups"
                Accessible.onPressAction: followUps.step(arrow.modelData.by)
                Text {
                    anchors.centerIn: parent
                    text: arrow.modelData.glyph
                    color: strip.theme.text
                    font.pixelSize: strip.theme.textSize + 2
                }
                MouseArea {
                    id: arrowArea
                    anchors.fill: parent
                    onClicked: followUps.step(arrow.modelData.by)
                }
            }
        }
        WheelHandler {
            enabled: followUps.overflows
            onWheel: function(event) {
                // A notch (120) or a swipe's worth of pixels is one bubble.
                const turned = event.pixelDelta.x !== 0 || event.pixelDelta.y !== 0
                    ? (event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.pixelDelta.y) * 2
                    : (event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y)
                followUps.swiped += turned
                while (Math.abs(followUps.swiped) >= 120) {
                    const by = followUps.swiped > 0 ? -1 : 1
                    followUps.swiped += by * 120
                    followUps.step(by)
                }
            }
        }
    }
}
