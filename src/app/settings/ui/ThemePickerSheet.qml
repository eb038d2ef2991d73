pragma ComponentBehavior: Bound
// The theme gallery over the settings screen: every built-in palette as a card in its own
// colours (name, a line of code in its syntax colours, its status colours), dark ones first.
// A click saves the palette and keeps the sheet open; "Done" closes it. Layout and bindings only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Settings

Popup {
    id: sheet
    required property SettingsViewModel settings
    required property var theme
    readonly property real s: theme.textSize
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(560, Math.min(parent ? parent.width - 80 : 560, 760))
    height: Math.max(520, Math.min(parent ? parent.height - 80 : 520, 720))
    modal: true
    visible: sheet.settings.pickingTheme
    onClosed: sheet.settings.pickingTheme = false
    padding: 0
    background: Rectangle {
        radius: 12
        color: sheet.theme.background
        border.width: 1
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
    }

    ColumnLayout {
        objectName: "theme-picker"
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Text {
                text: "Theme"
                color: sheet.theme.text
                font.pixelSize: sheet.s + 2
                font.bold: true
                Layout.fillWidth: true
            }
            Button {
                objectName: "theme-done"
                text: "Done"
                // Flat on the sheet's own ground, where the theme's text reads in every theme.
                flat: true
                palette.buttonText: sheet.theme.text
                onClicked: sheet.settings.pickingTheme = false
            }
        }
        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            Column {
                id: gallery
                width: scroller.availableWidth
                padding: 16
                spacing: 10 / 13 * sheet.s
                Repeater {
                    model: sheet.settings.themes
                    delegate: Column {
                        id: section
                        required property var modelData
                        width: gallery.width - 2 * gallery.padding
                        spacing: 6 / 13 * sheet.s
                        readonly property real gap: 8 / 13 * sheet.s
                        readonly property int columns: Math.max(1, Math.floor((width + gap) / (150 / 13 * sheet.s + gap)))
                        // In the theme's text colour: some themes' secondary grey does not read
                        // on their own ground at this size.
                        Text {
                            text: section.modelData.title
                            color: sheet.theme.text
                            font.pixelSize: sheet.s - 2
                            font.weight: Font.DemiBold
                        }
                        Grid {
                            columns: section.columns
                            columnSpacing: section.gap
                            rowSpacing: section.gap
                            Repeater {
                                model: section.modelData.swatches
                                delegate: ThemeSwatch {
                                    required property var modelData
                                    width: (section.width - (section.columns - 1) * section.gap) / section.columns
                                    swatch: modelData
                                    theme: sheet.theme
                                    onChosen: sheet.settings.save("appearance.theme", modelData.id)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
