// The attention bell: a bell in the colour of the most urgent waiting item's level, outlined
// while nothing waits, filled with the count as a badge at its top trailing corner otherwise.
// Layout and bindings only; the face is `model` (an AttentionBellModel).
import QtQuick
import QtQuick.Controls

Item {
    id: bell
    objectName: "attention-bell"
    required property var theme
    required property var model
    // The level's colour, eased into when the level changes.
    property color tint: theme[model.colour]
    Behavior on tint { ColorAnimation { duration: 350; easing.type: Easing.OutBack; easing.overshoot: 0.5 } }
    implicitWidth: symbol.implicitWidth + badge.width / 2 + 8
    implicitHeight: Math.max(28, symbol.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: model.help
    ToolTip.text: model.help
    ToolTip.visible: hover.hovered
    HoverHandler { id: hover }

    Text {
        id: symbol
        objectName: "attention-bell-symbol"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: "\u{1F514}"
        font.pixelSize: bell.theme.textSize + 6
        // Outlined without a count, filled with one.
        color: bell.model.count > 0 ? bell.tint : "transparent"
        style: bell.model.count > 0 ? Text.Normal : Text.Outline
        styleColor: bell.tint
    }
    Rectangle {
        id: badge
        objectName: "attention-bell-badge"
        visible: bell.model.count > 0
        // Centred on the bell's top trailing corner, nudged right and up.
        x: symbol.x + symbol.width - width / 2 + 4
        y: symbol.y - 2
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
            font.pixelSize: Math.max(10, bell.theme.textSize - 4)
            font.bold: true
        }
    }
}
