pragma ComponentBehavior: Bound
import QtQuick
import Tolvan.Diagrams 1.0

// A diagram in its appearance's colours, or the reason it cannot be drawn.
Item {
    id: view
    property alias source: diagram.source
    property alias background: diagram.background
    property alias foreground: diagram.foreground
    property alias accent: diagram.accent
    readonly property alias parseError: diagram.parseError
    readonly property alias ready: diagram.ready
    property alias transparent: diagram.transparent
    property alias textSize: diagram.textSize
    readonly property alias diagramSize: diagram.diagramSize
    /// False: the view shows nothing for a source that does not parse (its host shows the
    /// source instead).
    property bool showsError: true
    implicitWidth: diagram.parseError.length > 0 ? error.implicitWidth : diagram.implicitWidth
    implicitHeight: diagram.parseError.length > 0 ? error.implicitHeight : diagram.implicitHeight

    DiagramItem {
        id: diagram
        objectName: "diagramItem"
        anchors.fill: parent
        visible: parseError.length === 0
    }

    Text {
        id: error
        objectName: "diagramError"
        anchors.fill: parent
        visible: view.showsError && diagram.parseError.length > 0
        text: diagram.parseError
        color: diagram.foreground
        opacity: 0.7
        wrapMode: Text.Wrap
        font.pixelSize: 13
    }
}
