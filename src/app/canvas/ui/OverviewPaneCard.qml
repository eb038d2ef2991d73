// One pane on the overview plane, drawn at its plane rectangle and scaled with the plane. Its
// border tells the pane's state at any zoom; once the pane's content is built the card shows a
// header (status dot, title) above its status and one line about the pane. The pane's live
// conversation is not shown: the app has no conversation view yet.
import QtQuick
import Tolvan.Common

Rectangle {
    id: card
    required property string key
    required property string title
    required property string status
    required property string detail
    required property string tone
    required property string statusTone
    required property bool focused
    required property bool built
    property var theme

    radius: 8
    clip: true
    color: built ? Qt.rgba(theme.background.r, theme.background.g, theme.background.b, 0.5)
                 : Qt.rgba(0.5, 0.5, 0.5, 0.06)
    border.color: theme[tone]
    border.width: focused ? 2.5 : 1.5

    Column {
        visible: card.built
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        Row {
            spacing: 6
            width: parent.width
            StatusDot {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                tint: card.theme[card.tone]
            }
            Text {
                width: parent.width - 13
                text: card.title
                color: card.theme.secondary
                font.pixelSize: card.theme.textSize - 2
                elide: Text.ElideRight
            }
        }
        Text {
            text: card.status
            color: card.theme[card.statusTone]
            font.pixelSize: card.theme.textSize
        }
        Text {
            width: parent.width
            text: card.detail
            color: card.theme.text
            font.pixelSize: card.theme.textSize
            font.family: "monospace"
            elide: Text.ElideMiddle
        }
    }

    HoverHandler {
        onHoveredChanged: overview.hover(card.key, hovered)
    }
}
