// The added and removed line counts of a step's or a file's diffs, read out as one sentence.
import QtQuick

Row {
    id: counts
    required property var theme
    required property string added
    required property string removed
    required property string label
    objectName: "diff-counts"
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Text {
        visible: counts.added !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: counts.added
        color: counts.theme.success
        font.pixelSize: counts.theme.textSize - 2
        Accessible.ignored: true
    }
    Text {
        visible: counts.removed !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: counts.removed
        color: counts.theme.blocked
        font.pixelSize: counts.theme.textSize - 2
        Accessible.ignored: true
    }
}
