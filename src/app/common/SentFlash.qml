// "Sent to" and the recipient in a capsule that drops in at the top of the window each time a
// message is sent, replacing the one shown, and leaves 1.8 s after its send. It never takes input.
import QtQuick
import Tolvan.Look

Item {
    id: flash
    property var theme
    // The last send: its "seq" (grows with each send) and the recipient's "title".
    property var note: ({})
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
        leave.stop()
        if (Look.reduceMotion) {
            capsule.opacity = 1
            capsule.scale = 1
            capsule.y = 0
        } else {
            enter.restart()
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
        x: (flash.width - width) / 2
        opacity: 0
        visible: opacity > 0
        width: row.implicitWidth + 32
        height: row.implicitHeight + 18
        radius: height / 2
        color: Qt.rgba(flash.fill.r, flash.fill.g, flash.fill.b, 0.85)
        border.width: 1
        border.color: Qt.rgba(flash.edge.r, flash.edge.g, flash.edge.b, 0.55)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Text {
                text: "\u2714"
                color: flash.theme.success
                font.pixelSize: flash.theme.textSize
            }
            Text {
                textFormat: Text.StyledText
                text: "<font color='" + flash.theme.secondary + "'>Sent to </font>"
                      + capsule.shownTitle.replace(/&/g, "&amp;").replace(/</g, "&lt;")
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
    ParallelAnimation {
        id: leave
        NumberAnimation { target: capsule; property: "scale"; to: 0.85; duration: 450; easing.type: Easing.OutCubic }
        NumberAnimation { target: capsule; property: "opacity"; to: 0; duration: 450; easing.type: Easing.OutCubic }
        NumberAnimation { target: capsule; property: "y"; to: -24; duration: 450; easing.type: Easing.OutCubic }
    }
}
