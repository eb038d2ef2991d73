pragma ComponentBehavior: Bound
// The set-up checklist as a sheet over the main window: one row per check with its status, what
// it found and the button that fixes it; then checking again, copying the set-up instructions
// and closing, under the phone app's install link as a QR code when the cloud store the phone
// app reaches this computer through is on. The checks and their actions
// come from the setup model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan
import Tolvan.Common
import Tolvan.Onboarding

Popup {
    id: sheet
    required property PhoneTutorialHost phone
    required property SetupModel setup
    property var theme: AppWindow.theme
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 540
    padding: 24
    visible: sheet.setup.showing
    onClosed: sheet.setup.showing = false
    background: Rectangle { radius: 12; color: sheet.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

    ColumnLayout {
        objectName: "setup-sheet"
        width: parent.width
        spacing: 18
        Text {
            text: "Set Up Tolvan"
            color: sheet.theme.text
            font.pixelSize: sheet.theme.textSize + 6
            font.bold: true
        }
        Repeater {
            model: sheet.setup
            delegate: RowLayout {
                id: checkRow
                required property int index
                required property string checkID
                required property string title
                required property string detail
                required property string symbol
                required property string colour
                required property string fix
                objectName: "setup-check-" + checkID
                Layout.fillWidth: true
                spacing: 12
                Glyph {
                    name: checkRow.symbol
                    color: checkRow.colour
                    font.pixelSize: sheet.theme.textSize + 4
                    horizontalAlignment: Text.AlignHCenter
                    Layout.preferredWidth: sheet.theme.textSize + 8
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        text: checkRow.title
                        color: sheet.theme.text
                        font.pixelSize: sheet.theme.textSize
                        font.bold: true
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                    TextEdit {
                        text: checkRow.detail
                        readOnly: true
                        selectByMouse: true
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize - 1
                        wrapMode: TextEdit.Wrap
                        Layout.fillWidth: true
                    }
                }
                Button {
                    visible: checkRow.fix.length > 0
                    text: checkRow.fix
                    objectName: "setup-action-" + checkRow.checkID
                    Layout.alignment: Qt.AlignTop
                    onClicked: sheet.setup.act(checkRow.index)
                }
            }
        }
        Text {
            visible: sheet.setup.problem.length > 0
            text: sheet.setup.problem
            color: "#e03131"
            font.pixelSize: sheet.theme.textSize - 1
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }
        RowLayout {
            visible: sheet.setup.cloudStore
            Layout.fillWidth: true
            spacing: 12
            QRGlyph {
                objectName: "setup-phone-code"
                url: sheet.phone.link
                reveal: 1
                color: sheet.theme.text
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                Layout.alignment: Qt.AlignTop
            }
            Text {
                text: "On your phone, install the Tolvan companion app and sign it in to the same cloud store as this computer."
                color: sheet.theme.secondary
                font.pixelSize: sheet.theme.textSize - 1
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button { text: "Check Again"; onClicked: sheet.setup.checkAgain() }
            Button {
                objectName: "copy-setup-instructions"
                text: "Copy Setup Instructions"
                onClicked: sheet.setup.copyInstructions()
            }
            Item { Layout.fillWidth: true }
            Button { objectName: "setup-done"; text: "Done"; onClicked: sheet.close() }
        }
    }
}
