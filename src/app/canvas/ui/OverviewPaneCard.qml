pragma ComponentBehavior: Bound
// One pane on the overview plane, drawn at its plane rectangle and scaled with the plane. Its
// border tells the pane's state at any zoom. Once the pane's content is built the card shows a
// header (status dot, title, the pane's actions) above the pane's live conversation; the
// conversation is made only when the overview grants the card its turn, one card a frame.
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.Conversation
import Tolvan.Canvas

Rectangle {
    id: card
    required property SpaceCanvasModel spaceCanvas
    required property OverviewViewModel overview
    objectName: "overview-card-" + key
    required property string key
    required property string machine
    required property string pane
    required property string title
    required property string status
    required property string detail
    required property string tone
    required property string statusTone
    required property bool focused
    required property bool built
    required property var theme
    readonly property Item actionsButton: actions
    // The conversation is built once the overview grants it; never undone for this card.
    property bool contentBuilt: false
    // The pointer has reached the header (or its actions were pressed or reached from the
    // keyboard): only then is the card's menu made, which most cards of a large plane never need.
    property bool pointed: false
    readonly property var conversationModel: contentBuilt && built ? card.overview.conversation(key) : null

    radius: 8
    clip: true
    color: built ? Qt.rgba(Qt.color(theme.background).r, Qt.color(theme.background).g, Qt.color(theme.background).b, 0.5)
                 : Qt.rgba(0.5, 0.5, 0.5, 0.06)
    border.color: theme[tone]
    border.width: focused ? 2.5 : 1.5

    function askToBuild() { if (built && !contentBuilt) card.overview.requestBuild(key) }
    onBuiltChanged: askToBuild()
    Component.onCompleted: askToBuild()
    Connections {
        target: card.overview
        function onBuildGranted(granted) { if (granted === card.key) card.contentBuilt = true }
    }

    Item {
        id: header
        visible: card.built
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 2
        height: headerRow.implicitHeight + 8
        HoverHandler { onHoveredChanged: if (hovered) card.pointed = true }
        Row {
            id: headerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 6
            StatusDot {
                anchors.verticalCenter: parent.verticalCenter
                theme: card.theme
                tint: card.theme[card.tone]
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 13 - 6 - actions.width - 6
                text: EmojiText.label(card.title, font, width, elide)
                textFormat: EmojiText.styled(text, card.title) ? Text.StyledText : Text.PlainText
                // Read out as written, not as the markup that draws it.
                Accessible.name: card.title
                horizontalAlignment: Text.AlignLeft
                color: card.theme.secondary
                font.pixelSize: card.theme.textSize - 2
                elide: Text.ElideRight
            }
            Text {
                id: actions
                objectName: "overview-card-actions-" + card.key
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                text: "\u2026"
                horizontalAlignment: Text.AlignHCenter
                color: card.theme.secondary
                font.pixelSize: card.theme.textSize
                Accessible.role: Accessible.Button
                Accessible.name: "Pane actions"
                ToolTip.text: "Pane actions"
                // Late enough that a click lands on the button, not on its tip.
                ToolTip.delay: 700
                ToolTip.visible: actionsHover.hovered
                HoverHandler { id: actionsHover }
                // Its press reaches the plane first, which opens the menu (`openMenu`); from
                // the keyboard, Tab reaches it and the menu keys (or Return, as on any button)
                // open it.
                activeFocusOnTab: true
                Keys.onPressed: function(event) {
                    if (!menu.openOnKey(event, () => card.overview.paneMenu(card.key), actions)
                            && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                || event.key === Qt.Key_Space)) {
                        event.accepted = true
                        card.openMenu(actions, 0, actions.height)
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: 4
                    color: "transparent"
                    border.width: 2
                    border.color: card.theme.controls.highlight
                    visible: actions.activeFocus
                }
            }
        }
    }

    // Until the conversation is built: the pane's status and one line about it.
    Column {
        visible: card.built && !conversation.visible
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        spacing: 6
        Text {
            text: card.status
            color: card.theme[card.statusTone]
            font.pixelSize: card.theme.textSize
        }
        Text {
            width: parent.width
            text: card.detail
            color: card.theme.text
            font.pixelSize: card.theme.textSize
            font.family: card.theme.monoFont || "monospace"
            elide: Text.ElideMiddle
        }
    }

    // Cards appear many at once: each conversation lays out nothing until its own first screen,
    // so their first screens come one frame after another rather than all in the first.
    Binding {
        target: card.conversationModel
        when: card.conversationModel !== null
        property: "rowsWait"
        value: true
    }

    // The pane's live conversation, newest rows at the bottom.
    ListView {
        id: conversation
        objectName: "overview-card-conversation-" + card.key
        visible: card.conversationModel !== null
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 6
        clip: true
        // Scrolled by the reader only while the card takes the pointer (the plane decides).
        interactive: card.overview.interactive
        boundsBehavior: Flickable.StopAtBounds
        spacing: 6
        model: card.conversationModel ? card.conversationModel.rows : null
        onCountChanged: positionViewAtEnd()
        onHeightChanged: positionViewAtEnd()
        delegate: ConversationRowView {
            width: ListView.view.width
            theme: card.theme
            conversation: card.conversationModel
        }
    }

    HoverHandler {
        onHoveredChanged: card.overview.hover(card.key, hovered)
    }

    function openMenu(item, x, y) {
        card.pointed = true
        menu.item.show(card.overview.paneMenu(card.key), item, x, y)
    }
    Loader {
        id: menu
        active: card.pointed
        function openOnKey(event, rows, item) {
            if (!card.spaceCanvas.opensMenuByKey(event.key, event.modifiers))
                return false
            card.pointed = true
            return menu.item.openOnKey(event, rows, item)
        }
        // By source: Qt 6.4's Loader cannot build a component of a file whose components are
        // bound to their place. Made once the card is pointed at, with what it reads given here.
        Component.onCompleted: setSource("ObjectMenu.qml", {
            spaceCanvas: card.spaceCanvas,
            objectName: "overview-card-menu",
            runner: card.overview
        })
    }
    Binding {
        target: menu.item
        when: menu.item !== null
        property: "theme"
        value: card.theme
    }
}
