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
    // The bubble's face, tinted with the accent when it is the prominent one; with the keyboard
    // on it, it is ringed in the highlight. The press dims the whole bubble (`opacity` above).
    background: BubbleFill {
        theme: bubble.theme
        tint: bubble.prominent ? bubble.theme.accent : null
        Rectangle {
            objectName: "bubble-focus"
            anchors.fill: parent
            radius: 16
            color: "transparent"
            visible: bubble.visualFocus
            border.width: 2
            border.color: bubble.theme.controls.highlight
        }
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
            // The row's items stand on the title's first baseline: the mark's foot, the
            // number's and the title's letters.
            Canvas {
                objectName: "bubble-sparkle"
                visible: bubble.source === "inferred"
                Layout.preferredWidth: 10
                Layout.preferredHeight: 10
                Layout.alignment: Qt.AlignBaseline
                baselineOffset: height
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
                objectName: "bubble-number"
                visible: bubble.number > 0
                text: "Ctrl+" + bubble.number
                // On the accent's tint the faint and secondary colours of some light palettes
                // fall under a contrast of 3 to 1 (solarized and ayu light): the prominent
                // bubble's number takes the text colour there.
                color: bubble.prominent && !bubble.theme.matrix ? bubble.theme.text
                                                                : bubble.theme.faint
                font.pixelSize: bubble.theme.textSize - 2
                Layout.alignment: Qt.AlignBaseline
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                baselineOffset: titleText.y + titleText.baselineOffset
                // The agent's words with their emoji drawn whole. The title wraps between its
                // words, and a word wider than the bubble runs on over further lines; a
                // follow-up keeps to its one line.
                WholeEmojiText {
                    id: titleText
                    objectName: "bubble-title"
                    text: bubble.title
                    wrapMode: bubble.singleLine ? Text.NoWrap : Text.Wrap
                    maximumLineCount: bubble.singleLine ? 1 : 0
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
