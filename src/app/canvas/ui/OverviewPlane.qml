pragma ComponentBehavior: Bound
// The overview: every pane of every machine on one plane under the overview's camera, with the
// headings of machines and tabs drawn over it unscaled. Scroll pans (Ctrl+scroll zooms), a pinch
// zooms, a drag pans, a click focuses a pane and a double click opens it; Escape leaves it for
// the home screen. Layout and bindings only; the camera, the cards and the gestures' effects come
// from the overview view-model.
import QtQuick
import Tolvan.Common
import Tolvan.Canvas

Item {
    id: plane
    required property SpaceCanvasModel spaceCanvas
    required property OverviewViewModel overview
    objectName: "overview"
    required property var theme
    clip: true
    onWidthChanged: plane.overview.resize(width, height)
    onHeightChanged: plane.overview.resize(width, height)
    // Shown, the plane takes the keyboard: Escape, from the plane or a card that lets it pass
    // (a menu open on it closes first), leaves the overview.
    onVisibleChanged: {
        plane.overview.setOnScreen(visible)
        if (visible)
            plane.forceActiveFocus()
    }
    Keys.onEscapePressed: function(event) {
        plane.overview.close()
        event.accepted = true
    }
    Component.onCompleted: {
        plane.overview.attachPlane(plane)
        plane.overview.resize(width, height)
        plane.overview.setOnScreen(visible)
    }

    Rectangle {
        anchors.fill: parent
        color: plane.theme.background
    }

    // Whether the card under the point takes the pointer's events rather than the plane.
    function cardTakesPointer(x, y) {
        return plane.overview.takesPointerAt(x, y)
    }

    // The card whose actions button lies under the point, if any.
    function actionsAt(x, y) {
        for (let i = 0; i < cards.count; ++i) {
            const card = cards.itemAt(i)
            const button = card ? card.actionsButton : null
            if (button && button.visible && button.contains(button.mapFromItem(plane, x, y)))
                return card
        }
        return null
    }

    // Scale first, then translate: plane point p shows at p × zoom + (x, y).
    Item {
        id: stage
        transform: [
            Scale { xScale: plane.overview.zoom; yScale: plane.overview.zoom },
            Translate { x: plane.overview.cameraX; y: plane.overview.cameraY }
        ]
        Repeater {
            model: plane.overview.blocks
            Rectangle {
                required property real planeX
                required property real planeY
                required property real planeWidth
                required property real planeHeight
                x: planeX
                y: planeY
                width: planeWidth
                height: planeHeight
                radius: 10
                color: Qt.rgba(0.5, 0.5, 0.5, 0.07)
            }
        }
        Repeater {
            id: cards
            model: plane.overview.panes
            OverviewPaneCard {
                required property real planeX
                required property real planeY
                required property real planeWidth
                required property real planeHeight
                x: planeX
                y: planeY
                width: planeWidth
                height: planeHeight
                theme: plane.theme
                overview: plane.overview
                spaceCanvas: plane.spaceCanvas
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: function(mouse) {
            // A card's actions button opens the pane's menu instead of starting a gesture.
            const card = plane.actionsAt(mouse.x, mouse.y)
            menuPress = card !== null
            if (card) {
                card.openMenu(card.actionsButton, 0, card.actionsButton.height)
                return
            }
            // At rest, a card handed the pointer takes its own presses.
            if (plane.cardTakesPointer(mouse.x, mouse.y)) {
                mouse.accepted = false
                return
            }
            plane.overview.press(mouse.x, mouse.y)
        }
        property bool menuPress: false
        onPositionChanged: function(mouse) { if (pressed && !menuPress) plane.overview.drag(mouse.x, mouse.y) }
        onReleased: function(mouse) { if (!menuPress) plane.overview.release(mouse.x, mouse.y) }
        onDoubleClicked: function(mouse) { if (!menuPress) plane.overview.doubleClick(mouse.x, mouse.y) }
        onWheel: function(wheel) {
            if (plane.cardTakesPointer(wheel.x, wheel.y)) {
                wheel.accepted = false
                return
            }
            const precise = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0
            const dx = precise ? wheel.pixelDelta.x : wheel.angleDelta.x / 120
            const dy = precise ? wheel.pixelDelta.y : wheel.angleDelta.y / 120
            plane.overview.scroll(dx, dy, precise, (wheel.modifiers & Qt.ControlModifier) !== 0, wheel.x, wheel.y)
        }
    }
    PinchHandler {
        target: null
        property real last: 1
        onActiveChanged: last = 1
        onUpdated: {
            plane.overview.pinch(activeScale / last - 1, centroid.position.x, centroid.position.y)
            last = activeScale
        }
    }

    // Headings over the plane, unscaled; the view-model places and hides them for the camera.
    Repeater {
        model: plane.overview.headings
        Text {
            required property string key
            required property string title
            required property string drawnTitle
            required property bool section
            required property real screenX
            required property real screenBottom
            required property bool shown
            objectName: "overview-heading-" + key
            visible: shown
            x: screenX
            y: screenBottom - height
            text: EmojiText.label(drawnTitle, font)
            textFormat: EmojiText.styled(text, drawnTitle) ? Text.StyledText : Text.PlainText
            // Read out as written, not as the markup that draws it.
            Accessible.name: title
            color: section ? plane.theme.text : plane.theme.secondary
            font.pixelSize: section ? 22 : 13
            font.weight: section ? Font.DemiBold : Font.Medium
        }
    }
}
