// Why an attachment cannot be opened, with a button that tries again.
import QtQuick
import QtQuick.Window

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
    // The message bubbles' surface: their corner radius and their hairline in its top colour.
    radius: theme.messageCornerRadius
    color: tint
    readonly property real thin: theme.messageEdge ? theme.messageEdgeWidth : 0
    readonly property real stroke: Math.max(thin, 1 / Math.max(1, Screen.devicePixelRatio))
    border.width: thin > 0 ? stroke : 0
    border.color: Qt.rgba(theme.messageEdgeTop.r, theme.messageEdgeTop.g, theme.messageEdgeTop.b,
                          theme.messageEdgeTop.a * thin / stroke)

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
