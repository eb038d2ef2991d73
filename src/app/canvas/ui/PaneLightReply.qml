pragma ComponentBehavior: Bound
// A cell's reply area while its pane is not focused: the composer's box with the line its editor
// would show (the draft's first line, else the placeholder) and the send button's face, a handful
// of plain items where the full reply area has hundreds. While the pane's agent waits for the
// user, what it asks stands above the box on one line with its choices as plain buttons, each
// answering once through the canvas. A click elsewhere, the keyboard arriving by Tab, or a key
// typed into it opens the full one; the typed text goes to the pane's draft through the canvas,
// so a key typed before the full area takes the keyboard is kept.
// Layout and bindings only.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

Item {
    id: light
    objectName: "light-reply"
    property var theme
    property string text: ""
    property bool placeholder: true
    property bool more: false
    property bool canSend: false
    // What the waiting agent asks (empty while nothing waits), its choices, and whether an
    // answer of it is in flight.
    property string question: ""
    property var choices: []
    property bool answering: false
    // What the line shows is only a plan's title: the line is a button that asks for the plan
    // whole (`showWhole`), the cell being too short for it.
    property bool opensWhole: false
    // Asked whether the send face stands beside the line (width, text size, the face's width);
    // without it, it does.
    property var fits: null
    readonly property bool beside: fits === null || fits(width, theme.textSize, send.width)
    // The height the host offers, and what it asks which parts show in it and where the
    // choices stand (PaneLightLayout: the available height, the question's, the choices with
    // their labels' text size, the row's width, the box's height and the gap); without it, all
    // show, a chip a line.
    property real available: 100000
    property var arrange: null
    // Whether the composer's box shows: without it (a full composer stands below, as in a short
    // focused cell) only what the agent asks and its choices do.
    property bool boxShown: true
    readonly property real boxHeight: beside ? send.height + 20 : line.implicitHeight + send.height + 26
    readonly property real chipTextSize: theme.textSize - 2
    readonly property var parts: arrange === null
        ? ({ question: true, choices: true, box: true, chips: [], chipHeight: chipTextSize + 10,
             choicesHeight: Math.max(0, choices.length * (chipTextSize + 14) - 4) })
        : arrange(available, question.length > 0 ? questionLine.implicitHeight : 0,
                  choices, chipTextSize, width - 4, boxShown ? boxHeight : 0, 6)
    // Without the box (standing in for a short cell's strips), its height at its tallest: the
    // question's line and the choices in every line they need at this width, each part 6 below
    // the one above; and the choices alone. The full area's composer gives way to the compact
    // form for them (ReplyAreaModel.fit).
    readonly property real wholeChoicesHeight: boxShown || choices.length === 0 ? 0
        : arrange === null ? parts.choicesHeight
        : arrange(100000, 0, choices, chipTextSize, width - 4, 0, 6).choicesHeight
    readonly property real wholeHeight: boxShown ? 0
        : (question.length > 0 ? questionLine.implicitHeight + (wholeChoicesHeight > 0 ? 6 : 0) : 0)
          + wholeChoicesHeight
    // The user reached for the area (click, Tab or a key): its full form is wanted.
    signal opened()
    // A key's text, for the pane's draft; returns nothing, the canvas decides what it keeps.
    signal typed(string text)
    // A choice of what the agent asks was clicked (its index in `choices`).
    signal chose(int index)
    // The plan's title was clicked or pressed (see `opensWhole`).
    signal showWhole()

    activeFocusOnTab: true
    implicitHeight: (asks.visible ? asks.height + (box.visible ? 6 : 0) : 0) + (box.visible ? box.height : 0)

    onActiveFocusChanged: if (activeFocus) light.opened()
    Keys.onPressed: function(event) {
        if (event.text.length > 0 && !(event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
            light.typed(event.text)
            event.accepted = true
        }
    }

    // What the agent asks: a click on the line opens the full strip, a plan's title shows the
    // plan whole; a choice answers.
    Item {
        id: asks
        objectName: "light-reply-question"
        visible: (light.question.length > 0 && light.parts.question)
                 || (light.choices.length > 0 && light.parts.choices)
        width: light.width
        height: visible ? (questionLine.visible ? questionLine.height : 0)
                          + (questionLine.visible && choiceRow.visible ? 6 : 0)
                          + (choiceRow.visible ? choiceRow.height : 0) : 0
        MouseArea {
            anchors.fill: parent
            onClicked: light.opened()
        }
        Text {
            id: questionLine
            objectName: "light-reply-question-text"
            x: 4
            width: parent.width - 8
            visible: light.question.length > 0 && light.parts.question
            text: EmojiText.label(light.question, font, width, elide)
            textFormat: EmojiText.styled(text, light.question) ? Text.StyledText : Text.PlainText
            // Read out as written, not as the markup that draws it.
            Accessible.name: light.question
            color: light.theme.text
            font.pixelSize: light.theme.textSize
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            // Cut short in a small cell, the question is read whole where the pointer rests on
            // it; a plan's title says the click shows the plan.
            HoverHandler { id: questionHover }
            ToolTip.visible: light.opensWhole ? titleArea.containsMouse || activeFocus
                                              : questionHover.hovered && questionLine.truncated
            ToolTip.delay: 300
            ToolTip.text: light.opensWhole ? "Show the plan" : light.question
            // A plan's title is a button, for the keyboard and a screen reader too.
            activeFocusOnTab: light.opensWhole
            Accessible.role: light.opensWhole ? Accessible.Button : Accessible.StaticText
            Accessible.description: light.opensWhole ? "Show the plan" : ""
            Accessible.onPressAction: if (light.opensWhole) light.showWhole()
            Keys.onPressed: function(event) {
                if (light.opensWhole && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                         || event.key === Qt.Key_Space)) {
                    light.showWhole()
                    event.accepted = true
                }
            }
            // The keyboard's ring while it is on the button.
            FocusRing {
                theme: light.theme
                visible: questionLine.activeFocus
            }
            // Above the line's own area: a click on the title shows the plan rather than
            // opening the full strip.
            MouseArea {
                id: titleArea
                anchors.fill: parent
                enabled: light.opensWhole
                visible: enabled
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: light.showWhole()
            }
        }
        // The choices in as many lines as the cell gives them, each chip its natural width;
        // a label is elided only where it is wider than its own chip.
        Item {
            id: choiceRow
            x: 2
            y: questionLine.visible ? questionLine.height + 6 : 0
            width: parent.width - 4
            height: light.parts.choicesHeight
            visible: light.choices.length > 0 && light.parts.choices
            Repeater {
                model: light.choices
                delegate: Rectangle {
                    id: choice
                    required property int index
                    required property string modelData
                    readonly property var place: light.parts.chips[index]
                                                 || ({ x: 0, y: index * (light.parts.chipHeight + 4),
                                                       width: choiceLabel.implicitWidth + 14 })
                    objectName: "light-reply-choice"
                    x: place.x
                    y: place.y
                    width: place.width
                    height: light.parts.chipHeight
                    radius: height / 2
                    color: choiceArea.pressed ? Qt.rgba(0.5, 0.5, 0.5, 0.35) : Qt.rgba(0.5, 0.5, 0.5, 0.18)
                    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
                    opacity: light.answering ? 0.5 : 1
                    Text {
                        id: choiceLabel
                        objectName: "light-reply-choice-label"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, choice.width - 14)
                        text: choice.modelData
                        color: light.theme.text
                        font.pixelSize: light.chipTextSize
                        elide: Text.ElideRight
                    }
                    MouseArea {
                        id: choiceArea
                        anchors.fill: parent
                        // While its answer is in flight a click is taken and does nothing,
                        // rather than reaching the area below and opening the full strip.
                        onClicked: if (!light.answering) light.chose(choice.index)
                    }
                }
            }
        }
    }

    Rectangle {
        id: box
        objectName: "light-reply-box"
        y: asks.visible ? asks.height + 6 : 0
        width: light.width
        height: light.boxHeight
        visible: light.parts.box && light.boxShown
        radius: 12
        color: light.theme.matrix ? Qt.rgba(0.5, 0.5, 0.5, 0.07) : Qt.rgba(0.5, 0.5, 0.5, 0.12)
        border.color: light.activeFocus ? Qt.rgba(0.5, 0.5, 0.5, 0.45) : Qt.rgba(0.5, 0.5, 0.5, 0.2)

        Text {
            id: line
            objectName: "light-reply-text"
            x: 14
            y: light.beside ? (box.height - height) / 2 : 10
            width: (light.beside ? send.x - 10 : box.width - 14) - x
            text: light.text + (light.more ? " …" : "")
            color: light.placeholder ? light.theme.faint : light.theme.text
            font.pixelSize: light.theme.textSize
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        // The send button's face: the same words and shape, dimmed while there is nothing to send.
        Rectangle {
            id: send
            objectName: "light-reply-send"
            x: box.width - 14 - width
            y: light.beside ? (box.height - height) / 2 : line.y + line.height + 6
            width: sendLabel.implicitWidth + 24
            height: sendLabel.implicitHeight + 12
            radius: 4
            color: Qt.rgba(0.5, 0.5, 0.5, light.canSend ? 0.3 : 0.15)
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
            Text {
                id: sendLabel
                anchors.centerIn: parent
                text: "Send"
                color: light.theme.text
                opacity: light.canSend ? 1 : 0.45
                font.pixelSize: light.theme.textSize
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: light.opened()
        }
    }
}
