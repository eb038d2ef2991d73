// "Sent to" and the recipient in a capsule that drops in at the top of the window each time a
// message is sent, replacing the one shown, and leaves 1.8 s after its send; its checkmark bounces
// at each send and it casts a soft green glow. An answer kept for a machine that is away has not
// gone: the capsule says it is kept until the machine is back, with no checkmark. It never takes
// input.
import QtQuick
import Tolvan.Onboarding

Item {
    id: flash
    required property var theme
    // The last send: its "seq" (grows with each send), the recipient's "title" and, when it waits
    // for its machine, that machine's name as "keptFor".
    required property var note
    property var shownSeq: undefined
    // The theme hands colours over as texts; these read them as colours for their components.
    readonly property color fill: theme.background
    readonly property color edge: theme.success
    enabled: false
    implicitWidth: capsule.width
    implicitHeight: capsule.height

    onNoteChanged: {
        if (!note || note.seq === undefined || note.seq === shownSeq)
            return
        shownSeq = note.seq
        capsule.shownTitle = note.title || ""
        capsule.keptFor = note.keptFor || ""
        leave.stop()
        capsule.bounceTime = -1
        if (Look.reduceMotion) {
            capsule.opacity = 1
            capsule.scale = 1
            capsule.y = 0
        } else {
            enter.restart()
            bounceRun.restart()
        }
        stay.restart()
    }

    Timer {
        id: stay
        interval: 1800
        onTriggered: Look.reduceMotion ? capsule.opacity = 0 : leave.restart()
    }

    Rectangle {
        id: capsule
        objectName: "sent-flash"
        property string shownTitle
        property string keptFor
        // Seconds into the checkmark's bounce; outside it the mark rests at its size.
        property real bounceTime: -1
        x: (flash.width - width) / 2
        opacity: 0
        visible: opacity > 0
        width: row.implicitWidth + 32
        height: row.implicitHeight + 18
        radius: height / 2
        color: Qt.rgba(flash.fill.r, flash.fill.g, flash.fill.b, 0.85)
        border.width: 1
        border.color: Qt.rgba(flash.edge.r, flash.edge.g, flash.edge.b, 0.55)
        // The glow: Qt Quick 6.4 has no shadow effect, so a canvas blurs the capsule's shape in
        // the success colour. The shape itself is drawn far off the canvas, so only its shadow,
        // shifted back by the same distance, lands there.
        Canvas {
            id: glow
            objectName: "sent-flash-glow"
            readonly property real reach: 32
            z: -1
            x: -reach
            y: -reach
            width: capsule.width + 2 * reach
            height: capsule.height + 2 * reach
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const away = width + 2 * reach
                const h = capsule.height
                const r = h / 2
                ctx.shadowColor = Qt.rgba(flash.edge.r, flash.edge.g, flash.edge.b, 0.35)
                ctx.shadowBlur = 16
                ctx.shadowOffsetX = away
                ctx.shadowOffsetY = 0
                ctx.fillStyle = "black"
                ctx.beginPath()
                ctx.roundedRect(reach - away, reach, capsule.width, h, r, r)
                ctx.fill()
            }
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Text {
                objectName: "sent-flash-check"
                visible: capsule.keptFor === ""
                text: "\u2714"
                color: flash.theme.success
                font.pixelSize: flash.theme.textSize
                scale: Look.bounce(capsule.bounceTime)
            }
            Text {
                objectName: "sent-flash-text"
                textFormat: Text.StyledText
                text: capsule.keptFor === ""
                      ? "<font color='" + flash.theme.secondary + "'>Sent to </font>"
                        + capsule.shownTitle.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                      : "<font color='" + flash.theme.secondary + "'>Kept for </font>"
                        + capsule.shownTitle.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                        + "<font color='" + flash.theme.secondary + "'> until "
                        + capsule.keptFor.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                        + " is back</font>"
                color: flash.theme.text
                font.pixelSize: flash.theme.textSize
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
    ParallelAnimation {
        id: enter
        SpringAnimation { target: capsule; property: "scale"; from: 0.85; to: 1; spring: 4; damping: 0.3 }
        NumberAnimation { target: capsule; property: "opacity"; from: 0; to: 1; duration: 250 }
        SpringAnimation { target: capsule; property: "y"; from: -24; to: 0; spring: 4; damping: 0.3 }
    }
    NumberAnimation {
        id: bounceRun
        target: capsule
        property: "bounceTime"
        from: 0
        to: 0.5
        duration: 500
    }
    ParallelAnimation {
        id: leave
        NumberAnimation { target: capsule; property: "scale"; to: 0.85; duration: 450; easing.type: Easing.OutCubic }
        NumberAnimation { target: capsule; property: "opacity"; to: 0; duration: 450; easing.type: Easing.OutCubic }
        NumberAnimation { target: capsule; property: "y"; to: -24; duration: 450; easing.type: Easing.OutCubic }
    }
}
