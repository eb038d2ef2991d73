// One pane as a card: its title strip (status dot, title, status) above where it runs and its
// live conversation (its screen text while it has none) with the pane's own reply area, inside a
// rounded border that marks the focused pane. A click focuses the pane, a double-click on the
// title strip zooms its tab; the right button or a Control-click anywhere on the card, or the
// menu key or Shift+F10 while the keyboard is in it, opens the pane's menu. Layout and bindings
// only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Canvas

Rectangle {
    id: card
    required property PaneDropsModel paneDrops
    required property PaneReplies paneReplies
    required property SpaceCanvasModel spaceCanvas
    required property var cell
    property var theme: AppWindow.theme
    // Where the pane's conversation, its menu and its zoom are asked for (a view-model with
    // `conversation(pane)`, `paneMenu(pane)`, `runMenu(index)`, `toggleZoom(pane)` and the menu
    // gestures' `opensMenuByKey`, `opensMenuByClick`).
    required property var source
    signal clicked()

    readonly property color edge: cell.borderColour === "black" || cell.borderColour === "white"
                                  ? cell.borderColour : theme[cell.borderColour || "faint"]

    objectName: "pane-cell-" + (cell.pane || "")
    radius: 8
    clip: true
    color: Qt.darker(theme.background, 1.15)
    activeFocusOnTab: true
    Accessible.role: Accessible.Pane
    Accessible.name: cell.title || ""
    // Reaches the card from whatever inside it has the keyboard (its reply area's editor too);
    // the menu opens below the title strip.
    Keys.onPressed: function(event) {
        if (card.cell.pane)
            menu.openOnKey(event, () => card.source.paneMenu(card.cell.pane), titleStrip)
    }
    border.width: cell.borderWidth || 1
    border.color: Qt.rgba(edge.r, edge.g, edge.b, cell.borderOpacity === undefined ? 1 : cell.borderOpacity)

    // A click on the title strip or a cell without a conversation.
    MouseArea {
        anchors.fill: parent
        onClicked: card.clicked()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0
        // The title strip: outside a layout its drag is the system's, to any window.
        Rectangle {
            id: titleStrip
            Layout.fillWidth: true
            implicitHeight: strip.implicitHeight + 10
            color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
            PaneDragSource {
                paneDrops: card.paneDrops
                objectName: "pane-cell-title-" + (card.cell.pane || "")
                anchors.fill: parent
                machine: card.cell.machine || ""
                pane: card.cell.pane || ""
                name: card.cell.title || ""
                theme: card.theme
                onClicked: card.clicked()
                onDoubleClicked: card.source.toggleZoom(card.cell.pane || "")
            }
            RowLayout {
                id: strip
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6
                StatusDot { tint: card.theme[card.cell.statusColour || "idle"] }
                Text {
                    text: EmojiText.label(card.cell.title || "", font, width, elide)
                    textFormat: EmojiText.styled(text, card.cell.title || "") ? Text.StyledText : Text.PlainText
                    // Read out as written, not as the markup that draws it.
                    Accessible.name: card.cell.title || ""
                    horizontalAlignment: Text.AlignLeft
                    color: card.theme.text
                    font.pixelSize: card.theme.textSize - 1
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Text {
                    text: card.cell.status || ""
                    color: card.theme[card.cell.statusColour || "idle"]
                    font.pixelSize: card.theme.textSize - 2
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 4
            text: card.cell.detail || ""
            color: card.theme.faint
            font.pixelSize: card.theme.textSize - 2
            elide: Text.ElideRight
        }
        // The pane's conversation, or its screen while it has none.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            PaneConversation {
                paneReplies: card.paneReplies
                id: talk
                objectName: "pane-cell-conversation-" + (card.cell.pane || "")
                anchors.fill: parent
                anchors.margins: 6
                source: card.source
                key: card.cell.pane || ""
                theme: card.theme
                // A cell answers its own pane, in a pop-out window too.
                answers: card.visible
                onPressed: card.clicked()
                onFocused: card.clicked()
            }
            Text {
                objectName: "pane-screen-" + (card.cell.pane || "")
                visible: !talk.shown
                // Above the reply area, which stands at the bottom of the conversation's place.
                anchors.fill: parent
                anchors.margins: 10
                anchors.bottomMargin: 10 + (talk.replyHeight > 0 ? talk.replyHeight + 6 : 0)
                text: card.cell.screen || ""
                color: card.theme.text
                font.family: card.theme.monoFont || "monospace"
                font.pixelSize: card.theme.textSize - 2
                verticalAlignment: Text.AlignBottom
                clip: true
            }
        }
    }

    // The menu's clicks anywhere on the card, title strip included; any other press reaches
    // the strip's drag or the conversation, which tells of its presses itself.
    MenuClickArea {
        enabled: !!card.cell.pane
        menu: menu
        rows: () => card.source.paneMenu(card.cell.pane)
    }
    PaneDropTarget {
        paneDrops: card.paneDrops
        anchors.fill: parent
        machine: card.cell.machine || ""
        pane: card.cell.pane || ""
        accent: card.theme.accent
    }
    ObjectMenu {
        spaceCanvas: card.spaceCanvas
        id: menu
        objectName: "pane-cell-menu"
        theme: card.theme
        runner: card.source
        gestures: card.source
    }
}
