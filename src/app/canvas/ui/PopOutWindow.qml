pragma ComponentBehavior: Bound
// A pop-out window: one space (its tab strip and its current tab's panes) or one pane on its own,
// or the closed view when the object is gone or its machine not connected. Layout and bindings
// only; the window's view-model is `popout`, given by the shell as it makes the window with the
// main window's models its views share (the canvas, the pane drops and the cells' reply sets).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Canvas

ThemedWindow {
    id: root
    required property PaneDropsModel paneDrops
    required property PaneReplies paneReplies
    required property SpaceCanvasModel spaceCanvas
    required property PopOutViewModel popout
    title: root.popout.title.length > 0 ? root.popout.title : "Tolvan"
    width: 760
    height: 720
    minimumWidth: 420
    minimumHeight: 320

    Shortcut { sequences: [root.popout.closeKey]; onActivated: root.popout.dismiss() }

    // A pane's drag let go on a tab button (`tab`) or the new-tab button (`tab` empty) of the
    // pinned space.
    function dropPane(drop, tab) {
        let payload = drop.getDataAsString(root.paneDrops.contentType)
        if (payload.length === 0 && drop.source && drop.source.payload !== undefined)
            payload = drop.source.payload
        const moved = tab.length > 0 ? root.paneDrops.dropOnTab(payload, root.popout.machine, tab)
                                     : root.paneDrops.dropOnNewTab(payload, root.popout.machine, root.popout.space)
        if (moved) {
            drop.action = Qt.MoveAction
            drop.accept()
        }
    }

    // The pinned space's tab strip and new-tab button, with two or more tabs.
    header: ToolBar {
        visible: root.popout.content === "space" && root.popout.toolbar
        height: visible ? implicitHeight : 0
        background: Rectangle { color: Qt.darker(root.theme.background, 1.08) }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            Repeater {
                model: root.popout.tabs
                delegate: Button {
                    id: tabButton
                    required property var model
                    readonly property string tabId: model.tab
                    objectName: "tab-" + tabId
                    highlighted: model.shown
                    // A pane dragged here moves into this tab, as on the main window's strip.
                    Rectangle {
                        objectName: "tab-drop-" + tabButton.tabId
                        anchors.fill: parent
                        radius: 4
                        color: Qt.alpha(root.theme.accent, 0.3)
                        border.width: 2
                        border.color: root.theme.accent
                        visible: tabDrop.containsDrag
                    }
                    DropArea {
                        id: tabDrop
                        anchors.fill: parent
                        keys: [root.paneDrops.contentType]
                        onDropped: function(drop) { root.dropPane(drop, tabButton.tabId) }
                    }
                    implicitWidth: Math.max(120, implicitContentWidth + leftPadding + rightPadding)
                    ToolTip.text: tabButton.model.help
                    ToolTip.visible: hovered
                    contentItem: Row {
                        spacing: 6
                        StatusDot { anchors.verticalCenter: parent.verticalCenter; tint: root.theme[tabButton.model.statusColour] }
                        Text { text: tabButton.model.label; color: root.theme.text; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: root.popout.clickTab(tabButton.tabId)
                    // The tab's menu, on the keys of the focused button and on the menu's clicks;
                    // any other press is the button's own.
                    Keys.onPressed: function(event) {
                        tabMenu.openOnKey(event, () => root.popout.tabMenu(tabButton.tabId), tabButton)
                    }
                    MenuClickArea {
                        menu: tabMenu
                        rows: () => root.popout.tabMenu(tabButton.tabId)
                    }
                }
            }
            Button {
                objectName: "new-tab"
                implicitWidth: 36
                // Ringed in the accent while a dragged pane would get a tab of its own here.
                Rectangle {
                    objectName: "new-tab-drop"
                    anchors.fill: parent
                    radius: 4
                    color: Qt.alpha(root.theme.accent, 0.3)
                    border.width: 2
                    border.color: root.theme.accent
                    visible: newTabDrop.containsDrag
                }
                DropArea {
                    id: newTabDrop
                    anchors.fill: parent
                    keys: [root.paneDrops.contentType]
                    onDropped: function(drop) { root.dropPane(drop, "") }
                }
                contentItem: Glyph { name: "plus"; color: root.theme.text; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                ToolTip.text: "New tab. Drop a pane here to give it a tab of its own."
                ToolTip.visible: hovered
                onClicked: root.popout.newTab()
            }
            Item { Layout.fillWidth: true }
        }
    }

    ObjectMenu {
        spaceCanvas: root.spaceCanvas
        id: tabMenu
        objectName: "popout-tab-menu"
        theme: root.theme
        runner: root.popout
        gestures: root.popout
    }

    // One pane.
    PaneCell {
        spaceCanvas: root.spaceCanvas; paneDrops: root.paneDrops; paneReplies: root.paneReplies
        anchors.fill: parent
        anchors.margins: root.popout.padding
        visible: root.popout.content === "pane"
        theme: root.theme
        source: root.popout
        cell: root.popout.pane
        onClicked: root.popout.clickCell(cell.pane, cell.focused)
    }

    // One space: its current tab's panes where the multiplexer lays them out.
    Item {
        id: canvas
        objectName: "popout-canvas"
        anchors.fill: parent
        visible: root.popout.content === "space"
        onWidthChanged: root.popout.setArea(width, height)
        onHeightChanged: root.popout.setArea(width, height)
        Component.onCompleted: root.popout.setArea(width, height)
        Repeater {
            model: root.popout.cells
            delegate: PaneCell {
                spaceCanvas: root.spaceCanvas; paneDrops: root.paneDrops; paneReplies: root.paneReplies
                required property var model
                x: model.x
                y: model.y
                width: model.width
                height: model.height
                theme: root.theme
                source: root.popout
                cell: model
                onClicked: root.popout.clickCell(model.pane, model.focused)
            }
        }
    }

    // The closed view, and the canvas's empty state.
    Column {
        objectName: "popout-closed"
        anchors.centerIn: parent
        visible: root.popout.content === "closed" || (root.popout.content === "space" && root.popout.canvasEmpty.length > 0)
        spacing: 10
        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.popout.content === "closed" ? root.popout.closedSymbol : root.popout.canvasSymbol
            color: root.theme.secondary
            font.pixelSize: root.theme.textSize * 3
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.popout.content === "closed" ? root.popout.closedTitle : root.popout.canvasEmpty
            color: root.theme.secondary
            font.pixelSize: root.theme.textSize + 4
        }
    }
}
