// The review feedback composer: the recipient and the session the feedback is pinned to, each
// comment with its context and quoted lines and an editor for its words, the delivery's state and
// the main button (send, or ask the machine for the receipt of feedback handed over before).
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Review

Popup {
    id: composer
    required property ReviewViewModel review
    objectName: "review-feedback"
    property var theme: AppWindow.theme
    readonly property int ts: theme.textSize
    // The theme's monospaced font; where it is not installed, the system's monospaced one (a
    // missing family would fall back to a proportional font).
    readonly property string codeFont: theme.monoFont && Qt.fontFamilies().indexOf(theme.monoFont) >= 0 ? theme.monoFont : "monospace"
    readonly property font quoteFont: Qt.font({ family: codeFont, pixelSize: ts - 2 })
    readonly property color quoteFill: Qt.alpha(theme.text, 0.06)
    signal finished()
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 18
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 64 : 640, 720)
    height: Math.min(parent ? parent.height - 64 : 560, 640)
    visible: composer.review.draftOpen
    onClosed: { if (composer.review.draftOpen) composer.review.cancelDraft(); composer.finished() }
    background: Rectangle { radius: 12; color: composer.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }

    // A box of the sheet's: its words on a faint ground of the text's colour (or another).
    component Boxed: Rectangle {
        id: box
        property alias text: boxText.text
        property color textColour: composer.theme.secondary
        property color ground: composer.theme.text
        property real strength: 0.06
        default property alias extra: boxColumn.data
        Layout.fillWidth: true
        implicitHeight: boxColumn.implicitHeight + 20
        radius: 8
        color: Qt.alpha(box.ground, box.strength)
        ColumnLayout {
            id: boxColumn
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            Text {
                id: boxText
                objectName: box.objectName.length > 0 ? box.objectName + "-text" : ""
                visible: text.length > 0
                color: box.textColour
                font.pixelSize: composer.ts - 2
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: composer.ts * 12 / 13
        // The sheet's title, as a window's title stands over its content.
        Text {
            objectName: "review-feedback-title"
            text: "Feedback preview"
            color: composer.theme.text
            font.pixelSize: composer.ts + 1
            font.weight: Font.DemiBold
            Layout.alignment: Qt.AlignLeft
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text { objectName: "review-feedback-recipient"; text: composer.review.recipient; color: composer.theme.text; font.pixelSize: composer.ts + 2; font.weight: Font.DemiBold; Layout.fillWidth: true; elide: Text.ElideRight }
            Text { objectName: "review-feedback-recipient-line"; text: composer.review.recipientLine; color: composer.theme.secondary; font.pixelSize: composer.ts - 2; Layout.fillWidth: true; elide: Text.ElideRight }
            TextEdit {
                objectName: "review-feedback-pin"
                text: composer.review.pinLine
                readOnly: true
                selectByMouse: true
                color: composer.theme.secondary
                font.pixelSize: composer.ts - 3
                Layout.fillWidth: true
            }
        }
        Text {
            objectName: "review-feedback-empty"
            visible: list.count === 0
            text: "No comments yet."
            color: composer.theme.secondary
            font.pixelSize: composer.ts - 2
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: composer.ts * 10 / 13
            model: composer.review.comments
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: card
                required property int index
                required property string commentID
                required property string context
                required property string quote
                required property string text
                objectName: "review-feedback-card-" + card.commentID
                width: list.width - 12
                implicitHeight: cardColumn.implicitHeight + 20
                height: implicitHeight
                radius: 8
                color: Qt.alpha(composer.theme.text, 0.04)
              ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: composer.ts * 8 / 13
                // The context the agent receives with the comment.
                Text { objectName: "review-feedback-context-" + card.commentID; text: card.context; textFormat: Text.PlainText; color: composer.theme.secondary; font.pixelSize: composer.ts - 2; wrapMode: Text.WrapAtWordBoundaryOrAnywhere; Layout.fillWidth: true }
                // The quoted lines as the agent gets them: every line whole and unwrapped, in the
                // theme's code font; a long line scrolls sideways, the card grows with the lines.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: quoteFlick.contentHeight + (quoteBar.visible ? quoteBar.height : 0)
                    radius: 6
                    color: composer.quoteFill
                    // Sideways only, by its scroll bar and the sideways wheel: the wheel turned up
                    // or down goes on to the comments around it (a scroll view would keep it).
                    Flickable {
                        id: quoteFlick
                        objectName: "review-feedback-quote-" + card.commentID
                        anchors.fill: parent
                        clip: true
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        contentWidth: quoteText.implicitWidth + 16
                        contentHeight: quoteText.implicitHeight + 16
                        ScrollBar.horizontal: ScrollBar {
                            id: quoteBar
                            policy: quoteFlick.contentWidth > quoteFlick.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        }
                        Text {
                            id: quoteText
                            objectName: "review-feedback-quote-text-" + card.commentID
                            x: 8
                            y: 8
                            text: card.quote
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                            color: composer.theme.text
                            font: composer.quoteFont
                        }
                    }
                }
                TextArea {
                    objectName: "review-feedback-comment-" + card.commentID
                    visible: composer.review.editable
                    Layout.fillWidth: true
                    Layout.minimumHeight: 92
                    placeholderText: "What should change?"
                    text: card.text
                    wrapMode: TextEdit.Wrap
                    color: composer.theme.text
                    font.pixelSize: composer.ts
                    Accessible.name: "Review comment"
                    padding: 6
                    background: Rectangle { radius: 8; color: Qt.alpha(composer.theme.text, 0.05); border.color: parent.activeFocus ? composer.theme.accent : "transparent" }
                    onTextChanged: composer.review.setCommentText(card.index, text)
                    Component.onCompleted: if (card.index === list.count - 1) forceActiveFocus()
                }
                TextEdit { visible: !composer.review.editable; text: card.text; readOnly: true; selectByMouse: true; color: composer.theme.text; font.pixelSize: composer.ts; wrapMode: Text.Wrap; Layout.fillWidth: true }
              }
            }
        }
        Boxed {
            objectName: "review-feedback-stale"
            visible: composer.review.editable && composer.review.staleReason.length > 0
            ground: composer.theme.blocked
            strength: 0.12
            text: composer.review.staleReason
            CheckBox { objectName: "review-feedback-stale-confirm"; text: "Send against the older snapshot"; font.pixelSize: composer.ts - 2; checked: composer.review.acknowledgedStale; onToggled: composer.review.acknowledgedStale = checked }
        }
        Boxed {
            objectName: "review-feedback-pinned"
            visible: text.length > 0
            text: composer.review.pinnedMessage
        }
        Boxed {
            objectName: "review-feedback-state"
            visible: text.length > 0
            text: composer.review.draftState
            textColour: composer.review.draftStateBlocked ? composer.theme.blocked : composer.theme.secondary
        }
        Button { objectName: "review-feedback-try-new"; visible: composer.review.canTryAsNew; text: "Try as new feedback"; onClicked: composer.review.tryAsNew() }
        RowLayout {
            Layout.fillWidth: true
            Button { objectName: "review-feedback-cancel"; text: "Cancel"; onClicked: composer.review.cancelDraft() }
            Item { Layout.fillWidth: true }
            Button { objectName: "review-feedback-send"; text: composer.review.actionTitle; enabled: composer.review.canSend; highlighted: true; onClicked: composer.review.submit() }
        }
    }
}
