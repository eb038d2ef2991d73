pragma ComponentBehavior: Bound
// Every device and connection: the problems, this device, each machine with how it is reached
// and the other devices its daemon reports with their own links, and the two copy buttons.
// Layout only; the texts come from the devices model.
import QtQuick
import QtQuick.Controls
import Tolvan.Common

ScrollView {
    id: devicesView
    objectName: "devices-view"
    required property var theme
    required property var model
    readonly property var face: model.view
    readonly property real small: theme.textSize - 2
    readonly property real medium: theme.textSize - 1
    readonly property var symbols: ({
        "iphone": "\u25AF", "ipad": "\u25AD", "visionpro": "\u25CE", "applewatch": "\u25F7",
        "laptopcomputer": "\u25B1", "desktopcomputer": "\u25A3"
    })
    clip: true
    contentWidth: availableWidth

    component Section: Rectangle {
        id: section
        default property alias content: body.children
        property string header
        width: parent.width
        height: body.implicitHeight + (header === "" ? 12 : 30)
        radius: 6
        color: Qt.alpha(devicesView.theme.text, 0.07)
        Text {
            visible: section.header !== ""
            x: 10
            y: 6
            text: section.header
            color: devicesView.theme.secondary
            font.pixelSize: devicesView.small
            font.bold: true
        }
        Column {
            id: body
            x: 10
            y: section.header === "" ? 6 : 24
            width: parent.width - 20
            spacing: 4
        }
    }
    component Badge: Text {
        property bool connected
        text: connected ? "Connected" : "Offline"
        color: connected ? devicesView.theme.done : devicesView.theme.idle
        font.pixelSize: devicesView.small
    }

    Column {
        width: devicesView.availableWidth - 24
        x: 12
        y: 12
        spacing: 10
        bottomPadding: 24

        Section {
            objectName: "devices-problems"
            visible: devicesView.face.warnings.length > 0
            header: "Needs a look"
            Repeater {
                model: devicesView.face.warnings
                Row {
                    id: warningRow
                    required property var modelData
                    spacing: 6
                    Glyph { name: "exclamationmark.triangle.fill"; color: devicesView.theme.blocked; font.pixelSize: devicesView.medium }
                    Text {
                        width: devicesView.availableWidth - 70
                        text: warningRow.modelData
                        wrapMode: Text.Wrap
                        color: devicesView.theme.text
                        font.pixelSize: devicesView.medium
                    }
                }
            }
        }

        Section {
            objectName: "devices-this-device"
            header: devicesView.face.header
            Row {
                spacing: 10
                Text {
                    width: 20
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: devicesView.symbols[devicesView.face.symbol] || ""
                    color: devicesView.theme.accent
                    font.pixelSize: devicesView.theme.textSize + 2
                }
                Column {
                    spacing: 2
                    Text { text: devicesView.face.name; color: devicesView.theme.text; font.pixelSize: devicesView.theme.textSize }
                    Text { text: devicesView.face.detail; color: devicesView.theme.secondary; font.pixelSize: devicesView.small }
                }
            }
            Text {
                visible: devicesView.face.cloudStatus !== ""
                text: devicesView.face.cloudStatus
                color: devicesView.theme.secondary
                font.pixelSize: devicesView.small
            }
            Text {
                objectName: "devices-tailnet"
                visible: text !== ""
                text: devicesView.face.tailnet
                color: devicesView.theme.secondary
                font.pixelSize: devicesView.small
            }
        }

        Repeater {
            model: devicesView.face.machines
            Section {
                required property var modelData
                id: machineSection
                objectName: "devices-machine-" + modelData.id
                header: modelData.name
                readonly property var machine: modelData
                Item {
                    width: parent.width
                    height: machineText.implicitHeight
                    Column {
                        id: machineText
                        width: parent.width - badge.width - 8
                        spacing: 2
                        Text { text: machineSection.machine.via; color: devicesView.theme.text; font.pixelSize: devicesView.medium }
                        TextEdit {
                            width: parent.width
                            text: machineSection.machine.detail
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            color: devicesView.theme.secondary
                            font.pixelSize: devicesView.small
                        }
                    }
                    Badge { id: badge; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; connected: machineSection.machine.connected }
                }
                Repeater {
                    model: machineSection.machine.devices
                    Column {
                        id: deviceColumn
                        required property var modelData
                        width: machineSection.width - 20
                        spacing: 4
                        topPadding: 2
                        bottomPadding: 2
                        Item {
                            width: parent.width
                            height: deviceText.implicitHeight
                            Row {
                                spacing: 10
                                Text {
                                    width: 20
                                    anchors.verticalCenter: parent.verticalCenter
                                    horizontalAlignment: Text.AlignHCenter
                                    text: devicesView.symbols[deviceColumn.modelData.symbol] || ""
                                    color: deviceColumn.modelData.connected ? devicesView.theme.accent : devicesView.theme.faint
                                    font.pixelSize: devicesView.theme.textSize + 2
                                }
                                Column {
                                    id: deviceText
                                    spacing: 2
                                    Text { text: deviceColumn.modelData.name; color: devicesView.theme.text; font.pixelSize: devicesView.theme.textSize }
                                    Text { text: deviceColumn.modelData.status; color: devicesView.theme.secondary; font.pixelSize: devicesView.small }
                                }
                            }
                            Badge { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; connected: deviceColumn.modelData.connected }
                        }
                        Repeater {
                            model: deviceColumn.modelData.links
                            Row {
                                id: linkRow
                                required property var modelData
                                x: 30
                                spacing: 6
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 6; height: 6; radius: 3
                                    color: linkRow.modelData.connected ? devicesView.theme.done : devicesView.theme.idle
                                }
                                Text { text: linkRow.modelData.machine; color: devicesView.theme.text; font.pixelSize: devicesView.small }
                                Text {
                                    width: devicesView.availableWidth - 160
                                    text: linkRow.modelData.text
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    wrapMode: Text.Wrap
                                    color: devicesView.theme.secondary
                                    font.pixelSize: devicesView.small
                                }
                            }
                        }
                    }
                }
                Text {
                    visible: machineSection.machine.none !== ""
                    text: machineSection.machine.none
                    color: devicesView.theme.faint
                    font.pixelSize: devicesView.small
                }
            }
        }

        Section {
            Button {
                objectName: "copy-devices-report"
                text: "\u2750  Copy devices report"
                onClicked: devicesView.model.copyReport()
            }
            Button {
                objectName: "copy-repair-request"
                text: "\u2750  Copy repair request"
                onClicked: devicesView.model.copyRepairRequest()
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Each device tells every machine it reaches who it is and how its own connections are doing, so any device sees them all."
            color: devicesView.theme.faint
            font.pixelSize: devicesView.small
        }
    }
}
