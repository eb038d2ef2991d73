// The sheet of a custom command that runs in a popup tab of the multiplexer: its title and Done,
// which (like dismissing the sheet) ends the popup and closes the tab.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Shortcuts

Popup {
    id: sheet
    required property ShortcutsModel shortcuts
    property var theme: AppWindow.theme
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.max(760, Math.min(parent ? parent.width - 80 : 760, 900))
    height: 460
    padding: 12
    visible: sheet.shortcuts.hasPopup
    onClosed: if (sheet.shortcuts.hasPopup) sheet.shortcuts.closePopup()
    background: Rectangle {
        radius: 12
        color: Qt.lighter(sheet.theme.background, 1.06)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }

    contentItem: ColumnLayout {
        objectName: "shortcut-popup"
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: sheet.shortcuts.popupTitle
                color: sheet.theme.text
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Button {
                objectName: "shortcut-popup-done"
                text: "Done"
                onClicked: sheet.shortcuts.closePopup()
            }
        }
        Text {
            Layout.fillWidth: true
            text: sheet.shortcuts.popupDetail
            color: sheet.theme.faint
            font.pixelSize: sheet.theme.textSize - 2
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Qt.darker(sheet.theme.background, 1.3)
            radius: 6
            clip: true
            Text {
                objectName: "shortcut-popup-screen"
                anchors.fill: parent
                anchors.margins: 8
                text: sheet.shortcuts.popupScreen
                color: sheet.theme.text
                font.family: sheet.theme.monoFont || "monospace"
                font.pixelSize: sheet.theme.textSize - 1
                verticalAlignment: Text.AlignBottom
            }
        }
    }
}
