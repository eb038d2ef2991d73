// A local file under its attachment's chip: a page in the secure web view, an image, or the
// file's name; below it the artifact's digest and a button that fetches it again.
import QtQuick
import Tolvan.Common
import Tolvan.Conversation.Artifacts

Rectangle {
    id: card
    property var theme
    property var attachment: ({})
    property string path
    /// The accent bubble tint of the user's own actions; the row may give its own.
    property color tint: Qt.tint(theme.background, Qt.rgba(Qt.color(theme.accent).r, Qt.color(theme.accent).g,
                                                          Qt.color(theme.accent).b, 0.12))
    signal retry()
    readonly property real unit: theme.textSize / 13
    objectName: "artifact-preview-card"
    implicitHeight: column.implicitHeight + 20 * unit
    radius: 10
    color: tint
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    border.width: 1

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

        Loader {
            width: parent.width
            sourceComponent: rules.preview === "page" ? page
                           : rules.preview === "image" ? picture
                           : documentLine
        }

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
                color: card.theme.accent
                font.pixelSize: card.theme.textSize - 3
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.retry()
                }
            }
        }
    }

    Component {
        id: page
        SecureArtifactPreview {
            width: column.width
            theme: card.theme
            path: card.path
            machine: card.attachment.machine || ""
            artifactID: card.attachment.artifactID || ""
        }
    }
    Component {
        id: picture
        Item {
            id: frame
            width: column.width
            height: shown.status === Image.Ready ? shown.paintedHeight
                  : shown.status === Image.Error ? fallback.implicitHeight : 40 * card.unit
            Image {
                id: shown
                objectName: "artifact-image"
                width: parent.width
                height: Math.min(280, sourceSize.height > 0
                                 ? parent.width * sourceSize.height / Math.max(1, sourceSize.width) : 280)
                fillMode: Image.PreserveAspectFit
                horizontalAlignment: Image.AlignLeft
                // Decoded off the main thread, at no more pixels than the card shows.
                asynchronous: true
                // Read from the file each time the card shows: a fetch again may have replaced it.
                cache: false
                sourceSize.width: Math.ceil(parent.width * 2)
                source: rules.imageUrl
                visible: status === Image.Ready
            }
            // Rounded corners of radius 8: a ring in the card's own colour whose inner edge is the
            // rounded picture, laid over the picture's square corners.
            Rectangle {
                readonly property real ring: 4
                visible: shown.visible
                x: -ring
                y: (shown.height - shown.paintedHeight) / 2 - ring
                width: shown.paintedWidth + 2 * ring
                height: shown.paintedHeight + 2 * ring
                radius: 8 + ring
                color: "transparent"
                border.width: ring
                border.color: card.tint
            }
            Loader {
                id: fallback
                width: parent.width
                active: shown.status === Image.Error
                sourceComponent: documentLine
            }
        }
    }
    Component {
        id: documentLine
        Row {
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
}
