// The foot of the sidebar: "Devices", which opens the devices view in a popover and carries a
// warning sign when the device diagnosis finds a problem, and "Settings", which switches between
// the settings screen and home. Layout only; the rows come from the devices model.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

Item {
    id: strip
    objectName: "devices-strip"
    required property var theme
    required property var model
    required property string screen
    signal showScreen(string screen)
    readonly property bool showingSettings: screen === "settings"
    implicitHeight: rows.implicitHeight + 16
    Accessible.name: "Devices and settings"

    Rectangle {
        width: parent.width
        height: 1
        color: Qt.alpha(strip.theme.text, 0.12)
    }
    Column {
        id: rows
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 6

        // A click anywhere in a row's rectangle, the empty space included, hits its button.
        Item {
            id: devicesRow
            objectName: "sidebar-devices"
            width: parent.width
            height: devicesLabel.implicitHeight + 4
            Accessible.role: Accessible.Button
            Accessible.name: "Devices"
            Accessible.description: "Every device and connection"
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    width: 20
                    horizontalAlignment: Text.AlignHCenter
                    text: "\u21C4"
                    color: strip.theme.secondary
                    font.pixelSize: strip.theme.textSize - 1
                }
                Text {
                    id: devicesLabel
                    text: "Devices"
                    color: strip.theme.text
                    font.pixelSize: strip.theme.textSize - 1
                }
            }
            Glyph {
                id: warningSign
                objectName: "devices-warning"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: strip.model.warning !== ""
                name: "exclamationmark.triangle.fill"
                color: strip.theme.blocked
                font.pixelSize: strip.theme.textSize - 1
                ToolTip.visible: warningHover.hovered && visible
                ToolTip.text: strip.model.warning
                HoverHandler { id: warningHover }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                ToolTip.visible: containsMouse && !warningHover.hovered
                ToolTip.delay: 600
                ToolTip.text: "Every device and connection"
                // The row toggles its popover: a press on it does not close the popover first
                // (its close policy leaves the row out), so a second click closes it.
                onClicked: popover.opened ? popover.close() : popover.open()
            }
            Popup {
                id: popover
                objectName: "devices-popover"
                // Beside the sidebar, 8 past its edge (the row stops short of the edge by the
                // rows' inset).
                x: strip.width - rows.x + 8
                y: Math.min(0, strip.height - height)
                width: 420
                height: 520
                // Kept inside the window: in a small window the popover is moved up and, where
                // even that leaves it taller than the window, made shorter (its view scrolls),
                // rather than running past the window's bottom edge.
                margins: 8
                padding: 0
                modal: false
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                onOpened: strip.model.shown = true
                onClosed: strip.model.shown = false
                background: Rectangle {
                    color: Qt.darker(strip.theme.background, 1.05)
                    radius: 8
                    border.color: Qt.alpha(strip.theme.text, 0.15)
                }
                contentItem: DevicesView {
                    theme: strip.theme
                    model: strip.model
                }
            }
        }

        Item {
            objectName: "sidebar-settings"
            width: parent.width
            height: settingsLabel.implicitHeight + 4
            Accessible.role: Accessible.Button
            Accessible.name: "Settings"
            Accessible.description: strip.showingSettings ? "Close Settings" : "Settings"
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: "settings-gear"
                    width: 20
                    horizontalAlignment: Text.AlignHCenter
                    text: strip.showingSettings ? "\u2699\uFE0E" : "\u2699\uFE0E"
                    font.bold: strip.showingSettings
                    color: strip.showingSettings ? strip.theme.accent : strip.theme.secondary
                    font.pixelSize: strip.theme.textSize - 1
                }
                Text {
                    id: settingsLabel
                    text: "Settings"
                    color: strip.theme.text
                    font.pixelSize: strip.theme.textSize - 1
                }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                ToolTip.visible: containsMouse
                ToolTip.delay: 600
                ToolTip.text: strip.showingSettings ? "Close Settings" : "Settings"
                onClicked: strip.showScreen(strip.showingSettings ? "home" : "settings")
            }
        }
    }
}
