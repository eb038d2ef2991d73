// The screenshot review editor: the captured page with its marks, the tools, the comment and the
// three decisions. A drag on the picture draws one mark with the chosen tool.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.ReviewItems

Popup {
    id: editor
    property var theme: window.theme
    readonly property int ts: theme.textSize
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: parent ? parent.width - 32 : 800
    height: parent ? parent.height - 32 : 600
    visible: screenshotReview.open
    onClosed: if (screenshotReview.open) screenshotReview.close()
    background: Rectangle { radius: 12; color: editor.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Text { text: "Review " + screenshotReview.address; color: editor.theme.text; font.pixelSize: editor.ts + 1; font.bold: true; elide: Text.ElideMiddle; Layout.fillWidth: true }
            Text { text: "To " + screenshotReview.recipient; color: editor.theme.secondary; font.pixelSize: editor.ts - 2 }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: ["arrow", "rectangle", "line", "ellipse", "highlight", "blur", "number", "crop", "freehand"]
                Button {
                    required property string modelData
                    objectName: "tool-" + modelData
                    text: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                    checkable: true
                    checked: screenshotReview.tool === modelData
                    focusPolicy: Qt.NoFocus
                    onClicked: screenshotReview.tool = modelData
                }
            }
            Button { text: "Undo"; focusPolicy: Qt.NoFocus; onClicked: screenshotReview.undo() }
            Button { text: "Redo"; focusPolicy: Qt.NoFocus; onClicked: screenshotReview.redo() }
        }
        Item {
            id: stage
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            readonly property real scale: screenshotReview.imageSize.width > 0
                ? Math.min(width / screenshotReview.imageSize.width, height / screenshotReview.imageSize.height) : 1
            MarkedImageItem {
                id: canvas
                objectName: "screenshot-review-canvas"
                model: screenshotReview
                anchors.centerIn: parent
                width: screenshotReview.imageSize.width * stage.scale
                height: screenshotReview.imageSize.height * stage.scale
                MouseArea {
                    anchors.fill: parent
                    onPressed: (mouse) => screenshotReview.press(mouse.x / stage.scale, mouse.y / stage.scale)
                    onPositionChanged: (mouse) => screenshotReview.drag(mouse.x / stage.scale, mouse.y / stage.scale)
                    onReleased: (mouse) => screenshotReview.release(mouse.x / stage.scale, mouse.y / stage.scale)
                }
            }
        }
        TextField {
            objectName: "screenshot-review-comment"
            Layout.fillWidth: true
            placeholderText: "Comment"
            text: screenshotReview.comment
            onTextEdited: screenshotReview.comment = text
        }
        RowLayout {
            Layout.fillWidth: true
            Button { text: "Cancel"; onClicked: screenshotReview.close() }
            Text { text: screenshotReview.deliveryState; color: editor.theme.secondary; font.pixelSize: editor.ts - 2; elide: Text.ElideRight; Layout.fillWidth: true }
            Button { objectName: "screenshot-review-approve"; text: "Approve"; enabled: !screenshotReview.sending; onClicked: screenshotReview.submit("approve") }
            Button { objectName: "screenshot-review-reject"; text: "Reject"; enabled: !screenshotReview.sending; onClicked: screenshotReview.submit("reject") }
            Button { objectName: "screenshot-review-send"; text: "Comment"; highlighted: true; enabled: !screenshotReview.sending; onClicked: screenshotReview.submit("comment") }
        }
    }
}
