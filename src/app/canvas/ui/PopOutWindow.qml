// A pop-out window: one space (its tab strip and its current tab's panes) or one pane on its own,
// or the closed view when the object is gone or its machine not connected. Layout and bindings
// only; the window's view-model is `popout`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common

ThemedWindow {
    id: root
    title: popout.title.length > 0 ? popout.title : "Tolvan"
    width: 760
    height: 720
    minimumWidth: 420
    minimumHeight: 320

    Shortcut { sequences: [StandardKey.Close]; onActivated: popout.dismiss() }

    // A pane's drag let go on a tab button (`tab`) or the new-tab button (`tab` empty) of the
    // pinned space.
    function dropPane(drop, tab) {
        let payload = drop.getDataAsString(paneDrops.contentType)
        if (payload.length === 0 && drop.source && drop.source.payload !== undefined)
            payload = drop.source.payload
        const moved = tab.length > 0 ? paneDrops.dropOnTab(payload, popout.machine, tab)
                                     : paneDrops.dropOnNewTab(payload, popout.machine, popout.space)
        if (moved) {
            drop.action = Qt.MoveAction
            drop.accept()
        }
    }

    // The pinned space's tab strip and new-tab button, with two or more tabs.
    header: ToolBar {
        visible: popout.content === "space" && popout.toolbar
        height: visible ? implicitHeight : 0
        background: Rectangle { color: Qt.darker(root.theme.background, 1.08) }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            Repeater {
                model: popout.tabs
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
                        color: Qt.rgba(root.theme.accent.r, root.theme.accent.g, root.theme.accent.b, 0.3)
                        border.width: 2
                        border.color: root.theme.accent
                        visible: tabDrop.containsDrag
                    }
                    DropArea {
                        id: tabDrop
                        anchors.fill: parent
                        keys: [paneDrops.contentType]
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
                    onClicked: popout.clickTab(tabButton.tabId)
                    // The tab's menu, on the keys of the focused button and on the menu's clicks;
                    // any other press is the button's own.
                    Keys.onPressed: function(event) {
                        tabMenu.openOnKey(event, () => popout.tabMenu(tabButton.tabId), tabButton)
                    }
                    MenuClickArea {
                        menu: tabMenu
                        rows: () => popout.tabMenu(tabButton.tabId)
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
                    color: Qt.rgba(root.theme.accent.r, root.theme.accent.g, root.theme.accent.b, 0.3)
                    border.width: 2
                    border.color: root.theme.accent
                    visible: newTabDrop.containsDrag
                }
                DropArea {
                    id: newTabDrop
                    anchors.fill: parent
                    keys: [paneDrops.contentType]
                    onDropped: function(drop) { root.dropPane(drop, "") }
                }
                contentItem: Glyph { name: "plus"; color: root.theme.text; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                ToolTip.text: "New tab. Drop a pane here to give it a tab of its own."
                ToolTip.visible: hovered
                onClicked: popout.newTab()
            }
            Item { Layout.fillWidth: true }
        }
    }

    ObjectMenu {
        id: tabMenu
        objectName: "popout-tab-menu"
        theme: root.theme
        runner: popout
        gestures: popout
    }

    // One pane.
    PaneCell {
        anchors.fill: parent
        anchors.margins: popout.padding
        visible: popout.content === "pane"
        theme: root.theme
        source: popout
        cell: popout.pane
        onClicked: popout.clickCell(cell.pane, cell.focused)
    }

    // One space: its current tab's panes where the multiplexer lays them out.
    Item {
        id: canvas
        objectName: "popout-canvas"
        anchors.fill: parent
        visible: popout.content === "space"
        onWidthChanged: popout.setArea(width, height)
        onHeightChanged: popout.setArea(width, height)
        Component.onCompleted: popout.setArea(width, height)
        Repeater {
            model: popout.cells
            delegate: PaneCell {
                required property var model
                x: model.x
                y: model.y
                width: model.width
                height: model.height
                theme: root.theme
                source: popout
                cell: model
                onClicked: popout.clickCell(model.pane, model.focused)
            }
        }
    }

    // The closed view, and the canvas's empty state.
    Column {
        objectName: "popout-closed"
        anchors.centerIn: parent
        visible: popout.content === "closed" || (popout.content === "space" && popout.canvasEmpty.length > 0)
        spacing: 10
        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: popout.content === "closed" ? popout.closedSymbol : popout.canvasSymbol
            color: root.theme.secondary
            font.pixelSize: root.theme.textSize * 3
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: popout.content === "closed" ? popout.closedTitle : popout.canvasEmpty
            color: root.theme.secondary
            font.pixelSize: root.theme.textSize + 4
        }
    }
}
