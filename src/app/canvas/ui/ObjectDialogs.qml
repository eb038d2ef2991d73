// The dialog of the fleet's pending object request (rename, save layout, save tab as template,
// the output watch, close), over the main window. Return confirms, Escape cancels. Layout and
// bindings only; the view-model is `objectDialogs`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: dialog
    objectName: "object-dialog"
    property var theme: window.theme
    modal: true
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 40 : 460)
    title: objectDialogs.title
    visible: objectDialogs.open
    closePolicy: Popup.CloseOnEscape
    onOpened: { field.text = objectDialogs.text; if (field.visible) { field.forceActiveFocus(); field.selectAll() } else confirmButton.forceActiveFocus() }
    onRejected: objectDialogs.dismiss()
    onClosed: if (objectDialogs.open) objectDialogs.dismiss()

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        Text {
            objectName: "object-dialog-message"
            visible: text.length > 0
            text: objectDialogs.message
            color: dialog.theme.secondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextField {
            id: field
            objectName: "object-dialog-field"
            visible: objectDialogs.placeholder.length > 0
            placeholderText: objectDialogs.placeholder
            Layout.fillWidth: true
            onAccepted: objectDialogs.confirm(text)
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "object-dialog-cancel"
                text: "Cancel"
                onClicked: objectDialogs.dismiss()
            }
            Button {
                id: confirmButton
                objectName: "object-dialog-confirm"
                text: objectDialogs.confirmText
                highlighted: true
                palette.button: objectDialogs.destructive ? "#c9302c" : dialog.theme.accent
                palette.buttonText: "white"
                Keys.onReturnPressed: clicked()
                onClicked: objectDialogs.confirm(field.text)
            }
        }
    }
}
