// The sidebar list: search field, pinned agents, machine headings with their spaces, worktree
// and prefix groups; the search results while the search is not blank. Arrow keys move the
// selected space.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Canvas
import Tolvan.Common
import Tolvan.Sidebar

ColumnLayout {
    id: sidebarView
    required property SpaceCanvasModel spaceCanvas
    required property SidebarModel sidebar
    property var theme: AppWindow.theme
    // The height of everything the list holds, for the split below it. It is reported after the
    // layout settles rather than bound: the split sizes this view, and the list's content height
    // (estimated from the rows it has made) follows its own height.
    property real contentHeight: 0
    function reportContentHeight() {
        contentHeight = search.height + spacing + list.contentHeight
    }
    spacing: 4
    Component.onCompleted: reportContentHeight()
    function focusSearch() {
        search.forceActiveFocus()
        search.selectAll()
    }

    // The object menus of machines, spaces and pinned agents (the canvas's view-model builds
    // and runs them); a machine's heading adds the sidebar's own moves.
    function openObjectMenu(rows, headingIndex, item, x, y) {
        objectMenu.headingIndex = headingIndex
        if (objectMenu.show(rows, item, x, y))
            return
        // A heading whose object has no items of its own still has its moves.
        if (headingIndex >= 0 && (sidebarView.sidebar.canMoveMachine(headingIndex, -1)
                                  || sidebarView.sidebar.canMoveMachine(headingIndex, 1))) {
            objectMenu.rows = []
            objectMenu.popup(item, x, y)
        }
    }
    // The keys go to the list itself (the selected space), not to a heading or a pinned agent
    // that Tab put them on before, which would keep them inside the list otherwise.
    function focusList(reason) {
        let inside = false
        for (let item = Window.activeFocusItem; item; item = item.parent)
            inside = inside || item === list
        for (let item = Window.activeFocusItem; inside && item && item !== list; item = item.parent)
            item.focus = false
        list.forceActiveFocus(reason)
    }
    // The menu keys and clicks, as every object menu takes them: `rows()` builds the menu.
    function openOnKey(event, rows, headingIndex, item) {
        objectMenu.headingIndex = headingIndex
        return objectMenu.openOnKey(event, rows, item)
    }
    function openOnClick(mouse, rows, headingIndex, item) {
        objectMenu.headingIndex = headingIndex
        return objectMenu.openOnClick(mouse, rows, item)
    }
    ObjectMenu {
        spaceCanvas: sidebarView.spaceCanvas
        id: objectMenu
        objectName: "sidebar-object-menu"
        theme: sidebarView.theme
        runner: sidebarView.spaceCanvas
        property int headingIndex: -1
        readonly property bool movesShown: headingIndex >= 0
                                           && (sidebarView.sidebar.canMoveMachine(headingIndex, -1)
                                               || sidebarView.sidebar.canMoveMachine(headingIndex, 1))
        // The machine's own items, a line, then its moves.
        MenuSeparator {
            objectName: "menu-moves-line"
            visible: objectMenu.movesShown && objectMenu.rows.length > 0
            height: visible ? implicitHeight : 0
            contentItem: Rectangle {
                implicitHeight: 1
                color: Qt.alpha(sidebarView.theme.text, 0.25)
            }
        }
        MenuItem {
            text: "Move Up"
            objectName: "menu-Move Up"
            visible: objectMenu.headingIndex >= 0 && sidebarView.sidebar.canMoveMachine(objectMenu.headingIndex, -1)
            height: visible ? implicitHeight : 0
            onTriggered: sidebarView.sidebar.moveMachine(objectMenu.headingIndex, -1)
        }
        MenuItem {
            text: "Move Down"
            objectName: "menu-Move Down"
            visible: objectMenu.headingIndex >= 0 && sidebarView.sidebar.canMoveMachine(objectMenu.headingIndex, 1)
            height: visible ? implicitHeight : 0
            onTriggered: sidebarView.sidebar.moveMachine(objectMenu.headingIndex, 1)
        }
    }

    SearchField {
        id: search
        objectName: "sidebar-search"
        theme: sidebarView.theme
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        placeholderText: "Search agents, spaces, machines"
        text: AppWindow.search
        onTextEdited: AppWindow.search = text
        font.pixelSize: sidebarView.theme.textSize
        Keys.onDownPressed: sidebarView.focusList(Qt.TabFocusReason)
        onHeightChanged: Qt.callLater(sidebarView.reportContentHeight)
    }

    ListView {
        id: list
        objectName: "sidebar-list"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: sidebarView.sidebar
        boundsBehavior: Flickable.StopAtBounds
        // A drag on a row moves that row (a space among its machine's, a machine's heading):
        // the list is dragged by its scroll bar, which shows while the pointer is near it.
        ScrollBar.vertical: ScrollBar {
            objectName: "sidebar-scroll-bar"
        }
        keyNavigationEnabled: false
        activeFocusOnTab: true
        // While the search shows results the arrows move among them and Return opens one;
        // otherwise they move the selected space.
        currentIndex: -1
        readonly property bool searching: AppWindow.search.length > 0
        onSearchingChanged: currentIndex = -1
        onContentHeightChanged: Qt.callLater(sidebarView.reportContentHeight)
        // A row the pointer rests on stays where the user aims: rows that would come, go or
        // grow above it wait in the model until the pointer moves, a moment passes, the user
        // acts on the list or the pointer leaves it. The list itself is never moved for it, so
        // a wheel step or a drag always scrolls and every row stays within the list's ends.
        // The handler hears of the pointer again when the rows move under it, which is no move
        // of the user's.
        property point pointedFrom: Qt.point(-1, -1)
        HoverHandler {
            id: pointerOver
            onPointChanged: {
                if (!hovered)
                    return
                const scene = point.scenePosition
                if (scene.x === list.pointedFrom.x && scene.y === list.pointedFrom.y)
                    return
                list.pointedFrom = scene
                sidebarView.sidebar.pointerMoved()
            }
            onHoveredChanged: {
                list.pointedFrom = hovered ? point.scenePosition : Qt.point(-1, -1)
                sidebarView.sidebar.holdRows(hovered)
            }
        }
        // The selected space in view after the arrow keys moved it, with the row above it
        // (its machine's heading when it is the machine's first).
        function showSelected() {
            const row = sidebarView.sidebar.selectedRow()
            if (row < 0)
                return
            if (row > 0)
                positionViewAtIndex(row - 1, ListView.Contain)
            positionViewAtIndex(row, ListView.Contain)
        }
        Keys.onUpPressed: {
            if (searching)
                currentIndex = sidebarView.sidebar.nextHit(currentIndex, -1)
            else {
                sidebarView.sidebar.moveSelection(-1)
                showSelected()
            }
        }
        Keys.onDownPressed: {
            if (searching)
                currentIndex = sidebarView.sidebar.nextHit(currentIndex, 1)
            else {
                sidebarView.sidebar.moveSelection(1)
                showSelected()
            }
        }
        // The menu keys open the selected space's menu.
        Keys.onPressed: function(event) {
            const rows = list.contentItem.children
            for (let i = 0; i < rows.length; ++i)
                if (rows[i].kind === "space" && rows[i].selected) {
                    const row = rows[i]
                    sidebarView.openOnKey(event, () => sidebarView.spaceCanvas.spaceMenu(row.machine, row.workspaceID), -1, row)
                    return
                }
        }
        Keys.onReturnPressed: if (searching && currentIndex >= 0) sidebarView.sidebar.activate(currentIndex)
        Keys.onEnterPressed: if (searching && currentIndex >= 0) sidebarView.sidebar.activate(currentIndex)
        onActiveFocusChanged: if (activeFocus && searching && currentIndex < 0) currentIndex = sidebarView.sidebar.nextHit(-1, 1)

        delegate: Item {
            id: entry
            required property int index
            required property string kind
            required property string text
            required property string machine
            required property string workspaceID
            required property string pane
            required property bool selected
            required property string primary
            required property string secondary
            required property bool semibold
            required property int count
            required property string status
            required property string detail
            required property bool expanded
            required property int indent
            required property string program
            required property string agentKind
            required property string entryLabel
            required property string entryColour
            required property string snippet
            required property string symbol
            required property var loose
            required property string kindHelp
            // A conversation hit's message, which tells it from the agent's other hits.
            required property int entry
            readonly property var theme: sidebarView.theme
            width: list.width
            z: dragging ? 10 : 0
            property bool dragging: false
            implicitHeight: face ? face.implicitHeight : 0
            objectName: kind === "space" ? "space-" + workspaceID
                      : kind === "heading" ? "machine-heading-" + machine
                      : kind === "hit" ? "hit-" + symbol + "-" + text
                      : kind + "-" + index

            // The row's face for its kind, made by a repeater of one: a loader cannot make a
            // component bound to this file.
            property Item face: null
            Repeater {
                model: 1
                delegate: entry.kind === "heading" ? heading
                        : entry.kind === "space" ? spaceRow
                        : entry.kind === "pinned" ? pinnedRow
                        : entry.kind === "hit" ? hitRow
                        : (entry.kind === "worktrees" || entry.kind === "group") ? groupRow
                        : sectionRow
                onItemAdded: (index, item) => entry.face = item
                onItemRemoved: function(index, item) {
                    if (entry.face === item)
                        entry.face = null
                }
            }

            Component {
                id: heading
                Item {
                    id: headingRow
                    width: entry.width
                    // The heading's entry, read through this row's id so its children name it
                    // by a path qmllint can follow.
                    readonly property var row: entry
                    objectName: "machine-row-" + headingRow.row.machine
                    // A machine that cannot be reached says why under its name, in full.
                    readonly property bool showsReason: headingRow.row.detail.length > 0 && headingRow.row.snippet.length > 0
                    implicitHeight: 28 + 6 + (showsReason ? reasonText.contentHeight + 6 : 0)
                    // Reached with Tab: Return or Space folds it, the menu keys open its menu.
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: headingRow.row.text
                    // Qt Quick gives a button no value of its own: the fold state is what a
                    // screen reader reads after the name.
                    Accessible.description: sidebarView.sidebar.foldValue(headingRow.row.expanded)
                    Keys.onReturnPressed: sidebarView.sidebar.activate(headingRow.row.index)
                    Keys.onSpacePressed: sidebarView.sidebar.activate(headingRow.row.index)
                    Keys.onPressed: function(event) {
                        sidebarView.openOnKey(event, () => sidebarView.spaceCanvas.machineMenu(headingRow.row.machine), headingRow.row.index, headingRow)
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 6
                        radius: 6
                        color: "transparent"
                        border.width: 2
                        border.color: headingRow.row.theme.controls.highlight
                        visible: headingRow.activeFocus
                    }
                    Rectangle {
                        id: dropBar
                        width: parent.width
                        height: 2
                        color: headingRow.row.theme.accent
                        opacity: drop.containsDrag ? 1 : 0
                    }
                    MouseArea {
                        id: headingMouse
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        drag.target: headingProxy
                        drag.axis: Drag.YAxis
                        onClicked: function(mouse) {
                            if (!sidebarView.openOnClick(mouse, () => sidebarView.spaceCanvas.machineMenu(headingRow.row.machine), headingRow.row.index, parent))
                                sidebarView.sidebar.activate(headingRow.row.index)
                        }
                        onReleased: {
                            if (headingProxy.Drag.active)
                                headingProxy.Drag.drop()
                            headingProxy.y = 0
                        }
                    }
                    // What a heading drag carries: the machine's name behind a fixed prefix.
                    DragPreview {
                        id: headingProxy
                        dragText: "tolvan-machine:" + headingRow.row.machine
                        label: headingRow.row.text
                        symbol: "server.rack"
                        theme: headingRow.row.theme
                        active: headingMouse.drag.active
                        keys: ["text/plain"]
                        onActiveChanged: headingRow.row.dragging = active
                    }
                    DropArea {
                        id: drop
                        anchors.fill: parent
                        keys: ["text/plain"]
                        onDropped: function(event) {
                            var carried = event.source && event.source.dragText !== undefined
                                        ? event.source.dragText : event.text
                            if (sidebarView.sidebar.dropOnHeading(headingRow.row.index, carried))
                                event.accept()
                        }
                    }
                    RowLayout {
                        id: headingLine
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        height: 28
                        anchors.topMargin: 6
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 6
                        Glyph {
                            objectName: "machine-chevron-" + headingRow.row.machine
                            name: "chevron.right"
                            rotation: headingRow.row.expanded ? 90 : 0
                            color: headingRow.row.theme.faint
                            font.pixelSize: headingRow.row.theme.textSize - 4
                            font.weight: Font.DemiBold
                        }
                        Text {
                            text: EmojiText.label(headingRow.row.text, font, width, elide)
                            textFormat: EmojiText.styled(text, headingRow.row.text) ? Text.StyledText : Text.PlainText
                            // Read out as written, not as the markup that draws it.
                            Accessible.name: headingRow.row.text
                            color: headingRow.row.theme.text
                            font.pixelSize: headingRow.row.theme.textSize - 1
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                        Text {
                            visible: headingRow.row.detail.length > 0
                            text: headingRow.row.detail
                            color: headingRow.row.theme.faint
                            font.pixelSize: headingRow.row.theme.textSize - 1
                        }
                    }
                    Text {
                        id: reasonText
                        objectName: "machine-reason-" + headingRow.row.machine
                        visible: headingRow.showsReason
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: headingLine.bottom
                        anchors.leftMargin: 8 + 16
                        anchors.rightMargin: 8
                        text: EmojiText.label(headingRow.row.snippet, font)
                        color: headingRow.row.theme.secondary
                        font.pixelSize: headingRow.row.theme.textSize - 2
                        wrapMode: Text.Wrap
                        textFormat: EmojiText.styled(text, headingRow.row.snippet) ? Text.StyledText : Text.PlainText
                        // Read out as written, not as the markup that draws it.
                        Accessible.name: headingRow.row.snippet
                    }
                }
            }

            Component {
                id: spaceRow
                Rectangle {
                    width: entry.width
                    implicitHeight: label.implicitHeight + 2 * entry.theme.inset + 6
                    radius: 6
                    color: entry.selected ? entry.theme.controls.highlight
                         : spaceMouse.containsMouse ? entry.theme.controls.button : "transparent"
                    // The selected space is where the arrow keys act: ringed while the list has
                    // the keyboard.
                    border.width: entry.selected && list.activeFocus ? 2 : 0
                    border.color: entry.theme.controls.highlightedText
                    readonly property bool movable: entry.loose !== undefined
                    MouseArea {
                        id: spaceMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        drag.target: parent.movable ? spaceProxy : null
                        drag.axis: Drag.YAxis
                        onClicked: function(mouse) {
                            if (sidebarView.openOnClick(mouse, () => sidebarView.spaceCanvas.spaceMenu(entry.machine, entry.workspaceID), -1, parent))
                                return
                            sidebarView.sidebar.activate(entry.index)
                            sidebarView.focusList(Qt.MouseFocusReason)
                        }
                        onReleased: {
                            if (spaceProxy.Drag.active)
                                spaceProxy.Drag.drop()
                            spaceProxy.y = 0
                        }
                    }
                    // Loose spaces move among the loose spaces of their machine.
                    DragPreview {
                        id: spaceProxy
                        row: entry.index
                        label: entry.text
                        theme: entry.theme
                        active: spaceMouse.drag.active
                        keys: ["tolvan-space-" + entry.machine]
                        onActiveChanged: entry.dragging = active
                    }
                    DropArea {
                        id: spaceDrop
                        anchors.fill: parent
                        enabled: parent.movable
                        keys: ["tolvan-space-" + entry.machine]
                        onDropped: function(event) {
                            if (event.source && sidebarView.sidebar.dropSpace(event.source.row, entry.index))
                                event.accept()
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 2
                        color: entry.theme.accent
                        visible: spaceDrop.containsDrag
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12 + entry.indent
                        anchors.rightMargin: 10
                        spacing: 8
                        StatusMark { objectName: "space-mark-" + entry.workspaceID; status: entry.status; theme: entry.theme }
                        SpaceLabel {
                            id: label
                            text: entry.text
                            theme: entry.theme
                            color: entry.primary === "white" ? entry.theme.controls.highlightedText : entry.theme[entry.primary]
                            weight: entry.semibold ? Font.DemiBold : Font.Normal
                            Layout.fillWidth: true
                        }
                        Text {
                            objectName: "space-count-" + entry.workspaceID
                            visible: entry.count >= 0
                            text: entry.count
                            color: entry.secondary === "white80" ? entry.theme.controls.highlightedText : entry.theme.faint
                            opacity: entry.secondary === "white80" ? 0.8 : 1
                            font.pixelSize: entry.theme.textSize - 2
                        }
                    }
                }
            }

            Component {
                id: pinnedRow
                AgentRow {
                    id: pinned
                    width: entry.width
                    objectName: "pinned-" + entry.pane
                    index: entry.index
                    // Reached with Tab: Return opens the agent, the menu keys its pane's menu.
                    activeFocusOnTab: true
                    keyboardCurrent: activeFocus
                    Keys.onReturnPressed: sidebarView.sidebar.activate(entry.index)
                    Keys.onPressed: function(event) {
                        sidebarView.openOnKey(event, () => sidebarView.spaceCanvas.agentMenu(entry.machine, entry.pane), -1, pinned)
                    }
                    MenuClickArea {
                        menu: objectMenu
                        rows: () => sidebarView.spaceCanvas.agentMenu(entry.machine, entry.pane)
                        onPressed: objectMenu.headingIndex = -1
                    }
                    text: entry.text
                    status: entry.status
                    program: entry.program
                    agentKind: entry.agentKind
                    kindHelp: entry.kindHelp
                    detail: entry.detail
                    entryLabel: entry.entryLabel
                    entryColour: entry.entryColour
                    selected: entry.selected
                    onClicked: sidebarView.sidebar.activate(entry.index)
                }
            }

            Component {
                id: groupRow
                Item {
                    width: entry.width
                    implicitHeight: 24
                    MouseArea { anchors.fill: parent; onClicked: sidebarView.sidebar.activate(entry.index) }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12 + entry.indent
                        spacing: 4
                        Glyph {
                            name: "chevron.right"
                            rotation: entry.expanded ? 90 : 0
                            color: entry.theme.faint
                            font.pixelSize: entry.theme.textSize - 1
                        }
                        Text {
                            text: entry.text
                            color: entry.theme.faint
                            font.pixelSize: entry.kind === "worktrees" ? entry.theme.textSize - 1 : entry.theme.textSize
                        }
                    }
                }
            }

            Component {
                id: hitRow
                Rectangle {
                    id: hitFace
                    width: entry.width
                    readonly property bool current: list.activeFocus && list.currentIndex === entry.index
                    implicitHeight: hitColumn.implicitHeight + 8
                    radius: 6
                    color: current ? entry.theme.controls.highlight
                         : hitMouse.containsMouse ? entry.theme.controls.button : "transparent"
                    MouseArea { id: hitMouse; anchors.fill: parent; hoverEnabled: true; onClicked: sidebarView.sidebar.activate(entry.index) }
                    ColumnLayout {
                        id: hitColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 10
                        spacing: 2
                        RowLayout {
                            Glyph { name: entry.symbol; color: hitFace.current ? entry.theme.controls.highlightedText : entry.theme.accent; font.pixelSize: entry.theme.textSize }
                            Text {
                                text: EmojiText.label(entry.text, font, width, elide)
                                textFormat: EmojiText.styled(text, entry.text) ? Text.StyledText : Text.PlainText
                                // Read out as written, not as the markup that draws it.
                                Accessible.name: entry.text
                                color: hitFace.current ? entry.theme.controls.highlightedText : entry.theme.text
                                font.pixelSize: entry.theme.textSize
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Text { text: entry.machine; color: hitFace.current ? entry.theme.controls.highlightedText : entry.theme.faint; font.pixelSize: entry.theme.textSize - 2 }
                        }
                        WholeEmojiText {
                            objectName: "search-hit-snippet"
                            visible: entry.snippet.length > 0
                            text: entry.snippet
                            color: hitFace.current ? entry.theme.controls.highlightedText : entry.theme.secondary
                            font.pixelSize: entry.theme.textSize - 2
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Component {
                id: sectionRow
                Item {
                    width: entry.width
                    implicitHeight: 26
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        text: entry.text
                        color: entry.kind === "noMatches" ? entry.theme.faint : entry.theme.secondary
                        font.pixelSize: entry.theme.textSize - 1
                        font.bold: entry.kind !== "noMatches"
                    }
                }
            }
        }
    }
}
