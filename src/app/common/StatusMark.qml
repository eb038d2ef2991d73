// An agent's status as the sidebar shows it: a dot for blocked (it pulses once when the agent
// becomes blocked, and glows) and done, an open ring while it works, an empty dot's room otherwise.
// When the agent goes back to work after it was blocked or done, a ring ripples out from the mark.
// The ripple and pulse never take input and stay still when the desktop asks for less motion.
import QtQuick
import Tolvan.Onboarding

Item {
    id: mark
    required property string status
    required property var theme
    property int ripples: 0
    // Seconds into the current ripple; below 0 none has played.
    property real rippleTime: -1
    property string shown: ""
    implicitWidth: dot.width
    implicitHeight: dot.height

    Component.onCompleted: shown = status
    onStatusChanged: {
        if (Look.startsRipple(shown, status)) {
            ripples += 1
            if (!Look.reduceMotion)
                rippleRun.restart()
        }
        if (status === "blocked" && shown !== "blocked" && !Look.reduceMotion)
            pulse.restart()
        shown = status
    }

    // The blocked agent's glow.
    Rectangle {
        visible: mark.status === "blocked"
        anchors.centerIn: dot
        width: dot.width + 6
        height: width
        radius: width / 2
        color: mark.theme.blocked
        opacity: 0.35
    }
    StatusDot {
        id: dot
        objectName: "status-mark-dot"
        tint: mark.status === "blocked" ? mark.theme.blocked
            : mark.status === "done" ? mark.theme.done : "transparent"
        SequentialAnimation on scale {
            id: pulse
            running: false
            NumberAnimation { to: 1.35; duration: 250; easing.type: Easing.OutQuad }
            NumberAnimation { to: 1; duration: 350; easing.type: Easing.InOutQuad }
        }
    }
    Rectangle {
        visible: mark.status === "working"
        anchors.fill: dot
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: mark.theme.working
    }
    Rectangle {
        objectName: "status-mark-ripple"
        property var frame: Look.ripple(mark.rippleTime)
        anchors.fill: dot
        radius: width / 2
        color: "transparent"
        border.width: 1.5 / Math.max(frame.scale, 0.1)
        border.color: mark.theme.working
        scale: frame.scale
        opacity: frame.opacity
    }
    NumberAnimation {
        id: rippleRun
        target: mark
        property: "rippleTime"
        from: 0
        to: 0.8
        duration: 800
    }
}
