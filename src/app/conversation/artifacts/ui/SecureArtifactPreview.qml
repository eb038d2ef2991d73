// An HTML artifact in a frame of fixed height: the secure web view where the engine can draw;
// elsewhere the reason and a button that opens the file in the user's browser.
import QtQuick
import Tolvan.Conversation.Artifacts

Item {
    id: preview
    required property var theme
    required property string path
    // Where the artifact came from (its machine and identifier); empty for a file of this machine.
    property string machine: ""
    property string artifactID: ""
    readonly property real unit: theme.textSize / 13
    readonly property alias page: page
    objectName: "secure-artifact-preview"
    implicitHeight: 260
    height: 260

    SecureArtifactPage {
        id: page
        path: preview.path
        machine: preview.machine
        artifactID: preview.artifactID
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 10
        clip: true
        color: "transparent"

        Loader {
            id: view
            anchors.fill: parent
            // Made with its page at once: the view's profile cannot change once it exists.
            Component.onCompleted: {
                if (page.problem === "")
                    setSource("ArtifactWebView.qml", { "page": page })
            }
        }

        Column {
            objectName: "artifact-engine-notice"
            visible: page.problem !== ""
            anchors.centerIn: parent
            width: parent.width - 32 * preview.unit
            spacing: 10 * preview.unit
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.notice
                wrapMode: Text.Wrap
                color: preview.theme.secondary
                font.pixelSize: preview.theme.textSize - 1
            }
            Rectangle {
                objectName: "artifact-open-in-browser"
                anchors.horizontalCenter: parent.horizontalCenter
                width: openLabel.implicitWidth + 24 * preview.unit
                height: openLabel.implicitHeight + 10 * preview.unit
                radius: height / 2
                color: Qt.rgba(0.5, 0.5, 0.5, 0.16)
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                Text {
                    id: openLabel
                    anchors.centerIn: parent
                    text: "Open in Browser"
                    color: preview.theme.text
                    font.pixelSize: preview.theme.textSize - 1
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.openInBrowser()
                }
            }
        }
    }
    // The frame's edge over the page.
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(Qt.color(preview.theme.secondary).r, Qt.color(preview.theme.secondary).g,
                              Qt.color(preview.theme.secondary).b, 0.2)
    }
}
