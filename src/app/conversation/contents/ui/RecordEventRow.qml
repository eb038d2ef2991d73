// One timeline event of the agent's record, in the layout its kind takes: an event line that
// opens its link or folds its details, a compaction marker across a rule, the user's command or
// shell command as a bubble at the trailing side, a command's output folded to six lines, the
// user's answer, a proposed plan, or the follow-up questions asked. What shows and what a click
// does come from the rows model (`content`, `asked`); folding goes through the conversation.
// A detail that is a message (a memory's, a scheduled run's, a compaction's), the user's answer
// and a plan are message bubbles: their links open through the pane, they have the message's
// menu, and their Markdown is drawn as a reply's is.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Conversation

Item {
    id: event
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    required property var content
    property var asked: ({})
    required property int rowNumber
    // When the event was recorded, in seconds since 1970; below 0 when not known.
    property real sentAt: -1
    // The row's keeper, told before the row folds open or shut.
    property var keeper: null
    readonly property real unit: theme.textSize / 13
    readonly property string layout: content.layout || "line"
    implicitHeight: loader.item ? (loader.item as Item).implicitHeight : 0

    function tone(name) {
        return name === "blocked" ? theme.blocked : name === "success" ? theme.success
             : name === "secondary" ? theme.secondary : theme.accent
    }
    function alpha(colour, opacity) {
        const c = Qt.lighter(colour, 1.0)
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    function fold() {
        if (keeper)
            keeper.keep()
        conversation.toggleFold(rowNumber)
    }

    Loader {
        id: loader
        width: parent.width
        sourceComponent: ({ line: eventLine, compaction: compaction, command: command,
                            output: output, answer: answer, plan: plan,
                            questions: questions })[event.layout] || eventLine
    }

    Component {
        id: eventLine
        Column {
            id: line
            // The row this layout shows: the loader's parent.
            readonly property RecordEventRow row: parent.parent as RecordEventRow
            objectName: "record-event-line"
            leftPadding: 12 * line.row.unit
            rightPadding: 12 * line.row.unit
            topPadding: 2
            bottomPadding: 2
            spacing: 6 * line.row.unit
            readonly property real room: width - leftPadding - rightPadding
            Item {
                objectName: "record-event-header"
                width: parent.room
                height: header.implicitHeight
                // The label (symbol and tag) with the title beside it, then the badge and the
                // accessory; where the room beside the label is narrower than the title's widest
                // word, the title goes under the label, the whole line wide: beside a label a
                // narrow title wrapped a few letters a line.
                Item {
                    id: header
                    width: parent.width
                    readonly property real spacing: 7 * line.row.unit
                    // What the line leaves the title beside the label once the other pieces have
                    // their room.
                    readonly property real room: width - symbol.width - tag.width
                                                 - (badgeCapsule.visible ? badgeCapsule.width + spacing : 0)
                                                 - (accessory.visible ? accessory.width + spacing : 0)
                                                 - 2 * spacing
                    readonly property real natural: Math.ceil(wholeTitle.box ? wholeTitle.box.implicitWidth
                                                                             : titleMetrics.advanceWidth)
                    readonly property bool below: room < Math.min(natural, Math.ceil(wordMetrics.advanceWidth))
                    readonly property real labelEnd: tag.width > 0 ? tag.x + tag.width + spacing : tag.x
                    readonly property real lineHeight: Math.max(symbol.height, tag.y + tag.height)
                    implicitHeight: below ? title.y + title.height
                                          : Math.max(lineHeight, title.height,
                                                     badgeCapsule.visible ? badgeCapsule.height : 0)
                    Text {
                        id: symbol
                        text: line.row.content.glyph
                        color: line.row.tone(line.row.content.tone)
                        font.pixelSize: line.row.theme.textSize - 1
                    }
                    Text {
                        id: tag
                        x: symbol.width + (symbol.width > 0 ? header.spacing : 0)
                        y: 2
                        text: line.row.content.tag
                        color: line.row.theme.secondary
                        font.pixelSize: line.row.theme.textSize - 4
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                    }
                    TextMetrics {
                        // The title's width on one line: a wrapping text's implicit width follows
                        // the width it is given, so it cannot size itself.
                        id: titleMetrics
                        font: title.font
                        text: title.shown
                    }
                    TextMetrics {
                        // The title's longest word, which a line beside the label must hold.
                        id: wordMetrics
                        font: title.font
                        text: title.shown.split(/\s+/).reduce((a, b) => b.length > a.length ? b : a, "")
                    }
                    Text {
                        id: title
                        objectName: "record-event-title"
                        x: header.below ? 0 : header.labelEnd
                        y: header.below ? header.lineHeight + 2 * line.row.unit : 0
                        width: Math.max(0, Math.min(header.natural, header.below ? header.width : header.room))
                        readonly property string shown: line.row.content.title
                        // An emoji of several code points is drawn whole by the box over it.
                        text: wholeTitle.active ? "" : shown
                        Accessible.name: shown
                        color: line.row.content.secondaryTitle ? line.row.theme.secondary : line.row.theme.text
                        height: wholeTitle.box ? wholeTitle.box.implicitHeight : implicitHeight
                        font.pixelSize: line.row.theme.textSize - 1
                        maximumLineCount: line.row.content.titleLines || 1
                        wrapMode: (line.row.content.titleLines || 1) > 1 ? Text.Wrap : Text.NoWrap
                        elide: Text.ElideRight
                        WholeEmojiOverlay {
                            id: wholeTitle
                            label: title
                            text: title.shown
                            boxName: "record-event-title-whole"
                        }
                    }
                    Rectangle {
                        id: badgeCapsule
                        x: header.below ? header.labelEnd : title.x + title.width + header.spacing
                        visible: (line.row.content.badge || "").length > 0
                        width: badge.implicitWidth + 12
                        height: badge.implicitHeight + 2
                        radius: height / 2
                        color: line.row.alpha(line.row.tone(line.row.content.tone), 0.12)
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: line.row.content.badge || ""
                            color: line.row.tone(line.row.content.tone)
                            font.pixelSize: line.row.theme.textSize - 3
                            font.weight: Font.Medium
                        }
                    }
                    Text {
                        id: accessory
                        x: badgeCapsule.visible ? badgeCapsule.x + badgeCapsule.width + header.spacing
                           : header.below ? header.labelEnd : title.x + title.width + header.spacing
                        visible: text.length > 0
                        y: 2
                        text: line.row.content.accessory || ""
                        rotation: line.row.content.turns && line.row.content.open ? 90 : 0
                        color: line.row.theme.secondary
                        font.pixelSize: line.row.theme.textSize - 4
                        Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                    }
                }
                // The whole line is one button: it opens the event's link or folds its details.
                PlainButton {
                    id: headerButton
                    objectName: "record-event-header-button"
                    anchors.fill: parent
                    theme: line.row.theme
                    pressable: line.row.content.click !== "nothing"
                    onPress: {
                        if (line.row.content.click === "open")
                            line.row.conversation.openLink(line.row.content.url)
                        else if (line.row.content.click === "fold")
                            line.row.fold()
                    }
                    ToolTip.visible: hovered && (line.row.content.tooltip || "").length > 0
                    ToolTip.delay: 800
                    ToolTip.text: line.row.content.tooltip || ""
                    Accessible.name: line.row.content.label
                    Accessible.description: line.row.content.hint
                }
            }
            readonly property bool detailShown: line.row.content.open && (line.row.content.detail || "").length > 0
            readonly property bool detailIsMessage: (line.row.content.detailHtml || "").length > 0
            // A detail that is no message (a hook's output, a tool's arguments) is shown as the
            // plain text it is.
            TextEdit {
                objectName: "record-event-detail"
                visible: line.detailShown && !line.detailIsMessage
                width: parent.room
                leftPadding: 28 * line.row.unit
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: visible ? line.row.content.detail : ""
                color: line.row.theme.secondary
                selectionColor: line.row.theme.accent
                font.pixelSize: line.row.theme.textSize - 2
            }
            // The message, made only while the detail shows: most event lines have none open.
            Item {
                visible: line.detailShown && line.detailIsMessage
                width: line.room
                height: visible && detailMessage.item ? (detailMessage.item as Item).implicitHeight : 0
                Loader {
                    id: detailMessage
                    x: 28 * line.row.unit
                    width: parent.width - x
                    active: parent.visible
                    onActiveChanged: if (active) made()
                    Component.onCompleted: if (active) made()
                    function made() {
                        setSource("qrc:/Tolvan/Conversation/MessageBubble.qml", {
                            objectName: "record-event-detail-message",
                            theme: line.row.theme,
                            conversation: line.row.conversation,
                            keeper: line.row.keeper,
                            yours: false,
                            rowNumber: -1,
                            sentAt: -1
                        })
                    }
                }
                Binding { target: detailMessage.item; property: "width"; value: detailMessage.width; when: detailMessage.item !== null }
                Binding { target: detailMessage.item; property: "html"; value: line.row.content.detailHtml || ""; when: detailMessage.item !== null }
                Binding { target: detailMessage.item; property: "plainText"; value: line.row.content.detail || ""; when: detailMessage.item !== null }
                Binding { target: detailMessage.item; property: "theme"; value: line.row.theme; when: detailMessage.item !== null }
            }
        }
    }

    Component {
        id: compaction
        Column {
            id: compactionFace
            // The row this layout shows: the loader's parent.
            readonly property RecordEventRow row: parent.parent as RecordEventRow
            objectName: "record-event-compaction"
            topPadding: 4 * compactionFace.row.unit
            bottomPadding: 4 * compactionFace.row.unit
            spacing: 6 * compactionFace.row.unit
            Item {
                width: parent.width
                height: marker.implicitHeight
                RowLayout {
                    id: marker
                    width: parent.width
                    spacing: 8 * compactionFace.row.unit
                    Rectangle { Layout.fillWidth: true; height: 1; color: compactionFace.row.theme.secondary; opacity: 0.3 }
                    Text { text: compactionFace.row.content.glyph; color: compactionFace.row.theme.secondary; font.pixelSize: compactionFace.row.theme.textSize - 3 }
                    Text { text: compactionFace.row.content.text; color: compactionFace.row.theme.secondary; font.pixelSize: compactionFace.row.theme.textSize - 3 }
                    Text {
                        visible: text.length > 0
                        text: compactionFace.row.content.accessory || ""
                        rotation: compactionFace.row.content.open ? 90 : 0
                        color: compactionFace.row.theme.secondary
                        font.pixelSize: compactionFace.row.theme.textSize - 4
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: compactionFace.row.theme.secondary; opacity: 0.3 }
                }
                PlainButton {
                    objectName: "record-event-compaction-button"
                    anchors.fill: parent
                    theme: compactionFace.row.theme
                    pressable: (compactionFace.row.content.detail || "").length > 0
                    onPress: compactionFace.row.fold()
                    Accessible.name: compactionFace.row.content.label
                }
            }
            ContentSurface {
                visible: compactionFace.row.content.open && (compactionFace.row.content.detail || "").length > 0
                width: parent.width
                height: visible ? implicitHeight : 0
                theme: compactionFace.row.theme
                // (The surface is the message's: the bubble draws no second one.)
                MessageBubble {
                    objectName: "record-event-compaction-message"
                    width: parent.width
                    fill: false
                    theme: compactionFace.row.theme
                    conversation: compactionFace.row.conversation
                    keeper: compactionFace.row.keeper
                    html: compactionFace.row.content.detailHtml || ""
                    plainText: compactionFace.row.content.detail || ""
                    yours: false
                    rowNumber: -1
                    sentAt: -1
                }
            }
        }
    }

    Component {
        id: command
        Item {
            id: commandFace
            // The row this layout shows: the loader's parent.
            readonly property RecordEventRow row: parent.parent as RecordEventRow
            implicitHeight: commandBubble.implicitHeight
            ContentSurface {
                id: commandBubble
                objectName: "record-event-command"
                x: parent.width - width
                width: Math.min(commandText.implicitWidth + 2 * hPad, parent.width - 60)
                theme: commandFace.row.theme
                // The row outlives its conversation for a moment while a cell is taken down.
                tint: commandFace.row.conversation ? commandFace.row.conversation.userBubble : "transparent"
                hPad: 14 * commandFace.row.unit
                vPad: 10 * commandFace.row.unit
                Accessible.name: commandFace.row.content.label
                // A command as typed, not Markdown: its words escaped, only the prompt sign and
                // the name marked.
                TextEdit {
                    id: commandText
                    width: commandBubble.innerWidth
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    font.family: commandFace.row.theme.monoFont || "monospace"
                    font.pixelSize: commandFace.row.theme.textSize
                    color: commandFace.row.theme.text
                    text: (commandFace.row.content.shell ? "<span style='color:" + commandFace.row.theme.secondary + "'>$</span>&nbsp;" : "")
                          + "<b>" + commandFace.row.escaped(commandFace.row.content.title) + "</b>"
                          + ((commandFace.row.content.detail || "").length > 0 ? "&nbsp;" + commandFace.row.escaped(commandFace.row.content.detail) : "")
                }
            }
        }
    }

    Component {
        id: output
        ContentSurface {
            id: outputFace
            // The row this layout shows: the loader's parent.
            readonly property RecordEventRow row: parent.parent as RecordEventRow
            objectName: "record-event-output"
            theme: outputFace.row.theme
            tint: outputFace.row.content.isError ? outputFace.row.alpha(outputFace.row.theme.blocked, 0.08) : "transparent"
            Accessible.name: outputFace.row.content.label
            Column {
                width: parent.width
                spacing: 4 * outputFace.row.unit
                TextEdit {
                    objectName: "record-event-output-text"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: outputFace.row.content.shown
                    font.family: outputFace.row.theme.monoFont || "monospace"
                    font.pixelSize: outputFace.row.theme.textSize - 1
                    color: outputFace.row.content.isError ? outputFace.row.theme.blocked : outputFace.row.theme.text
                    opacity: outputFace.row.content.isError ? 1 : 0.85
                    selectionColor: outputFace.row.theme.accent
                }
                Text {
                    objectName: "record-event-output-button"
                    visible: (outputFace.row.content.button || "").length > 0
                    text: outputFace.row.content.button || ""
                    color: outputFace.row.theme.secondary
                    font.pixelSize: outputFace.row.theme.textSize - 3
                    PlainButton {
                        objectName: "record-event-output-fold"
                        anchors.fill: parent
                        anchors.margins: -2
                        theme: outputFace.row.theme
                        onPress: outputFace.row.fold()
                        Accessible.name: parent.text
                    }
                }
            }
        }
    }

    Component {
        id: answer
        Item {
            id: answerFace
            // The row this layout shows: the loader's parent.
            readonly property RecordEventRow row: parent.parent as RecordEventRow
            implicitHeight: answerBubble.implicitHeight
            ContentSurface {
                id: answerBubble
                objectName: "record-event-answer"
                x: parent.width - width
                // As wide as the answer's widest line (and the margin of its document) or the
                // question's one line, whichever is wider, up to the row's room: a short answer
                // to a long question would otherwise wrap the question a few letters a line.
                readonly property real quoteLine: quoteGlyph.implicitWidth + answerHeader.spacing + Math.ceil(quote.oneLine)
                // (In whole points: a cell whose width is moving gives a fractional room, at which
                // the quote's wrapped and elided lines were laid out once more while the bubble
                // read their height, a binding loop.)
                width: Math.min(Math.ceil(Math.max(quoteLine, Math.ceil(answerText.naturalWidth) + 4) + 2 * hPad),
                                Math.floor(parent.width - 60))
                theme: answerFace.row.theme
                // The row outlives its conversation for a moment while a cell is taken down.
                tint: answerFace.row.conversation ? answerFace.row.conversation.userBubble : "transparent"
                Column {
                    width: answerBubble.innerWidth
                    spacing: 6 * answerFace.row.unit
                    Row {
                        id: answerHeader
                        spacing: 6 * answerFace.row.unit
                        Text { id: quoteGlyph; text: answerFace.row.content.glyph; color: answerFace.row.theme.secondary; font.pixelSize: answerFace.row.theme.textSize - 3 }
                        TextMetrics {
                            // The question on one line: a wrapping text's implicit width follows
                            // the width it is given.
                            id: quoteMetrics
                            font: quote.font
                            text: quote.shown
                        }
                        Text {
                            id: quote
                            objectName: "record-event-answer-quote"
                            width: Math.floor(Math.max(0, Math.min(Math.ceil(quote.oneLine), answerBubble.innerWidth - quoteGlyph.implicitWidth - answerHeader.spacing)))
                            readonly property string shown: answerFace.row.content.title
                            // As the event's title: the box over it draws an emoji of several
                            // code points whole.
                            text: wholeQuote.active ? "" : shown
                            Accessible.name: shown
                            // Its one line as drawn: the emoji's own font is wider.
                            readonly property real oneLine: wholeQuote.box ? wholeQuote.box.implicitWidth : quoteMetrics.advanceWidth
                            color: answerFace.row.theme.secondary
                            height: wholeQuote.box ? wholeQuote.box.implicitHeight : implicitHeight
                            font.pixelSize: answerFace.row.theme.textSize - 2
                            maximumLineCount: 3
                            // Between words; a word wider than the whole line is broken where
                            // it must be.
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            WholeEmojiOverlay {
                                id: wholeQuote
                                label: quote
                                text: quote.shown
                                boxName: "record-event-answer-quote-whole"
                            }
                        }
                    }
                    MessageBubble {
                        id: answerText
                        objectName: "record-event-answer-message"
                        width: answerBubble.innerWidth
                        fill: false
                        theme: answerFace.row.theme
                        conversation: answerFace.row.conversation
                        keeper: answerFace.row.keeper
                        html: answerFace.row.content.html || ""
                        plainText: answerFace.row.content.answer || ""
                        yours: true
                        rowNumber: -1
                        sentAt: answerFace.row.sentAt
                    }
                }
            }
        }
    }

    Component {
        id: plan
        ContentSurface {
            id: planFace
            // The row this layout shows: the loader's parent.
            readonly property RecordEventRow row: parent.parent as RecordEventRow
            objectName: "proposed-plan"
            theme: planFace.row.theme
            Column {
                width: parent.width
                spacing: 8 * planFace.row.unit
                Row {
                    spacing: 6 * planFace.row.unit
                    Text { text: planFace.row.content.glyph; color: planFace.row.theme.secondary; font.pixelSize: planFace.row.theme.textSize - 3; font.weight: Font.DemiBold }
                    Text { text: planFace.row.content.title; color: planFace.row.theme.secondary; font.pixelSize: planFace.row.theme.textSize - 3; font.weight: Font.DemiBold }
                }
                MessageBubble {
                    objectName: "proposed-plan-message"
                    width: parent.width
                    fill: false
                    theme: planFace.row.theme
                    conversation: planFace.row.conversation
                    keeper: planFace.row.keeper
                    html: planFace.row.content.html || ""
                    plainText: planFace.row.content.detail || ""
                    yours: false
                    rowNumber: -1
                    sentAt: planFace.row.sentAt
                }
            }
        }
    }

    Component {
        id: questions
        RecordQuestions {}
    }
}
