// The window's backdrop, behind every screen of the main window: the user's picture, when one is
// set and may show (never behind "matrix"), under the background colour at the window's tint, so
// the picture shows through as the desktop would through glass. The window itself stays a plain
// opaque one: no material is drawn. A picture that cannot be read shows nothing and is not read
// again until its path changes.
import QtQuick

Item {
    id: glass
    required property var theme
    // Whether the user's picture may show here.
    property bool image: true

    Image {
        objectName: "glass-picture"
        anchors.fill: parent
        source: glass.image ? glass.theme.backgroundImageUrl : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        smooth: true
        visible: status === Image.Ready
    }
    Rectangle {
        objectName: "glass-tint"
        anchors.fill: parent
        color: glass.theme.background
        opacity: glass.theme.matrix ? 1 : glass.theme.windowTint
    }
}
