// The next-needs-you capsule: how many agents wait, and a jump to the next of them.
import QtQuick
import QtQuick.Controls
import Tolvan
import Tolvan.Common
import Tolvan.Sidebar

AbstractButton {
    id: button
    required property SidebarModel sidebar
    required property WindowModel window
    objectName: "next-needs-you"
    property var theme: AppWindow.theme
    property var face: button.window.next
    property int count: button.window.needsYou
    readonly property color base: theme.matrix ? theme.text : (theme.isLight ? "black" : "white")
    Accessible.name: face.label
    ToolTip.visible: hovered
    ToolTip.text: face.help
    implicitWidth: Math.max(30, row.implicitWidth + 12) + 2 * face.sidePadding
    implicitHeight: 30
    onClicked: button.window.goNext()

    // Seconds into the pulse; its scale and glow are the sidebar's rule.
    property real pulseTime: 0
    readonly property var pulse: button.sidebar.nextPulse(pulseTime)
    scale: pulse.scale

    background: Rectangle {
        radius: height / 2
        color: button.count > 0 ? Qt.rgba(tint.blocked.r, tint.blocked.g, tint.blocked.b, 0.22)
                         : Qt.rgba(button.base.r, button.base.g, button.base.b, 0.07)
        border.width: 1
        border.color: button.count > 0 ? Qt.rgba(tint.blocked.r, tint.blocked.g, tint.blocked.b, 0.35)
                                : Qt.rgba(button.base.r, button.base.g, button.base.b, 0.10)
        QtObject { id: tint; property color blocked: button.theme.blocked }
        // The glow: a shadow centred under the capsule in the blocked colour, its opacity and
        // blur following the pulse. Qt Quick 6.4 has no shadow effect, so a canvas blurs the
        // capsule's shape drawn far off it, and only the shadow, shifted back, lands here.
        Canvas {
            id: glow
            objectName: "next-needs-you-glow"
            readonly property real reach: 24
            readonly property real amount: button.pulse.glow
            z: -1
            x: -reach
            y: -reach
            width: parent.width + 2 * reach
            height: parent.height + 2 * reach
            visible: amount > 0
            onAmountChanged: requestPaint()
            onWidthChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (amount <= 0)
                    return
                const away = width + 2 * reach
                const w = width - 2 * reach
                const h = height - 2 * reach
                ctx.shadowColor = Qt.rgba(tint.blocked.r, tint.blocked.g, tint.blocked.b, amount)
                ctx.shadowBlur = 12 * amount
                ctx.shadowOffsetX = away
                ctx.shadowOffsetY = 0
                ctx.fillStyle = "black"
                ctx.beginPath()
                ctx.roundedRect(reach - away, reach, w, h, h / 2, h / 2)
                ctx.fill()
                // Not under the capsule's translucent fill, where it would drown the count.
                ctx.shadowColor = "transparent"
                ctx.globalCompositeOperation = "destination-out"
                ctx.beginPath()
                ctx.roundedRect(reach, reach, w, h, h / 2, h / 2)
                ctx.fill()
            }
        }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Glyph {
                name: button.face.symbol
                font.pixelSize: button.theme.textSize
                color: button.count > 0 ? button.theme.blocked : button.theme.secondary
            }
            Text {
                visible: button.face.showsCount
                text: button.count
                font.pixelSize: button.theme.textSize
                font.bold: true
                color: button.theme.blocked
            }
        }
    }
    // A pulse on every change of the count, up or down.
    onCountChanged: bump.restart()
    NumberAnimation {
        id: bump
        target: button
        property: "pulseTime"
        from: 0
        to: 0.8
        duration: 800
    }
}
