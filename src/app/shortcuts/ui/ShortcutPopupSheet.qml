// The sheet of a custom command that runs in a popup tab of the multiplexer: its title and Done,
// which (like dismissing the sheet) ends the popup and closes the tab, over the live terminal of
// the popup's pane. The terminal takes the keyboard as the sheet opens, so what the user types
// reaches the command; Escape is the command's too (a picker or an editor ends with it), and only
// Done closes the sheet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.LiveTerminal
import Tolvan.Shortcuts

Popup {
    id: sheet
    required property ShortcutsModel shortcuts
    required property TerminalPaneModel terminal
    property var theme: AppWindow.theme
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.max(760, Math.min(parent ? parent.width - 80 : 760, 900))
    height: Math.max(460, Math.min(parent ? parent.height - 80 : 460, 640))
    padding: 12
    visible: sheet.shortcuts.hasPopup
    onClosed: if (sheet.shortcuts.hasPopup) sheet.shortcuts.closePopup()
    // Each popup asks the terminal for the keyboard once.
    property int keyboardRequests: 0
    onOpened: keyboardRequests += 1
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
                objectName: "shortcut-popup-title"
                text: sheet.shortcuts.popupTitle
                color: sheet.theme.text
                font.pixelSize: sheet.theme.textSize
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            Button {
                objectName: "shortcut-popup-done"
                text: "Done"
                focusPolicy: Qt.NoFocus
                onClicked: sheet.shortcuts.closePopup()
            }
        }
        LiveTerminal {
            objectName: "shortcut-popup-terminal"
            Layout.fillWidth: true
            Layout.fillHeight: true
            terminal: sheet.terminal
            theme: sheet.theme
            machine: sheet.shortcuts.popupMachine
            pane: sheet.shortcuts.popupPane
            shell: false
            focusToken: sheet.keyboardRequests
            active: sheet.opened && sheet.shortcuts.hasPopup
        }
    }
}
