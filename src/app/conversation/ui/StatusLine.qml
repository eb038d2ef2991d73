// One pane's status line: its segments in one line, each in its theme colour (Qt 6.4's text has
// no switch for digits of equal width). For a Claude Code or Codex pane the line is a button opening the agent's command
// menu. `model` is the pane's StatusLineModel.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tolvan.Common

AbstractButton {
    id: line
    objectName: "statusLine"
    property var theme: AppWindow.theme
    // Given by the loader that made the line, once it is made.
    property var model: null
    // The model goes before its loader when the reply area lets go of it: nothing reads it then.
    readonly property bool hasMenu: !!line.model && line.model.menu.length > 0
    enabled: hasMenu
    hoverEnabled: hasMenu
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    Accessible.name: !line.model ? "" : hasMenu ? "Status: " + line.model.text : line.model.text
    onClicked: commands.popup(line, 0, line.height)

    contentItem: Text {
        objectName: "statusLineText"
        textFormat: Text.StyledText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: line.theme.textSize - 2
        color: line.theme.secondary
        opacity: line.hovered ? 0.75 : 1
        text: {
            var parts = []
            var segments = line.model ? line.model.segments : []
            for (var i = 0; i < segments.length; ++i) {
                var escaped = segments[i].text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                var colour = segments[i].colour
                parts.push(colour === "" ? escaped
                                         : "<font color=\"" + line.theme[colour] + "\">" + escaped + "</font>")
            }
            return parts.join(" \u00b7 ")
        }
    }
    background: null

    Menu {
        id: commands
        objectName: "statusLineMenu"
        Repeater {
            model: line.model ? line.model.menu : []
            MenuItem {
                id: command
                required property var modelData
                objectName: "statusLineCommand" + modelData.index
                text: modelData.title
                onTriggered: line.model.choose(command.modelData.index)
            }
        }
    }
}
