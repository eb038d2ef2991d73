pragma ComponentBehavior: Bound
// The help sheet of the multiplexer keys: every binding of the key map in force, grouped by where
// the key acts. Rows, their order and the sections are the shortcuts model's.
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
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.max(560, Math.min(parent ? parent.width - 120 : 640, 680))
    height: Math.max(480, Math.min(parent ? parent.height - 100 : 600, 640))
    padding: 18
    visible: sheet.shortcuts.showingHelp
    onClosed: sheet.shortcuts.showingHelp = false
    background: Rectangle {
        radius: 12
        color: Qt.lighter(sheet.theme.background, 1.06)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }

    contentItem: ColumnLayout {
        objectName: "shortcut-help"
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: "panex shortcuts"
                color: sheet.theme.text
                font.pixelSize: sheet.theme.textSize + 3
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "shortcut-help-done"
                text: "Done"
                onClicked: sheet.shortcuts.showingHelp = false
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            Column {
                width: sheet.availableWidth - 16
                spacing: 14
                Repeater {
                    model: sheet.shortcuts.helpSections
                    delegate: Column {
                        id: helpSection
                        required property var modelData
                        spacing: 4
                        Text {
                            text: helpSection.modelData.header
                            color: sheet.theme.faint
                            font.pixelSize: sheet.theme.textSize - 2
                            font.weight: Font.DemiBold
                        }
                        Repeater {
                            model: helpSection.modelData.rows
                            delegate: Row {
                                id: helpRow
                                required property var modelData
                                spacing: 12
                                Text {
                                    width: 190
                                    text: helpRow.modelData.keys
                                    color: sheet.theme.text
                                    font.family: sheet.theme.monoFont || "monospace"
                                    font.pixelSize: sheet.theme.textSize
                                }
                                Text {
                                    text: helpRow.modelData.name
                                    color: helpRow.modelData.terminal ? sheet.theme.secondary : sheet.theme.text
                                    font.pixelSize: sheet.theme.textSize
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
