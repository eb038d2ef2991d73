// A message from another agent: a header saying who wrote it (icon, badge, name) and what it is
// about, and its body under it. Ordinary teammate messages stand open in a faintly tinted
// bubble; reports and protocol signals start folded and open on a click on their header. A body
// that is a message is a message bubble (its links, its menu, the app's Markdown); a signal's
// body is the protocol's plain text.
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.Conversation

Column {
    id: peer
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    required property var content
    required property int rowNumber
    // The row's keeper, told before the row folds open or shut.
    property var keeper: null
    readonly property real unit: theme.textSize / 13
    readonly property color tint: content.tint || theme.accent
    spacing: 6 * unit
    topPadding: content.signal ? 2 : 0
    bottomPadding: content.signal ? 2 : 0

    Item {
        objectName: "peer-message-header"
        width: peer.width
        height: header.implicitHeight
        Row {
            id: header
            x: 12 * peer.unit
            width: parent.width - 24 * peer.unit
            spacing: 7 * peer.unit
            Text { text: peer.content.glyph; color: peer.tint; font.pixelSize: peer.theme.textSize - 1 }
            Text {
                anchors.baseline: parent.children[0].baseline
                text: peer.content.badge
                color: peer.theme.secondary
                font.pixelSize: peer.theme.textSize - 4
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
            }
            Text {
                objectName: "peer-message-sender"
                text: peer.content.sender
                color: peer.content.signal ? peer.theme.secondary : peer.tint
                font.pixelSize: peer.theme.textSize - 1
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "peer-message-headline"
                visible: text.length > 0
                width: Math.min(implicitWidth, Math.max(0, header.width - x - 30))
                text: peer.content.headline
                color: peer.theme.secondary
                font.pixelSize: peer.theme.textSize - 1
                elide: Text.ElideRight
            }
            Text {
                visible: text.length > 0
                text: peer.content.chevron
                rotation: peer.content.open ? 90 : 0
                color: peer.theme.secondary
                font.pixelSize: peer.theme.textSize - 4
                anchors.verticalCenter: parent.children[0].verticalCenter
                Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }
        }
        // The whole header is one button: it folds a collapsible message open or shut.
        PlainButton {
            id: headerButton
            objectName: "peer-message-header-button"
            anchors.fill: parent
            theme: peer.theme
            pressable: peer.content.toggles
            onPress: {
                if (peer.keeper)
                    peer.keeper.keep()
                peer.conversation.toggleFold(peer.rowNumber)
            }
            ToolTip.visible: hovered && (peer.content.help || "").length > 0
            ToolTip.delay: 800
            ToolTip.text: peer.content.help || ""
            Accessible.name: peer.content.label
            Accessible.description: peer.content.hint
        }
    }
    TextEdit {
        objectName: "peer-message-signal-body"
        visible: peer.content.open && peer.content.signal
        width: peer.width - leftPadding
        leftPadding: 28 * peer.unit
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        text: peer.content.body
        color: peer.theme.secondary
        font.pixelSize: peer.theme.textSize - 2
    }
    ContentSurface {
        objectName: "peer-message-body"
        visible: peer.content.open && !peer.content.signal
        height: visible ? implicitHeight : 0
        width: peer.width
        theme: peer.theme
        tint: Qt.rgba(peer.tint.r, peer.tint.g, peer.tint.b, 0.06)
        // (The tinted surface is the message's: the bubble draws no second one.)
        MessageBubble {
            objectName: "peer-message-text"
            width: parent.width
            fill: false
            theme: peer.theme
            conversation: peer.conversation
            keeper: peer.keeper
            html: peer.content.bodyHtml || ""
            plainText: peer.content.body || ""
            yours: false
            rowNumber: -1
            sentAt: -1
        }
    }
}
