// One entry of the attention queue: what waits, on which machine, and its choices.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: row
    required property int index
    required property string title
    required property string kindLabel
    required property string machine
    required property string pane
    required property string question
    required property var choices
    required property bool selected
    signal open()
    signal answer(string choice)

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: selected ? "#fff4e6" : "white"
    border.color: selected ? "#e8590c" : "#dee2e6"

    MouseArea {
        anchors.fill: parent
        onClicked: row.open()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 6
        RowLayout {
            Label {
                text: row.kindLabel
                font.bold: true
                color: "#e8590c"
            }
            Label {
                text: row.title
                font.bold: true
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Label {
                text: row.machine + " · " + row.pane
                color: "#868e96"
            }
        }
        Label {
            visible: row.question.length > 0
            text: row.question
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: row.choices
                delegate: Button {
                    required property string modelData
                    text: modelData
                    onClicked: row.answer(modelData)
                }
            }
        }
    }
}
