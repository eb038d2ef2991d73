pragma ComponentBehavior: Bound
// One palette's card in the theme gallery, drawn in that palette's colours with the current
// theme's sizes and glass. Layout and bindings only: the card's fill and selection come from the
// settings view-model.
import QtQuick
import Tolvan.Common

Item {
    id: card
    required property var swatch
    required property var theme
    readonly property real s: theme.textSize
    signal chosen()
    objectName: swatch.identifier
    implicitHeight: content.implicitHeight + 20 / 13 * s
    Accessible.role: Accessible.Button
    Accessible.name: swatch.name
    Accessible.checkable: true
    Accessible.checked: swatch.selected

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: card.swatch.fill
        opacity: card.swatch.fillOpacity
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: card.swatch.selected ? 2 : 1
        border.color: card.swatch.selected ? swatch.accent : (swatch.isLight ? Qt.rgba(0, 0, 0, 0.14) : Qt.rgba(1, 1, 1, 0.14))
    }
    Column {
        id: content
        x: 10 / 13 * card.s
        y: 10 / 13 * card.s
        width: card.width - 20 / 13 * card.s
        spacing: 5 / 13 * card.s
        Item {
            width: parent.width
            height: name.implicitHeight
            Text {
                id: name
                width: parent.width - (check.visible ? check.width + 4 : 0)
                elide: Text.ElideRight
                text: card.swatch.name
                color: card.swatch.text
                font.pixelSize: card.s - 1
                font.weight: Font.Medium
            }
            Glyph {
                id: check
                anchors.right: parent.right
                visible: card.swatch.selected
                name: "checkmark.circle.fill"
                color: card.swatch.check
                font.pixelSize: card.s - 1
            }
        }
        Row {
            Repeater {
                model: [["let ", card.swatch.keyword], ["mood", card.swatch.variable], [" = ", card.swatch.text],
                        ["\"glass\"", card.swatch.string], [" // ", card.swatch.comment], ["42", card.swatch.number]]
                delegate: Text {
                    required property var modelData
                    text: modelData[0]
                    color: modelData[1]
                    font.family: card.theme.monoFont || "monospace"
                    font.pixelSize: card.s - 2
                }
            }
        }
        Row {
            spacing: 4
            Repeater {
                model: [card.swatch.blocked, card.swatch.working, card.swatch.done, card.swatch.success, card.swatch.accent]
                delegate: Rectangle {
                    required property var modelData
                    width: 7 / 13 * card.s
                    height: width
                    radius: width / 2
                    color: modelData
                }
            }
        }
    }
    TapHandler { onTapped: card.chosen() }
}
