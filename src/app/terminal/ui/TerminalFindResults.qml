pragma ComponentBehavior: Bound
// The fetched lines of the pane's recent output over the live terminal, every occurrence of the
// query marked and the selected one scrolled to the middle. Layout and bindings only.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: results
    required property var find
    required property var theme
    objectName: "terminal-find-results"
    // Opaque: the live screen under the results would show through any veil.
    color: theme.background
    // A result line clicked takes the keyboard from the bar: Escape there leaves the find as it
    // does from the bar, and the agent's pane never hears it.
    Keys.onEscapePressed: (event) => { event.accepted = true; results.find.close() }

    Text {
        id: scope
        objectName: "terminal-find-scope"
        x: 10
        y: 54
        text: results.find.scope
        color: results.theme.secondary
        font.pixelSize: results.theme.textSize - 2
    }

    ListView {
        id: list
        objectName: "terminal-find-lines"
        anchors.top: scope.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        clip: true
        model: results.find.lines
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        contentWidth: Math.max(width, widest)
        property real widest: 0
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: TextEdit {
            required property var model
            objectName: "terminal-find-line-" + model.number
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.RichText
            text: model.html
            color: results.theme.text
            font.family: results.theme.monoFont || "monospace"
            font.pixelSize: results.theme.textSize
            Component.onCompleted: list.widest = Math.max(list.widest, implicitWidth)
        }

        NumberAnimation { id: follow; target: list; property: "contentY"; duration: 120; easing.type: Easing.OutCubic }
        function centre(line) {
            if (line <= 0 || line > count)
                return
            var from = contentY
            positionViewAtIndex(line - 1, ListView.Center)
            var to = contentY
            if (Math.abs(to - from) < 0.5)
                return
            contentY = from
            follow.from = from
            follow.to = to
            follow.restart()
        }
    }

    Connections {
        target: results.find
        function onSelectedLineChanged() { list.centre(results.find.selectedLine) }
    }
}
