// The main window: the fleet's attention queue as a plain list, through the same view-model the
// sidebar will use. Layout and bindings only; every value and action is the fleet's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    objectName: "main"
    title: "Tolvan"
    width: 1320
    height: 840
    minimumWidth: 980
    minimumHeight: 600
    visible: true
    color: "#f8f9fa"

    menuBar: MenuBar {
        Menu {
            title: "Tolvan"
            Action { text: "Settings…"; shortcut: "Ctrl+,"; onTriggered: fleet.show("settings") }
            MenuSeparator {}
            Action { text: "Quit Tolvan"; shortcut: StandardKey.Quit; onTriggered: Qt.quit() }
        }
        Menu {
            title: "View"
            Action { text: "Next Needs You"; shortcut: "Ctrl+J"; onTriggered: fleet.next() }
            Action { text: "Home"; shortcut: "Ctrl+0"; onTriggered: fleet.show("home") }
            Action { text: "Overview"; shortcut: "Ctrl+Shift+O"; onTriggered: fleet.show("overview") }
            MenuSeparator {}
            Action { text: "Zoom In"; shortcut: "Ctrl+="; onTriggered: fleet.zoom(1) }
            Action { text: "Zoom Out"; shortcut: "Ctrl+-"; onTriggered: fleet.zoom(-1) }
            Action { text: "Actual Size"; onTriggered: fleet.zoom(0) }
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            Label {
                text: fleet.headline
                font.pixelSize: 18
                font.bold: true
                Layout.fillWidth: true
            }
            Label {
                text: fleet.lastAnswer
                color: "#495057"
            }
            Button {
                text: "Next Needs You"
                enabled: fleet.needsYou > 0
                onClicked: fleet.next()
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 220
            text: fleet.machines.length > 0 ? fleet.machines : "No machines yet"
            color: "#495057"
            wrapMode: Text.Wrap
        }

        ListView {
            id: queueList
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: fleet.queue
            spacing: 8
            clip: true
            delegate: QueueRow {
                width: queueList.width
                onOpen: fleet.openRow(index)
                onAnswer: function(choice) { fleet.answerRow(index, choice) }
            }
            Label {
                anchors.centerIn: parent
                visible: queueList.count === 0
                text: "Nothing needs you"
                color: "#868e96"
                font.pixelSize: 16
            }
        }
    }
}
