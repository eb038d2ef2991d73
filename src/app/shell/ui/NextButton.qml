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
    // The theme hands its colours as names; mixing takes colours.
    readonly property color secondary: theme.secondary
    readonly property color blocked: theme.blocked
    Accessible.name: face.label
    ToolTip.visible: hovered
    ToolTip.text: face.help
    implicitWidth: shownWidth
    implicitHeight: 30
    onClicked: button.window.goNext()

    // Size and colours that follow a change of the count spring from the look the capsule had
    // to the new one (the sidebar's rule); any other change of size (the text measured, the
    // text size) shows at once. The count and the face that sizes the capsule change one after
    // the other, in either order: a change of size within half a second of the count's is the
    // count's.
    readonly property real targetWidth: Math.max(30, row.implicitWidth + 12) + 2 * face.sidePadding
    readonly property real waiting: count > 0 ? 1 : 0
    property real springTime: 10
    readonly property real springProgress: button.sidebar.nextSpring(springTime)
    property real fromWidth: 0
    property real fromWaiting: waiting
    readonly property real shownWidth: spring.running
                                       ? fromWidth + (targetWidth - fromWidth) * springProgress
                                       : targetWidth
    readonly property real shownWaiting: spring.running
                                         ? fromWaiting + (waiting - fromWaiting) * springProgress
                                         : waiting
    property int lastCount: count
    property real settledWidth: targetWidth // the width before the latest change of size
    property real currentWidth: targetWidth
    property double countChangedAt: 0
    property double sizeChangedAt: 0
    function startSpring(width) {
        fromWidth = width
        spring.restart()
    }
    onCountChanged: {
        const now = Date.now()
        countChangedAt = now
        fromWaiting = spring.running ? shownWaiting : (lastCount > 0 ? 1 : 0)
        lastCount = count
        startSpring(now - sizeChangedAt < 500 ? settledWidth
                                              : (spring.running ? shownWidth : targetWidth))
        bump.restart()
    }
    onTargetWidthChanged: {
        const now = Date.now()
        // A burst of changes (the face's padding, then the count's text) springs from the width
        // shown before its first, also while an earlier spring is still settling.
        const shownWas = spring.running ? fromWidth + (currentWidth - fromWidth) * springProgress
                                        : currentWidth
        if (now - sizeChangedAt >= 500)
            settledWidth = shownWas
        sizeChangedAt = now
        currentWidth = targetWidth
        if (!spring.running && now - countChangedAt < 500) {
            fromWaiting = waiting
            startSpring(settledWidth)
        }
    }
    NumberAnimation {
        id: spring
        target: button
        property: "springTime"
        from: 0
        to: 1
        duration: 1000
    }
    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                       a.a + (b.a - a.a) * t)
    }

    // Seconds into the pulse; its scale and glow are the sidebar's rule.
    property real pulseTime: 0
    readonly property var pulse: button.sidebar.nextPulse(pulseTime)
    scale: pulse.scale

    background: Rectangle {
        radius: height / 2
        color: button.mix(Qt.rgba(button.base.r, button.base.g, button.base.b, 0.07),
                          Qt.rgba(tint.blocked.r, tint.blocked.g, tint.blocked.b, 0.22),
                          button.shownWaiting)
        border.width: 1
        border.color: button.mix(Qt.rgba(button.base.r, button.base.g, button.base.b, 0.10),
                                 Qt.rgba(tint.blocked.r, tint.blocked.g, tint.blocked.b, 0.35),
                                 button.shownWaiting)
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
                objectName: "next-needs-you-symbol"
                name: button.face.symbol
                font.pixelSize: button.theme.textSize
                color: button.mix(button.secondary, button.blocked, button.shownWaiting)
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
    // A pulse on every change of the count, up or down (started with the spring above).
    NumberAnimation {
        id: bump
        target: button
        property: "pulseTime"
        from: 0
        to: 0.8
        duration: 800
    }
}
