pragma ComponentBehavior: Bound
// The dialogs over the main window: the fleet's pending object request (rename, save layout, save
// tab as template, the output watch, close), where Return confirms and Escape cancels; and the
// review of a prepared agent swap, whose buttons the view-model gives. Both dim what lies behind
// them and stand on a frame of their own, as the palette does. Layout and bindings only; the
// view-model is `objectDialogs`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Canvas

Item {
    id: dialogs
    required property ObjectDialogsModel objectDialogs
    anchors.fill: parent
    property var theme: AppWindow.theme

    // What lies behind an open dialog is dimmed, so the dialog stands out from the canvas.
    component Frame: Rectangle {
        radius: 12
        color: Qt.lighter(dialogs.theme.background, 1.06)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }
    // A button Return presses too, with a ring while it has the keys.
    component DialogButton: Button {
        id: control
        Keys.onReturnPressed: clicked()
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: dialogs.theme.accent
            visible: control.activeFocus
        }
    }
    component Heading: Text {
        color: dialogs.theme.text
        font.pixelSize: dialogs.theme.textSize + 2
        font.bold: true
        wrapMode: Text.Wrap
        padding: 18
        bottomPadding: 4
    }

    Dialog {
        id: dialog
        objectName: "object-dialog"
        modal: true
        anchors.centerIn: parent
        width: Math.min(460, dialogs.width - 40)
        padding: 18
        title: dialogs.objectDialogs.title
        visible: dialogs.objectDialogs.open
        closePolicy: Popup.CloseOnEscape
        Overlay.modal: SheetBackdrop { objectName: "object-dialog-backdrop" }
        background: Frame { objectName: "object-dialog-frame" }
        header: Heading { objectName: "object-dialog-title"; text: dialog.title; visible: text.length > 0 }
        onOpened: { field.text = dialogs.objectDialogs.text; if (field.visible) { field.forceActiveFocus(); field.selectAll() } else confirmButton.forceActiveFocus() }
        onRejected: dialogs.objectDialogs.dismiss()
        onClosed: if (dialogs.objectDialogs.open) dialogs.objectDialogs.dismiss()

        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text {
                objectName: "object-dialog-message"
                visible: text.length > 0
                text: dialogs.objectDialogs.message
                color: dialogs.theme.secondary
                font.pixelSize: dialogs.theme.textSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            TextField {
                id: field
                objectName: "object-dialog-field"
                visible: dialogs.objectDialogs.placeholder.length > 0
                placeholderText: dialogs.objectDialogs.placeholder
                Layout.fillWidth: true
                onAccepted: dialogs.objectDialogs.confirm(text)
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                DialogButton {
                    objectName: "object-dialog-cancel"
                    text: "Cancel"
                    onClicked: dialogs.objectDialogs.dismiss()
                }
                DialogButton {
                    id: confirmButton
                    objectName: "object-dialog-confirm"
                    text: dialogs.objectDialogs.confirmText
                    highlighted: true
                    palette.button: dialogs.objectDialogs.destructive ? "#c9302c" : dialogs.theme.accent
                    palette.buttonText: "white"
                    onClicked: dialogs.objectDialogs.confirm(field.text)
                }
            }
        }
    }

    // The review of a prepared agent swap: shown while the fleet has one, also again at the next
    // start for a review whose confirmation was sent. Escape closes it as Cancel (or Dismiss)
    // does; Tab walks the buttons and Return or Space presses the one in focus.
    Dialog {
        id: swapDialog
        objectName: "swap-dialog"
        z: 1
        modal: true
        anchors.centerIn: parent
        width: Math.min(520, dialogs.width - 40)
        padding: 18
        title: dialogs.objectDialogs.swapTitle
        visible: dialogs.objectDialogs.swapOpen
        closePolicy: Popup.CloseOnEscape
        Overlay.modal: SheetBackdrop { objectName: "swap-dialog-backdrop" }
        background: Frame { objectName: "swap-dialog-frame" }
        header: Heading { objectName: "swap-dialog-title"; text: swapDialog.title }
        onOpened: if (swapButtons.count > 0) swapButtons.itemAt(0).forceActiveFocus()
        onRejected: dialogs.objectDialogs.swapDismissed()
        onClosed: if (dialogs.objectDialogs.swapOpen) dialogs.objectDialogs.swapDismissed()

        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            // A status with its evidence lines can run long: it scrolls inside what the window
            // leaves the dialog.
            Flickable {
                objectName: "swap-dialog-scroll"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(swapMessage.implicitHeight, Math.max(80, dialogs.height - 220))
                contentHeight: swapMessage.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Text {
                    id: swapMessage
                    objectName: "swap-dialog-message"
                    width: parent.width
                    text: dialogs.objectDialogs.swapMessage
                    color: dialogs.theme.text
                    font.pixelSize: dialogs.theme.textSize
                    wrapMode: Text.Wrap
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Repeater {
                    id: swapButtons
                    model: dialogs.objectDialogs.swapButtons
                    DialogButton {
                        required property var modelData
                        objectName: "swap-dialog-" + modelData.label
                        text: modelData.label
                        highlighted: modelData.label === "Swap"
                        palette.button: highlighted ? dialogs.theme.accent : swapDialog.palette.button
                        palette.buttonText: highlighted ? "white" : swapDialog.palette.buttonText
                        onClicked: dialogs.objectDialogs.pressSwapButton(modelData.label)
                    }
                }
            }
        }
    }
}
