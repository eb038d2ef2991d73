// The attention bell: a bell in the colour of the most urgent waiting item's level, outlined
// while nothing waits, filled with the count as a badge at its top trailing corner otherwise.
// Layout and bindings only; the face is `model` (an AttentionBellModel).
import QtQuick
import QtQuick.Controls
import Tolvan.Common

Item {
    id: bell
    objectName: "attention-bell"
    required property var theme
    required property var model
    // The level's colour, eased into when the level changes.
    property color tint: theme[model.colour]
    Behavior on tint { ColorAnimation { duration: 350; easing.type: Easing.OutBack; easing.overshoot: 0.5 } }
    // Room for the badge, which stands 10 points past the bell.
    implicitWidth: symbol.implicitWidth + 12
    implicitHeight: Math.max(28, symbol.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: model.help
    ToolTip.text: model.help
    ToolTip.visible: hover.hovered
    HoverHandler { id: hover }

    // Drawn, so it takes the level's colour: the desktop's emoji font draws a bell character in
    // its own yellow whatever colour it is given.
    Glyph {
        id: symbol
        objectName: "attention-bell-symbol"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        name: bell.model.count > 0 ? "bell.fill" : "bell"
        font.pixelSize: bell.theme.textSize + 6
        color: bell.tint
    }
    Rectangle {
        id: badge
        objectName: "attention-bell-badge"
        visible: bell.model.count > 0
        // At the bell's top trailing corner, shifted 10 points right and 3 up.
        x: symbol.x + symbol.width - width + 10
        y: symbol.y - 3
        width: Math.max(15, count.implicitWidth + 8)
        height: count.implicitHeight + 2
        radius: height / 2
        color: bell.tint
        Text {
            id: count
            objectName: "attention-bell-count"
            anchors.centerIn: parent
            text: bell.model.badge
            color: bell.theme.background
            font.pixelSize: bell.theme.textSize - 5
            font.bold: true
        }
    }
}
