// A local file under its attachment's chip: a page in the secure web view, an image, or the
// file's name; below it the artifact's digest and a button that fetches it again.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Tolvan.Common
import Tolvan.Conversation.Artifacts

Rectangle {
    id: card
    required property var theme
    required property var attachment
    required property string path
    /// The image's source when its holder already has one that is decoded off the main thread
    /// and named by its bytes' digest (the attachments row's); empty: the card reads the file.
    property string imageSource
    /// The accent bubble tint of the user's own actions; the row may give its own.
    property color tint: Qt.tint(theme.background, Qt.rgba(Qt.color(theme.accent).r, Qt.color(theme.accent).g,
                                                          Qt.color(theme.accent).b, 0.12))
    signal retry()
    readonly property real unit: theme.textSize / 13
    objectName: "artifact-preview-card"
    implicitHeight: column.implicitHeight + 20 * unit
    // The message bubbles' surface: their corner radius and their hairline in its top colour.
    radius: theme.messageCornerRadius
    color: tint
    readonly property real thin: theme.messageEdge ? theme.messageEdgeWidth : 0
    readonly property real stroke: Math.max(thin, 1 / Math.max(1, Screen.devicePixelRatio))
    border.width: thin > 0 ? stroke : 0
    border.color: Qt.rgba(theme.messageEdgeTop.r, theme.messageEdgeTop.g, theme.messageEdgeTop.b,
                          theme.messageEdgeTop.a * thin / stroke)

    ArtifactCard {
        id: rules
        attachment: card.attachment
        path: card.path
    }

    Column {
        id: column
        x: 12 * card.unit
        y: 10 * card.unit
        width: card.width - 24 * card.unit
        spacing: 8 * card.unit

        // The preview of its kind, made by a repeater of one: a loader cannot make a component
        // bound to this file.
        Repeater { model: rules.preview === "page" ? 1 : 0; PagePreview {} }
        Repeater { model: rules.preview === "image" ? 1 : 0; PicturePreview {} }
        Repeater { model: rules.preview !== "page" && rules.preview !== "image" ? 1 : 0; DocumentLine {} }

        Row {
            width: parent.width
            spacing: 8 * card.unit
            Text {
                id: digest
                objectName: "artifact-digest"
                visible: rules.digest !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: rules.digest
                color: card.theme.secondary
                font.pixelSize: card.theme.textSize - 3
            }
            Item {
                width: parent.width - (digest.visible ? digest.width + parent.spacing : 0)
                       - retryButton.width - parent.spacing
                height: 1
            }
            Text {
                id: retryButton
                objectName: "artifact-retry"
                anchors.verticalCenter: parent.verticalCenter
                text: "Retry"
                // The footer's one colour: the digest and the button read as one quiet line.
                color: card.theme.secondary
                font.pixelSize: card.theme.textSize - 3
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.retry()
                }
            }
        }
    }

    component PagePreview: SecureArtifactPreview {
        width: column.width
        theme: card.theme
        path: card.path
        machine: card.attachment.machine || ""
        artifactID: card.attachment.artifactID || ""
    }
    component PicturePreview: Item {
        id: frame
        width: column.width
        height: shown.status === Image.Ready ? shown.height
              : shown.status === Image.Error ? (fallback.count > 0 ? fallback.itemAt(0).implicitHeight : 0)
              : 40 * card.unit
        Image {
            id: shown
            objectName: "artifact-image"
            // Scaled to fit its proportions into the card's width and at most 280 high.
            readonly property real aspect: implicitHeight > 0 ? implicitWidth / implicitHeight : 1
            width: Math.min(parent.width, 280 * aspect)
            height: width / aspect
            fillMode: Image.PreserveAspectFit
            // Decoded off the main thread, at no more pixels than a preview shows (four times
            // its most height, and four times that as its width).
            asynchronous: true
            sourceSize: Qt.size(4480, 1120)
            // A source named by the digest of its bytes is the same picture each time; a file
            // is read anew each time the card shows: a fetch again may have replaced it.
            cache: card.imageSource !== ""
            source: card.imageSource !== "" ? card.imageSource : rules.imageUrl
            visible: status === Image.Ready
        }
        // Rounded corners of radius 8: a ring in the card's own colour whose inner edge is the
        // rounded picture, laid over the picture's square corners.
        Rectangle {
            readonly property real ring: 4
            visible: shown.visible
            x: -ring
            y: -ring
            width: shown.width + 2 * ring
            height: shown.height + 2 * ring
            radius: 8 + ring
            color: "transparent"
            border.width: ring
            border.color: card.tint
        }
        // The file's name in place of a picture that cannot be shown.
        Repeater {
            id: fallback
            model: shown.status === Image.Error ? 1 : 0
            DocumentLine {}
        }
    }
    component DocumentLine: Row {
        objectName: "artifact-document"
        width: column.width
        spacing: 8 * card.unit
        DocumentShape {
            anchors.verticalCenter: parent.verticalCenter
            tint: card.theme.text
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 30 * card.unit
            Text {
                width: parent.width
                text: rules.label
                color: card.theme.text
                font.pixelSize: card.theme.textSize - 1
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "artifact-oversized"
                visible: rules.note !== ""
                text: rules.note
                color: card.theme.secondary
                font.pixelSize: card.theme.textSize - 3
            }
        }
    }
}
