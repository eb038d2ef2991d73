pragma ComponentBehavior: Bound
// The phone pairing card over the window: the emblem (night disc, violet glow, rune ring, six
// twinkling sparkles, the beat's centre piece and the listening pulse), the gradient title, the
// subtitle and the beat's button, with "Later" in the card's bottom-left corner. Every value comes
// from the model's face for the current frame; Escape and Return are the model's to decide.
import QtQuick
import QtQuick.Controls
import Tolvan.Onboarding

Item {
    id: tutorial
    objectName: "phone-tutorial"
    // Given by the loader that made the card, once it is made.
    property PhoneTutorialModel model: null
    readonly property var face: model ? model.face : ({})
    readonly property var colors: model ? model.colors : ({})
    anchors.fill: parent
    // While the card shows, typing does not reach the views beneath it.
    focus: visible
    onVisibleChanged: if (visible) forceActiveFocus()
    Component.onCompleted: if (visible) forceActiveFocus()
    Keys.onPressed: (event) => { event.accepted = true }

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.7
    }
    // Nothing beneath the card takes clicks while it shows.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Shortcut {
        sequence: "Escape"
        enabled: tutorial.visible && tutorial.model !== null
        onActivated: tutorial.model.handleKey(Qt.Key_Escape, Qt.NoModifier)
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: tutorial.visible && tutorial.model !== null && tutorial.face.buttonIsDefault === true
        onActivated: tutorial.model.handleKey(Qt.Key_Return, Qt.NoModifier)
    }

    Item {
        id: card
        objectName: "phone-tutorial-card"
        width: 520
        height: 620
        anchors.centerIn: parent
        Accessible.role: Accessible.Grouping
        Accessible.name: tutorial.face.accessibility || ""

        // The card's own ground over the veil: through the veil alone the window's text shows
        // behind the card's words, and they are hard to read.
        Rectangle {
            objectName: "phone-tutorial-ground"
            anchors.fill: parent
            radius: 28
            color: "black"
            opacity: 0.7
        }

        // A new beat replaces the card; with reduce motion the change cross-fades instead of
        // the frames carrying the motion.
        property string beat: tutorial.face.beat || ""
        onBeatChanged: if (tutorial.model && tutorial.model.reduceMotion) swap.restart()
        NumberAnimation {
            id: swap
            target: stack
            property: "opacity"
            from: 0
            to: 1
            duration: 300
            easing.type: Easing.InOutQuad
        }

        Column {
            id: stack
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 18

            Item {
                id: emblem
                objectName: "phone-tutorial-emblem"
                width: 310
                height: 310
                anchors.horizontalCenter: parent.horizontalCenter

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: tutorial.colors.night || "black"
                    opacity: 0.94
                }
                RadialGlow {
                    anchors.fill: parent
                    color: tutorial.colors.magicDeep || "transparent"
                    centreOpacity: 0.45
                    radius: 160
                }
                RuneRing {
                    objectName: "phone-tutorial-ring"
                    anchors.fill: parent
                    turn: tutorial.face.ringTurn || 0
                    drawn: 1
                    color: tutorial.colors.magic || "white"
                    phrase: tutorial.face.ringPhrase || []
                    previousPhrase: tutorial.face.ringPrevious === undefined ? null : tutorial.face.ringPrevious
                    rewrite: tutorial.face.ringRewrite === undefined ? 1 : tutorial.face.ringRewrite
                }
                Repeater {
                    model: tutorial.face.twinkles || []
                    delegate: Sparkle {
                        required property var modelData
                        width: 9
                        height: 9
                        starSize: 9
                        x: emblem.width / 2 + modelData.x - width / 2
                        y: emblem.height / 2 + modelData.y - height / 2
                        opacity: modelData.opacity
                        color: tutorial.colors.magic || "white"
                    }
                }

                // The centre piece of the beat.
                Sparkle {
                    objectName: "phone-tutorial-sparkle"
                    visible: tutorial.face.centre === "sparkle"
                    width: 44 + 2 * 34
                    height: width
                    starSize: 44
                    gradient: true
                    color: tutorial.colors.magic || "white"
                    shadows: tutorial.face.centreShadows || []
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: tutorial.face.centreOffsetY || 0
                    scale: tutorial.face.centreScale || 1
                }
                Rectangle {
                    objectName: "phone-tutorial-gate"
                    visible: tutorial.face.centre === "emptyCircle"
                    width: 44
                    height: 44
                    radius: 22
                    anchors.centerIn: parent
                    color: "transparent"
                    border.width: 1.5
                    border.color: tutorial.colors.magic || "white"
                    opacity: 0.6
                }
                QRGlyph {
                    id: code
                    objectName: "phone-tutorial-qr"
                    visible: tutorial.face.centre === "qrCode"
                    width: 190
                    height: 190
                    anchors.centerIn: parent
                    url: tutorial.model ? tutorial.model.testFlightURL : ""
                    reveal: tutorial.face.qrReveal || 0
                    color: tutorial.colors.magic || "white"
                    Accessible.role: Accessible.Graphic
                    Accessible.name: code.accessibleName
                }
                Item {
                    objectName: "phone-tutorial-burst"
                    visible: tutorial.face.centre === "burst"
                    anchors.fill: parent
                    Sparkle {
                        width: 44 + 2 * 20
                        height: width
                        starSize: 44
                        gradient: true
                        color: tutorial.colors.magic || "white"
                        shadows: [{ "color": tutorial.colors.magic || "white", "radius": 16 }]
                        anchors.centerIn: parent
                        scale: tutorial.face.burstSparkleScale || 1
                    }
                    PhoneGlyph {
                        width: 36 + 2 * 10
                        height: 36 + 2 * 10
                        glow: 10
                        color: tutorial.colors.magic || "white"
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -(tutorial.face.burstPhoneRise || 0)
                        opacity: tutorial.face.burstPhoneOpacity || 0
                    }
                }
                Rectangle {
                    objectName: "phone-tutorial-pulse"
                    visible: tutorial.face.pulse === true
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 1.5
                    border.color: tutorial.colors.magic || "white"
                    opacity: tutorial.face.pulseOpacity || 0
                    scale: tutorial.face.pulseScale || 1
                }
            }

            MagicTitle {
                objectName: "phone-tutorial-title"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, stack.width)
                height: implicitHeight
                text: tutorial.face.title || ""
                color: tutorial.colors.magic || "white"
                fontSize: 20
                letterSpacing: 3
            }
            Text {
                objectName: "phone-tutorial-subtitle"
                visible: tutorial.face.hasSubtitle === true
                width: stack.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: tutorial.face.subtitle || ""
                color: tutorial.colors.secondary || "gray"
                // The callout size of the desktop's type scale: a line below the body's 13.
                font.pixelSize: 12
            }
            Button {
                id: action
                objectName: "phone-tutorial-button"
                visible: tutorial.face.hasButton === true
                anchors.horizontalCenter: parent.horizontalCenter
                text: tutorial.face.buttonTitle || ""
                onClicked: tutorial.model.pressButton()
                contentItem: Text {
                    text: action.text
                    color: "white"
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 120
                    implicitHeight: 32
                    radius: 8
                    color: tutorial.colors.magicDeep || "gray"
                    opacity: action.down ? 0.7 : 1
                }
            }
        }

        Button {
            id: later
            objectName: "phone-tutorial-later"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            text: "Later"
            flat: true
            onClicked: tutorial.model.later()
            contentItem: Text {
                text: later.text
                color: tutorial.colors.secondary || "gray"
                font.pixelSize: 14
            }
            background: Item {}
        }
    }
}
