// The find bar over the live terminal: the query, the summary, previous and next, Refresh, Live
// and close. It takes the keyboard each time it is shown. Layout and bindings only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common

Rectangle {
    id: bar
    required property var find
    required property var theme
    objectName: "terminal-find-bar"
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: Qt.rgba(Qt.color(theme.background).r, Qt.color(theme.background).g, Qt.color(theme.background).b, 0.92)
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)

    onVisibleChanged: if (visible) query.forceActiveFocus()
    // Escape leaves the find, as its close button does; the agent's pane never hears it.
    Keys.onEscapePressed: (event) => { event.accepted = true; bar.find.close() }
    Component.onCompleted: if (visible) query.forceActiveFocus()

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        Glyph { name: "magnifyingglass"; color: bar.theme.text; font.pixelSize: bar.theme.textSize - 2 }
        Text {
            // A narrow bar keeps its buttons and gives up its title (the field says it too).
            visible: bar.width >= 640
            text: "Find recent output"
            color: bar.theme.text
            font.pixelSize: bar.theme.textSize - 2
            font.weight: Font.DemiBold
        }
        TextField {
            id: query
            objectName: "terminal-find-query"
            Layout.fillWidth: true
            Layout.minimumWidth: 80
            placeholderText: "Find recent output"
            text: bar.find.query
            onTextEdited: bar.find.query = text
            color: bar.theme.text
            placeholderTextColor: bar.theme.secondary
            font.pixelSize: bar.theme.textSize - 1
        }
        Text {
            objectName: "terminal-find-summary"
            text: bar.find.summary
            color: bar.find.failed ? "#e5484d" : bar.theme.secondary
            font.pixelSize: bar.theme.textSize - 2
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.minimumWidth: 72
            Layout.maximumWidth: 260
            horizontalAlignment: Text.AlignLeft
        }
        ToolButton {
            objectName: "terminal-find-previous"
            text: "▲"
            enabled: bar.find.matchCount > 0
            onClicked: bar.find.selectPrevious()
            Accessible.name: "Previous match"
            palette.buttonText: bar.theme.text
            focusPolicy: Qt.NoFocus
        }
        ToolButton {
            objectName: "terminal-find-next"
            text: "▼"
            enabled: bar.find.matchCount > 0
            onClicked: bar.find.selectNext()
            Accessible.name: "Next match"
            palette.buttonText: bar.theme.text
            focusPolicy: Qt.NoFocus
        }
        ToolButton {
            objectName: "terminal-find-refresh"
            text: "Refresh"
            enabled: !bar.find.loading
            onClicked: bar.find.refresh()
            palette.buttonText: bar.theme.text
            focusPolicy: Qt.NoFocus
        }
        ToolButton {
            objectName: "terminal-find-live"
            text: "Live"
            onClicked: bar.find.returnLive()
            palette.buttonText: bar.theme.text
            focusPolicy: Qt.NoFocus
        }
        ToolButton {
            objectName: "terminal-find-close"
            text: "✕"
            onClicked: bar.find.close()
            Accessible.name: "Close Find"
            palette.buttonText: bar.theme.text
            focusPolicy: Qt.NoFocus
        }
    }
}
