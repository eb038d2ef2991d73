// The launch moment laid over the whole main window the first time it shows in a run: the window
// dims, a dark disc with a violet glow opens, the rune ring draws itself around it with the banner,
// a sparkle grows in the centre among six twinkling ones and the name fades in below; 1.8 s later
// it fades away. Clicks pass through to the window the whole time. With the desktop asking for
// less motion the circle is drawn once, finished. Given a hand-off (a LaunchHandoff), it turns
// 0.6 s after it began into the phone pairing tutorial, which takes the window's input until its
// "Later" or "Done" ends the moment.
pragma ComponentBehavior: Bound
import QtQuick
import Tolvan.Onboarding

Item {
    id: moment
    required property var theme
    // Seconds since the moment began. A test or a screenshot may set `frozenAt` to hold one frame.
    property real elapsed: 0
    property real frozenAt: -1
    property bool showing: false
    property LaunchHandoff handoff: null
    property bool handedOff: false
    readonly property var frame: Look.launchFrame(frozenAt >= 0 ? frozenAt : elapsed)
    anchors.fill: parent
    // A decoration: it takes no pointer or key input, so the window stays usable beneath it,
    // until the tutorial has taken over.
    enabled: handedOff
    visible: showing && opacity > 0
    opacity: 0
    Accessible.role: Accessible.Graphic
    Accessible.name: "Tolvan"

    Component.onCompleted: {
        if (frozenAt >= 0) {
            showing = true
            opacity = 1
        } else if (handoff ? handoff.begin() : Look.claimLaunch()) {
            showing = true
            handoff ? handing.start() : sequence.start()
        }
    }
    Connections {
        target: moment.handoff
        function onEnded() {
            handing.stop()
            moment.showing = false
            moment.opacity = 0
        }
        // The hand-off keeps the 0.6 s by the clock and then opens the card.
        function onTutorialChanged() { moment.handedOff = moment.handoff.tutorial !== null }
    }
    NumberAnimation {
        id: handing
        target: moment; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic
    }
    Loader {
        id: tutorial
        anchors.fill: parent
        active: moment.handedOff && moment.handoff !== null && moment.handoff.tutorial !== null
        // By its file, and given its model once made: a loader cannot make a component bound to
        // this file.
        source: "PhoneTutorial.qml"
        Binding {
            target: tutorial.item
            property: "model"
            value: moment.handoff ? moment.handoff.tutorial : null
            when: tutorial.item !== null
        }
    }

    SequentialAnimation {
        id: sequence
        NumberAnimation { target: moment; property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.OutCubic }
        PauseAnimation { duration: 1500 }
        NumberAnimation { target: moment; property: "opacity"; to: 0; duration: 500; easing.type: Easing.InCubic }
        ScriptAction { script: moment.showing = false }
    }
    // The circle's clock: about thirty frames a second while it shows, still with reduce motion.
    Timer {
        interval: 33
        repeat: true
        running: moment.showing && !moment.handedOff && moment.frozenAt < 0 && !Look.reduceMotion
        property real startedAt: 0
        onRunningChanged: if (running) startedAt = Date.now()
        onTriggered: moment.elapsed = (Date.now() - startedAt) / 1000
    }

    Rectangle {
        anchors.fill: parent
        visible: !moment.handedOff
        color: "black"
        opacity: 0.45
    }
    Column {
        visible: !moment.handedOff
        anchors.centerIn: parent
        spacing: 18
        Item {
            id: emblem
            objectName: "launch-emblem"
            width: 310
            height: 310
            anchors.horizontalCenter: parent.horizontalCenter
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: moment.theme.night
                opacity: 0.94
                scale: moment.frame.discScale
            }
            RadialGlow {
                anchors.fill: parent
                color: moment.theme.magicDeep
                centreOpacity: moment.frame.glowOpacity
                radius: 160
            }
            RuneRing {
                objectName: "launch-ring"
                anchors.fill: parent
                turn: moment.frame.ringTurn
                drawn: moment.frame.ringDrawn
                color: moment.theme.magic
                phrase: Look.banner
                previousPhrase: null
                rewrite: 1
            }
            Repeater {
                model: moment.frame.twinkles
                delegate: Sparkle {
                    required property var modelData
                    width: 9
                    height: 9
                    starSize: 9
                    x: emblem.width / 2 + modelData.x - width / 2
                    y: emblem.height / 2 + modelData.y - height / 2
                    opacity: modelData.opacity
                    color: moment.theme.magic
                }
            }
            Sparkle {
                objectName: "launch-sparkle"
                width: 44 + 2 * 34
                height: width
                starSize: 44
                gradient: true
                color: moment.theme.magic
                shadows: [{ "color": moment.theme.magic, "radius": 14 },
                          { "color": moment.theme.magicDeep, "radius": 30 }]
                anchors.centerIn: parent
                anchors.verticalCenterOffset: moment.frame.centreOffsetY
                scale: moment.frame.centreScale
            }
        }
        MagicTitle {
            objectName: "launch-title"
            anchors.horizontalCenter: parent.horizontalCenter
            height: implicitHeight
            text: "TOLVAN"
            color: moment.theme.magic
            fontSize: 34
            letterSpacing: 14
            opacity: moment.frame.titleOpacity
            transform: Translate { y: moment.frame.titleOffsetY }
        }
    }
}
