// Why an attachment cannot be opened, with a button that tries again.
import QtQuick

Rectangle {
    id: card
    required property var theme
    required property string error
    /// The accent bubble tint of the user's own actions; the row may give its own.
    property color tint: Qt.tint(theme.background, Qt.rgba(Qt.color(theme.accent).r, Qt.color(theme.accent).g,
                                                          Qt.color(theme.accent).b, 0.12))
    signal retry()
    readonly property real unit: theme.textSize / 13
    objectName: "artifact-error-card"
    implicitWidth: row.implicitWidth + 32 * unit
    implicitHeight: row.implicitHeight + 24 * unit
    radius: 10
    color: tint
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    border.width: 1

    Row {
        id: row
        x: 16 * card.unit
        y: 12 * card.unit
        spacing: 8 * card.unit
        Text {
            id: message
            width: Math.min(implicitWidth, card.width - 32 * card.unit - retryButton.width - row.spacing)
            text: card.error
            wrapMode: Text.Wrap
            color: card.theme.secondary
            font.pixelSize: card.theme.textSize - 1
        }
        Text {
            id: retryButton
            objectName: "artifact-retry"
            anchors.baseline: message.baseline
            text: "Retry"
            color: card.theme.accent
            font.pixelSize: card.theme.textSize - 2
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.retry()
            }
        }
    }
}
