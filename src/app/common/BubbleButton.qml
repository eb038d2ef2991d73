pragma ComponentBehavior: Bound
// One reply as a clickable bubble: a violet sparkle when the app suggested it, its shortcut
// number, title and detail line. A bubble numbered 1 to 9 also answers to Ctrl and its digit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common

AbstractButton {
    id: bubble
    property var theme: AppWindow.theme
    required property string title
    property int number: 0
    property bool prominent: false
    property string detail
    // "offered" (the agent's) or "inferred" (the app's own suggestion).
    property string source: "offered"
    implicitWidth: Math.min(row.implicitWidth + 24, maximumWidth)
    implicitHeight: row.implicitHeight + 14
    property real maximumWidth: 10000
    // The title keeps to one line, elided where the bubble is narrower (a follow-up).
    property bool singleLine: false
    opacity: !enabled ? 0.4 : (pressed ? 0.7 : 1)
    Accessible.name: title

    Shortcut {
        sequence: "Ctrl+" + bubble.number
        enabled: bubble.enabled && bubble.number >= 1 && bubble.number <= 9
        onActivated: bubble.clicked()
    }

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Under the pointer the face deepens; with the keyboard on it, it is ringed in the highlight.
    background: Rectangle {
        radius: 16
        color: bubble.prominent && !bubble.theme.matrix
               ? Qt.rgba(accent.value.r, accent.value.g, accent.value.b, bubble.hovered ? 0.42 : 0.28)
               : Qt.rgba(0.5, 0.5, 0.5, bubble.hovered ? 0.3 : 0.16)
        border.width: bubble.visualFocus ? 2 : 1
        border.color: bubble.visualFocus ? bubble.theme.controls.highlight
                    : Qt.rgba(0.5, 0.5, 0.5, bubble.hovered ? 0.5 : 0.25)
        QtObject { id: accent; property color value: bubble.theme.accent }
    }
    Keys.onReturnPressed: bubble.clicked()
    Keys.onEnterPressed: bubble.clicked()
    contentItem: Item {
        RowLayout {
            id: row
            x: 12
            y: 7
            width: bubble.width - 24
            spacing: 6
            Canvas {
                objectName: "bubble-sparkle"
                visible: bubble.source === "inferred"
                Layout.preferredWidth: 10
                Layout.preferredHeight: 10
                Layout.alignment: Qt.AlignVCenter
                Accessible.role: Accessible.Graphic
                Accessible.name: "Suggested by Tolvan"
                // A four-pointed star: quadratic curves between its points, each bent towards
                // the centre.
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    var c = width / 2, r = Math.min(width, height) / 2, k = 0.12 * r
                    ctx.fillStyle = "#b89bff"
                    ctx.beginPath()
                    ctx.moveTo(c, c - r)
                    ctx.quadraticCurveTo(c + k, c - k, c + r, c)
                    ctx.quadraticCurveTo(c + k, c + k, c, c + r)
                    ctx.quadraticCurveTo(c - k, c + k, c - r, c)
                    ctx.quadraticCurveTo(c - k, c - k, c, c - r)
                    ctx.fill()
                }
            }
            Text {
                visible: bubble.number > 0
                text: "Ctrl+" + bubble.number
                color: bubble.theme.faint
                font.pixelSize: bubble.theme.textSize - 2
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                // The agent's words with their emoji drawn whole. Each wraps between its words;
                // where one word is wider than the bubble it keeps to one line and is cut, as a
                // word broken over two lines reads as two words.
                WholeEmojiText {
                    objectName: "bubble-title"
                    text: bubble.title
                    wrapMode: bubble.singleLine || wordWrappedWidth > width + 0.5
                              ? Text.NoWrap : Text.WordWrap
                    maximumLineCount: wrapMode === Text.NoWrap ? 1 : 0
                    color: bubble.theme.text
                    font.pixelSize: bubble.theme.textSize
                    Layout.fillWidth: true
                    Layout.maximumWidth: bubble.maximumWidth - 24
                }
                WholeEmojiText {
                    objectName: "bubble-detail"
                    visible: bubble.detail.length > 0
                    text: bubble.detail
                    wrapMode: wordWrappedWidth > width + 0.5 ? Text.NoWrap : Text.WordWrap
                    maximumLineCount: wrapMode === Text.NoWrap ? 1 : 0
                    color: bubble.theme.secondary
                    font.pixelSize: bubble.theme.textSize - 2
                    Layout.fillWidth: true
                    Layout.maximumWidth: bubble.maximumWidth - 24
                }
            }
        }
    }
}
