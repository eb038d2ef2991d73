// The screenshot review editor: the captured page with its marks, the tools, the comment and the
// three decisions. A drag on the picture draws one mark with the chosen tool, moves the mark under
// it with Select, or scrolls the zoomed picture with Pan; the text tool asks for its words where
// it was clicked.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.ReviewItems

Popup {
    id: editor
    objectName: "screenshot-review"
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

    readonly property var tools: [
        { raw: "select", title: "Select" }, { raw: "pan", title: "Pan" },
        { raw: "arrow", title: "Arrow" }, { raw: "rectangle", title: "Rectangle" },
        { raw: "line", title: "Line" }, { raw: "ellipse", title: "Ellipse" },
        { raw: "highlight", title: "Highlight" }, { raw: "blur", title: "Blur" },
        { raw: "text", title: "Text" }, { raw: "number", title: "Number" },
        { raw: "crop", title: "Crop" }, { raw: "freehand", title: "Freehand" }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Text { text: "Review " + screenshotReview.address; color: editor.theme.text; font.pixelSize: editor.ts + 1; font.bold: true; elide: Text.ElideMiddle; Layout.fillWidth: true }
            Text { text: "Reply to"; color: editor.theme.secondary; font.pixelSize: editor.ts - 3 }
            ComboBox {
                objectName: "review-recipient"
                focusPolicy: Qt.NoFocus
                implicitWidth: Math.min(320, Math.max(160, implicitContentWidth + 40))
                model: screenshotReview.recipients
                currentIndex: screenshotReview.recipientIndex
                displayText: screenshotReview.recipient
                onActivated: (index) => screenshotReview.chooseRecipient(index)
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: editor.tools
                Button {
                    required property var modelData
                    objectName: "tool-" + modelData.raw
                    text: modelData.title
                    checkable: true
                    checked: screenshotReview.tool === modelData.raw
                    highlighted: checked
                    focusPolicy: Qt.NoFocus
                    Accessible.name: modelData.title
                    onClicked: screenshotReview.tool = modelData.raw
                }
            }
            Rectangle { width: 1; height: 28; color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
            Button { objectName: "screenshot-review-undo"; text: "Undo"; enabled: screenshotReview.canUndo; focusPolicy: Qt.NoFocus; onClicked: screenshotReview.undo() }
            Button { objectName: "screenshot-review-redo"; text: "Redo"; enabled: screenshotReview.canRedo; focusPolicy: Qt.NoFocus; onClicked: screenshotReview.redo() }
            Button {
                objectName: "screenshot-review-delete"
                visible: screenshotReview.hasSelection
                text: "Delete Mark"
                palette.buttonText: editor.theme.blocked
                focusPolicy: Qt.NoFocus
                onClicked: screenshotReview.deleteSelected()
            }
            Rectangle { width: 1; height: 28; color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
            Button { objectName: "screenshot-review-zoom"; text: "Zoom " + screenshotReview.zoomText; Accessible.name: "Zoom"; focusPolicy: Qt.NoFocus; onClicked: screenshotReview.stepZoom() }
            Repeater {
                model: screenshotReview.colours
                Rectangle {
                    required property var modelData
                    objectName: "screenshot-review-colour-" + modelData.name
                    width: 28; height: 28; radius: 14
                    color: modelData.value
                    border.width: screenshotReview.colour === modelData.value ? 3 : 1
                    border.color: screenshotReview.colour === modelData.value ? editor.theme.text : Qt.rgba(1, 1, 1, 0.7)
                    Accessible.name: modelData.name
                    TapHandler { onTapped: screenshotReview.colour = modelData.value }
                }
            }
            ComboBox {
                objectName: "screenshot-review-width"
                focusPolicy: Qt.NoFocus
                model: screenshotReview.widths
                textRole: "name"
                currentIndex: screenshotReview.widths.findIndex(w => w.value === screenshotReview.strokeWidth)
                onActivated: (index) => screenshotReview.strokeWidth = screenshotReview.widths[index].value
            }
            ComboBox {
                objectName: "screenshot-review-text-size"
                focusPolicy: Qt.NoFocus
                model: screenshotReview.textSizes.map(s => s + " pt")
                currentIndex: screenshotReview.textSizes.indexOf(screenshotReview.fontSize)
                onActivated: (index) => screenshotReview.fontSize = screenshotReview.textSizes[index]
            }
        }
        Rectangle {
            id: stage
            objectName: "review-canvas"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "black"
            radius: 12
            clip: true
            readonly property real fit: screenshotReview.imageSize.width > 0
                ? Math.min(width / Math.max(1, screenshotReview.imageSize.width), height / Math.max(1, screenshotReview.imageSize.height)) : 1
            readonly property real drawScale: fit * screenshotReview.zoom
            Flickable {
                id: flick
                anchors.fill: parent
                // Only the pan tool scrolls; every other tool draws.
                interactive: screenshotReview.tool === "pan"
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: Math.max(width, canvas.width)
                contentHeight: Math.max(height, canvas.height)
                MarkedImageItem {
                    id: canvas
                    objectName: "screenshot-review-canvas"
                    model: screenshotReview
                    x: (flick.contentWidth - width) / 2
                    y: (flick.contentHeight - height) / 2
                    width: screenshotReview.imageSize.width * stage.drawScale
                    height: screenshotReview.imageSize.height * stage.drawScale
                    MouseArea {
                        anchors.fill: parent
                        enabled: screenshotReview.tool !== "pan"
                        onPressed: (mouse) => screenshotReview.press(mouse.x / stage.drawScale, mouse.y / stage.drawScale)
                        onPositionChanged: (mouse) => screenshotReview.drag(mouse.x / stage.drawScale, mouse.y / stage.drawScale)
                        onReleased: (mouse) => screenshotReview.release(mouse.x / stage.drawScale, mouse.y / stage.drawScale)
                    }
                }
            }
        }
        CheckBox {
            objectName: "screenshot-review-errors"
            visible: screenshotReview.errorCount > 0
            text: "Include " + screenshotReview.errorCount + " page error" + (screenshotReview.errorCount === 1 ? "" : "s")
            checked: screenshotReview.includeErrors
            focusPolicy: Qt.NoFocus
            onToggled: screenshotReview.includeErrors = checked
        }
        TextField {
            objectName: "screenshot-review-comment"
            Layout.fillWidth: true
            placeholderText: "Write a comment…"
            text: screenshotReview.comment
            onTextEdited: screenshotReview.comment = text
        }
        Text {
            objectName: "screenshot-review-status"
            visible: text.length > 0
            text: screenshotReview.deliveryState
            color: editor.theme.secondary
            font.pixelSize: editor.ts - 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Button { text: "Cancel"; onClicked: screenshotReview.close() }
            Item { Layout.fillWidth: true }
            Button { objectName: "screenshot-review-approve"; text: "Approve"; enabled: !screenshotReview.sending && screenshotReview.hasRecipient; palette.buttonText: editor.theme.success; onClicked: screenshotReview.submit("approve") }
            Button { objectName: "screenshot-review-reject"; text: "Reject"; enabled: !screenshotReview.sending && screenshotReview.hasRecipient; palette.buttonText: editor.theme.blocked; onClicked: screenshotReview.submit("reject") }
            Button { objectName: "screenshot-review-send"; text: "Comment"; highlighted: true; enabled: !screenshotReview.sending && screenshotReview.hasRecipient && screenshotReview.canComment; onClicked: screenshotReview.submit("comment") }
        }
    }

    // The words of a text mark, asked where the text tool was clicked.
    Popup {
        id: textSheet
        objectName: "screenshot-review-text-sheet"
        modal: true
        anchors.centerIn: parent
        width: Math.min(360, editor.width - 40)
        visible: screenshotReview.placingText
        onOpened: { textField.text = ""; textField.forceActiveFocus() }
        onClosed: if (screenshotReview.placingText) screenshotReview.cancelText()
        background: Rectangle { radius: 10; color: editor.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Text { text: "Add text"; color: editor.theme.text; font.pixelSize: editor.ts + 1; font.bold: true }
            TextField {
                id: textField
                objectName: "screenshot-review-text-field"
                Layout.fillWidth: true
                placeholderText: "Text"
                onAccepted: screenshotReview.addText(text)
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button { text: "Cancel"; onClicked: screenshotReview.cancelText() }
                Button { objectName: "screenshot-review-text-add"; text: "Add"; highlighted: true; onClicked: screenshotReview.addText(textField.text) }
            }
        }
    }
}
