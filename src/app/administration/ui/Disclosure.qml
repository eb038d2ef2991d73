// A titled group, folded or open as its section's state says; a click on the title asks to
// toggle it.
import QtQuick

Column {
    id: group
    required property var theme
    required property string title
    property bool open: false
    signal toggled
    default property alias content: body.data
    spacing: 6
    Text {
        objectName: group.objectName.length > 0 ? group.objectName + "-title" : ""
        text: (group.open ? "▾  " : "▸  ") + group.title
        color: group.theme.text
        font.pixelSize: group.theme.textSize
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        TapHandler { onTapped: group.toggled() }
    }
    Column {
        id: body
        visible: group.open
        width: parent.width
        leftPadding: 14
        spacing: 6
    }
}
