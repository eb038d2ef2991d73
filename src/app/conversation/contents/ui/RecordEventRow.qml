// One timeline event of the agent's record, in the layout its kind takes: an event line that
// opens its link or folds its details, a compaction marker across a rule, the user's command or
// shell command as a bubble at the trailing side, a command's output folded to six lines, the
// user's answer, a proposed plan, or the follow-up questions asked. What shows and what a click
// does come from the rows model (`content`, `asked`); folding goes through the conversation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: event
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    required property var content
    property var asked: ({})
    required property int rowNumber
    // The row's keeper, told before the row folds open or shut.
    property var keeper: null
    readonly property real unit: theme.textSize / 13
    readonly property string layout: content.layout || "line"
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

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
            objectName: "record-event-line"
            leftPadding: 12 * event.unit
            rightPadding: 12 * event.unit
            topPadding: 2
            bottomPadding: 2
            spacing: 6 * event.unit
            readonly property real room: width - leftPadding - rightPadding
            Item {
                objectName: "record-event-header"
                width: parent.room
                height: header.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: event.content.label
                Accessible.description: event.content.hint
                Row {
                    id: header
                    width: parent.width
                    spacing: 7 * event.unit
                    Text {
                        id: symbol
                        text: event.content.glyph
                        color: event.tone(event.content.tone)
                        font.pixelSize: event.theme.textSize - 1
                    }
                    Text {
                        id: tag
                        y: 2
                        text: event.content.tag
                        color: event.theme.secondary
                        font.pixelSize: event.theme.textSize - 4
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                    }
                    Text {
                        objectName: "record-event-title"
                        // What the line leaves once the other pieces have their room.
                        width: Math.max(0, Math.min(implicitWidth, header.width - symbol.width - tag.width
                                                    - (badgeCapsule.visible ? badgeCapsule.width + header.spacing : 0)
                                                    - (accessory.visible ? accessory.width + header.spacing : 0)
                                                    - 2 * header.spacing))
                        text: event.content.title
                        color: event.content.secondaryTitle ? event.theme.secondary : event.theme.text
                        font.pixelSize: event.theme.textSize - 1
                        maximumLineCount: event.content.titleLines || 1
                        wrapMode: (event.content.titleLines || 1) > 1 ? Text.Wrap : Text.NoWrap
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        id: badgeCapsule
                        visible: (event.content.badge || "").length > 0
                        width: badge.implicitWidth + 12
                        height: badge.implicitHeight + 2
                        radius: height / 2
                        color: event.alpha(event.tone(event.content.tone), 0.12)
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: event.content.badge || ""
                            color: event.tone(event.content.tone)
                            font.pixelSize: event.theme.textSize - 3
                            font.weight: Font.Medium
                        }
                    }
                    Text {
                        id: accessory
                        visible: text.length > 0
                        y: 2
                        text: event.content.accessory || ""
                        rotation: event.content.turns && event.content.open ? 90 : 0
                        color: event.theme.secondary
                        font.pixelSize: event.theme.textSize - 4
                        Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                    }
                }
                MouseArea {
                    id: headerArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: event.content.click === "nothing" ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: {
                        if (event.content.click === "open")
                            event.conversation.openLink(event.content.url)
                        else if (event.content.click === "fold")
                            event.fold()
                    }
                }
                ToolTip.visible: headerArea.containsMouse
                ToolTip.delay: 800
                ToolTip.text: event.content.tooltip || ""
            }
            TextEdit {
                objectName: "record-event-detail"
                visible: event.content.open && (event.content.detail || "").length > 0
                width: parent.room
                leftPadding: 28 * event.unit
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: (event.content.detailHtml || "").length > 0 ? TextEdit.RichText : TextEdit.PlainText
                text: (event.content.detailHtml || "").length > 0 ? event.content.detailHtml : (event.content.detail || "")
                color: (event.content.detailHtml || "").length > 0 ? event.theme.text : event.theme.secondary
                selectionColor: event.theme.accent
                font.pixelSize: (event.content.detailHtml || "").length > 0 ? event.theme.textSize : event.theme.textSize - 2
            }
        }
    }

    Component {
        id: compaction
        Column {
            objectName: "record-event-compaction"
            topPadding: 4 * event.unit
            bottomPadding: 4 * event.unit
            spacing: 6 * event.unit
            Item {
                width: parent.width
                height: marker.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: event.content.label
                RowLayout {
                    id: marker
                    width: parent.width
                    spacing: 8 * event.unit
                    Rectangle { Layout.fillWidth: true; height: 1; color: event.theme.secondary; opacity: 0.3 }
                    Text { text: event.content.glyph; color: event.theme.secondary; font.pixelSize: event.theme.textSize - 3 }
                    Text { text: event.content.text; color: event.theme.secondary; font.pixelSize: event.theme.textSize - 3 }
                    Text {
                        visible: text.length > 0
                        text: event.content.accessory || ""
                        rotation: event.content.open ? 90 : 0
                        color: event.theme.secondary
                        font.pixelSize: event.theme.textSize - 4
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: event.theme.secondary; opacity: 0.3 }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: (event.content.detail || "").length > 0
                    cursorShape: Qt.PointingHandCursor
                    onClicked: event.fold()
                }
            }
            ContentSurface {
                visible: event.content.open && (event.content.detail || "").length > 0
                width: parent.width
                height: visible ? implicitHeight : 0
                theme: event.theme
                TextEdit {
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    text: event.content.detailHtml || ""
                    color: event.theme.text
                    font.pixelSize: event.theme.textSize
                }
            }
        }
    }

    Component {
        id: command
        Item {
            implicitHeight: commandBubble.implicitHeight
            ContentSurface {
                id: commandBubble
                objectName: "record-event-command"
                x: parent.width - width
                width: Math.min(commandText.implicitWidth + 2 * hPad, parent.width - 60)
                theme: event.theme
                tint: event.conversation.userBubble
                hPad: 14 * event.unit
                vPad: 10 * event.unit
                Accessible.name: event.content.label
                TextEdit {
                    id: commandText
                    width: commandBubble.innerWidth
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    font.family: "monospace"
                    font.pixelSize: event.theme.textSize
                    color: event.theme.text
                    text: (event.content.shell ? "<span style='color:" + event.theme.secondary + "'>$</span>&nbsp;" : "")
                          + "<b>" + event.escaped(event.content.title) + "</b>"
                          + ((event.content.detail || "").length > 0 ? "&nbsp;" + event.escaped(event.content.detail) : "")
                }
            }
        }
    }

    Component {
        id: output
        ContentSurface {
            objectName: "record-event-output"
            theme: event.theme
            tint: event.content.isError ? event.alpha(event.theme.blocked, 0.08) : "transparent"
            Accessible.name: event.content.label
            Column {
                width: parent.width
                spacing: 4 * event.unit
                TextEdit {
                    objectName: "record-event-output-text"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: event.content.shown
                    font.family: "monospace"
                    font.pixelSize: event.theme.textSize - 1
                    color: event.content.isError ? event.theme.blocked : event.theme.text
                    opacity: event.content.isError ? 1 : 0.85
                    selectionColor: event.theme.accent
                }
                Text {
                    objectName: "record-event-output-button"
                    visible: (event.content.button || "").length > 0
                    text: event.content.button || ""
                    color: event.theme.secondary
                    font.pixelSize: event.theme.textSize - 3
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: event.fold()
                    }
                }
            }
        }
    }

    Component {
        id: answer
        Item {
            implicitHeight: answerBubble.implicitHeight
            ContentSurface {
                id: answerBubble
                objectName: "record-event-answer"
                x: parent.width - width
                width: Math.min(Math.max(answerHeader.implicitWidth, answerText.implicitWidth) + 2 * hPad, parent.width - 60)
                theme: event.theme
                tint: event.conversation.userBubble
                Column {
                    width: answerBubble.innerWidth
                    spacing: 6 * event.unit
                    Row {
                        id: answerHeader
                        spacing: 6 * event.unit
                        Text { text: event.content.glyph; color: event.theme.secondary; font.pixelSize: event.theme.textSize - 3 }
                        Text {
                            width: Math.min(implicitWidth, answerBubble.innerWidth - 20)
                            text: event.content.title
                            color: event.theme.secondary
                            font.pixelSize: event.theme.textSize - 2
                            maximumLineCount: 3
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                        }
                    }
                    TextEdit {
                        id: answerText
                        width: answerBubble.innerWidth
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.RichText
                        text: event.content.html || ""
                        color: event.theme.text
                        font.pixelSize: event.theme.textSize
                    }
                }
            }
        }
    }

    Component {
        id: plan
        ContentSurface {
            objectName: "proposed-plan"
            theme: event.theme
            Column {
                width: parent.width
                spacing: 8 * event.unit
                Row {
                    spacing: 6 * event.unit
                    Text { text: event.content.glyph; color: event.theme.secondary; font.pixelSize: event.theme.textSize - 3; font.weight: Font.DemiBold }
                    Text { text: event.content.title; color: event.theme.secondary; font.pixelSize: event.theme.textSize - 3; font.weight: Font.DemiBold }
                }
                TextEdit {
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    text: event.content.html || ""
                    color: event.theme.text
                    font.pixelSize: event.theme.textSize
                }
            }
        }
    }

    Component {
        id: questions
        Column {
            objectName: "record-event-questions"
            leftPadding: 12 * event.unit
            rightPadding: 12 * event.unit
            topPadding: 8 * event.unit
            bottomPadding: 8 * event.unit
            spacing: 8 * event.unit
            readonly property real room: width - leftPadding - rightPadding
            Row {
                spacing: 6 * event.unit
                Text { text: event.content.glyph; color: event.theme.secondary; font.pixelSize: event.theme.textSize - 3; font.weight: Font.DemiBold }
                Text {
                    objectName: "question-history-summary"
                    text: event.asked.summary || ""
                    color: event.theme.secondary
                    font.pixelSize: event.theme.textSize - 3
                    font.weight: Font.DemiBold
                }
            }
            Repeater {
                model: event.asked.questions || []
                delegate: Column {
                    required property var modelData
                    objectName: modelData.identifier
                    width: parent.room
                    spacing: 4 * event.unit
                    TextEdit {
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: modelData.text
                        color: event.theme.text
                        font.pixelSize: event.theme.textSize - 1
                    }
                    Repeater {
                        model: modelData.options
                        delegate: Text {
                            required property string modelData
                            text: modelData
                            color: event.theme.secondary
                            font.pixelSize: event.theme.textSize - 2
                        }
                    }
                }
            }
        }
    }
}
