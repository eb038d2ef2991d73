// The main window's space canvas: the tab strip (with two or more tabs) above the current tab's
// panes where the multiplexer lays them out. Dividers and knobs resize them; a pane's title bar
// carries it onto another pane's edge, a tab button or the new-tab button; a double-click on the
// title zooms; the right button (or the menu key on a focused cell or tab) opens the object's
// menu. Each cell shows its pane's live conversation above its own reply area, or its live
// terminal while the user asks for it (Ctrl+T, the pane's menu); the cells of the
// last tabs shown stay alive while hidden, so a tab shown again has its conversations where their
// readers left them. The one cell of the selected pane alone (a tab of one pane, or one not laid
// out yet) holds that pane's whole view: the conversation with its header and jumps, or its live
// terminal, and a title strip whose drag reaches other windows.
// Layout and bindings only; the view-model is `spaceCanvas`.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Conversation
import Tolvan.LiveTerminal
import Tolvan.Review
import Tolvan.Composer
import Tolvan.Canvas

Item {
    id: canvas
    required property PaneDropsModel paneDrops
    required property PaneReplies paneReplies
    required property SpaceCanvasModel spaceCanvas
    required property ComposerModel composer
    required property ConversationViewModel conversation
    required property QueuedMessagesModel queuedMessages
    required property RepliesModel replies
    required property ReplyAreaModel replyArea
    required property ReviewViewModel review
    required property TerminalPaneModel terminal
    objectName: "space-canvas"
    property var theme: AppWindow.theme
    property var model: canvas.spaceCanvas
    // The zone the carried pane would land in, and the cell or button under the pointer.
    property string dropTarget: ""
    property string dropKind: ""
    property string zone: ""

    function openMenu(rows, item, x, y) { objectMenu.show(rows, item, x, y) }

    // Where the pointer is while a pane is carried: a tab button, the new-tab button or a cell.
    function track(px, py) {
        for (let i = 0; i < tabRepeater.count; ++i) {
            const button = tabRepeater.itemAt(i)
            const p = button.mapFromItem(canvas, px, py)
            if (button.contains(p)) { dropKind = "tab"; dropTarget = button.tabId; zone = ""; return }
        }
        if (newTab.visible && newTab.contains(newTab.mapFromItem(canvas, px, py))) {
            dropKind = "newTab"; dropTarget = ""; zone = ""; return
        }
        // Inside the tab the view-model knows where the pane would dock.
        if (canvas.model.targetPane.length > 0) {
            dropKind = "pane"; dropTarget = canvas.model.targetPane; zone = canvas.model.targetZone
            return
        }
        dropKind = ""; dropTarget = ""; zone = ""
    }
    // `at` is the release point on the desktop: outside every window of the app it pops out.
    function drop(at) {
        canvas.model.release(dropKind, dropKind === "tab" ? dropTarget : "", at.x, at.y)
        dropKind = ""; dropTarget = ""; zone = ""
    }

    // A press on a title bar may carry its pane. The drag is followed here rather than by the
    // bar that took the press: a new layout makes the cells again while the pointer is down, and
    // the carry must go on in the new cell. `start` is the press in the window.
    property string holding: ""
    property point start
    function hold(pane, bar, mouse) {
        holding = pane
        start = bar.mapToItem(null, mouse.x, mouse.y)
        carryGrip.follow(bar)
    }
    PaneGrip {
        id: carryGrip
        item: canvas
        onMoved: function(x, y) {
            if (canvas.holding.length === 0)
                return
            if (canvas.model.carried.length === 0
                    && !canvas.model.carries(x - canvas.start.x, y - canvas.start.y))
                return
            const a = area.mapFromItem(null, x, y)
            const s = area.mapFromItem(null, canvas.start.x, canvas.start.y)
            canvas.model.carryTo(canvas.holding, s.x, s.y, a.x, a.y)
            const p = canvas.mapFromItem(null, x, y)
            canvas.track(p.x, p.y)
        }
        onReleased: function(x, y, globalX, globalY) {
            canvas.holding = ""
            if (canvas.model.carried.length > 0)
                canvas.drop(Qt.point(globalX, globalY))
        }
        // Escape, the window losing the keyboard, the pointer taken away: the pane goes back
        // to its place, the tab's and the button's rings go out, and nothing is sent.
        onCanceled: {
            canvas.holding = ""
            canvas.model.cancelCarry()
            canvas.dropKind = ""; canvas.dropTarget = ""; canvas.zone = ""
        }
    }

    // A pane's drag from another window let go on a tab button (`tab`) or the new-tab button.
    function dropPane(drop, tab) {
        let payload = drop.getDataAsString(canvas.paneDrops.contentType)
        if (payload.length === 0 && drop.source && drop.source.payload !== undefined)
            payload = drop.source.payload
        const moved = tab.length > 0 ? canvas.paneDrops.dropOnTab(payload, "", tab)
                                     : canvas.paneDrops.dropOnNewTab(payload, "", "")
        if (moved) {
            drop.action = Qt.MoveAction
            drop.accept()
        }
    }

    // While the resize observation is on, the layout, its cells, dividers and knobs carry probes.
    readonly property bool probing: AppWindow.resizeProbeEnabled
    component Probe: Loader {
        property string key
        property bool across: false
        anchors.fill: parent
        z: -1
        active: canvas.probing && key.length > 0
        source: "CanvasProbe.qml"
        onLoaded: {
            item.key = Qt.binding(() => key)
            item.across = Qt.binding(() => across)
        }
    }

    // Only a drawn canvas lets its shown tab's conversations grow.
    // Under the overview the canvas stays in the window but transparent: not drawn.
    readonly property bool drawn: visible && opacity > 0
    onDrawnChanged: canvas.model.setOnScreen(drawn)
    // The selected pane's own conversation is in sight only in the lone cell of a drawn canvas
    // (a tab's cells show theirs), and not while its terminal stands in its place.
    readonly property bool loneInSight: canvas.model.lonePane.length > 0 && canvas.drawn && !canvas.terminal.shown
    onLoneInSightChanged: canvas.conversation.onScreen = loneInSight
    Component.onCompleted: {
        canvas.model.setOnScreen(drawn)
        canvas.conversation.onScreen = loneInSight
    }

    // No background of its own: where no cell, strip or note is drawn the window's own
    // background shows, the user's picture under its tint included.

    ObjectMenu {
        spaceCanvas: canvas.spaceCanvas
        id: objectMenu
        objectName: "object-menu"
        theme: canvas.theme
        runner: canvas.model
    }

    // The tab strip and the new-tab button.
    RowLayout {
        id: strip
        objectName: "canvas-tabs"
        visible: canvas.model.toolbar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: canvas.model.gap
        height: visible ? 34 : 0
        spacing: 8
        // Clickable only while the canvas is active; drawn once the text layout has room.
        enabled: canvas.model.active
        opacity: canvas.model.tabsShown ? 1 : 0
        Accessible.ignored: !canvas.model.active
        Repeater {
            id: tabRepeater
            model: canvas.model.tabs
            delegate: Button {
                id: tabButton
                required property var model
                readonly property string tabId: model.tab
                readonly property var look: canvas.model.capsule(model.shown)
                objectName: "canvas-tab-" + tabId
                highlighted: model.shown
                leftPadding: look.horizontalPadding
                rightPadding: look.horizontalPadding
                topPadding: look.verticalPadding
                bottomPadding: look.verticalPadding
                opacity: pressed ? look.pressedOpacity : 1
                background: Capsule { look: tabButton.look }
                // Ringed in the accent while a carried pane would land in this tab.
                Rectangle {
                    objectName: "canvas-tab-drop-" + tabButton.tabId
                    anchors.fill: parent
                    radius: height / 2
                    color: Qt.alpha(canvas.theme.accent, 0.3)
                    border.width: 2
                    border.color: canvas.theme.accent
                    visible: (canvas.dropKind === "tab" && canvas.dropTarget === tabButton.tabId) || tabDrop.containsDrag
                }
                DropArea {
                    id: tabDrop
                    anchors.fill: parent
                    keys: [canvas.paneDrops.contentType]
                    onDropped: function(drop) { canvas.dropPane(drop, tabButton.tabId) }
                }
                ToolTip.text: tabButton.model.help
                // Hovered whatever the platform's default for hover effects: the help is what
                // says how many panes the tab holds.
                hoverEnabled: true
                ToolTip.visible: hovered && canvas.enabled
                Accessible.name: tabButton.model.label
                // The dot and the label from the leading edge, at least 120 points wide.
                contentItem: Item {
                    implicitWidth: Math.max(120, tabLabel.implicitWidth)
                    implicitHeight: tabLabel.implicitHeight
                    Row {
                        id: tabLabel
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        StatusDot { anchors.verticalCenter: parent.verticalCenter; tint: canvas.theme[tabButton.model.statusColour] }
                        Text { text: tabButton.model.label; color: canvas.theme[tabButton.look.foreground]; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                onClicked: canvas.model.clickTab(tabButton.tabId)
                Keys.onPressed: function(event) { objectMenu.openOnKey(event, () => canvas.model.tabMenu(tabButton.tabId), tabButton) }
                // The menu's clicks; any other press is the button's own.
                MenuClickArea {
                    menu: objectMenu
                    rows: () => canvas.model.tabMenu(tabButton.tabId)
                }
            }
        }
        Button {
            id: newTab
            objectName: "canvas-new-tab"
            readonly property var look: canvas.model.capsule(false)
            leftPadding: look.horizontalPadding
            rightPadding: look.horizontalPadding
            topPadding: look.verticalPadding
            bottomPadding: look.verticalPadding
            opacity: pressed ? look.pressedOpacity : 1
            background: Capsule { look: newTab.look }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Qt.alpha(canvas.theme.accent, 0.3)
                border.width: 2
                border.color: canvas.theme.accent
                visible: canvas.dropKind === "newTab" || newTabDrop.containsDrag
            }
            DropArea {
                id: newTabDrop
                anchors.fill: parent
                keys: [canvas.paneDrops.contentType]
                onDropped: function(drop) { canvas.dropPane(drop, "") }
            }
            contentItem: Glyph { name: "plus"; color: canvas.theme[newTab.look.foreground]; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            ToolTip.text: "New tab. Drop a pane here to give it a tab of its own."
            ToolTip.visible: hovered && canvas.enabled
            Accessible.name: "New tab"
            onClicked: canvas.model.newTab()
        }
        Item { Layout.fillWidth: true }
    }

    // The layout area: the canvas less one gap on every side.
    Item {
        id: area
        objectName: "canvas-area"
        anchors.top: strip.visible ? strip.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: canvas.model.gap
        visible: canvas.model.content === "layout" || canvas.model.content === "selectedPane"
        onWidthChanged: canvas.model.setArea(width, height)
        onHeightChanged: canvas.model.setArea(width, height)
        Component.onCompleted: canvas.model.setArea(width, height)

        // Each kept tab's cells; only the current tab's are drawn, the others wait hidden.
        Repeater {
            model: canvas.model.keptTabs
            delegate: Item {
                required property var cells
                required property bool current
                required property bool onScreen
                objectName: "canvas-tab-cells-" + key
                required property string key
                required property string tab
                id: keptTab
                Probe { key: keptTab.tab.length > 0 ? "layout:" + keptTab.tab : "" }
                anchors.fill: parent
                visible: current
                // Above the landing spot, as the carried cell is.
                z: 2
                // A hidden tab keeps no keyboard focus: keys never reach a cell no one sees.
                onCurrentChanged: {
                    for (let item = Window.activeFocusItem; !current && item; item = item.parent)
                        if (item === keptTab) {
                            canvas.forceActiveFocus()
                            return
                        }
                }
                Repeater {
                    model: keptTab.cells
                    delegate: Rectangle {
                        id: cell
                        required property var model
                        required property string pane
                        required property bool focused
                        required property string title
                        required property string status
                        required property string statusColour
                        required property string detail
                        required property string borderColour
                        required property real borderOpacity
                        required property real borderWidth
                        required property string conversation
                        required property bool waiting
                        required property string replyForm
                        required property string replyText
                        required property bool replyPlaceholder
                        required property bool replyMore
                        required property bool replyCanSend
                        required property string waitLine
                        required property var waitChoices
                        required property bool waitAnswering
                        required property bool waitZooms
                        required property string machine
                        required property bool showsTerminal
                        required property string unreachable
                        required property string notCurrent
                        x: cell.model.x
                        y: cell.model.y
                        width: cell.model.width
                        height: cell.model.height
                        // A dropped or let-go pane glides to its place, and cells laid out anew
                        // while nothing is dragged move to theirs; a carried one follows the
                        // pointer, and a divider's or knob's drag moves them as it goes.
                        Behavior on x { enabled: canvas.model.gliding; NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
                        Behavior on y { enabled: canvas.model.gliding; NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
                        Behavior on width { enabled: canvas.model.gliding; NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
                        Behavior on height { enabled: canvas.model.gliding; NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
                        readonly property bool carried: canvas.model.carried === pane
                        // The selected pane alone in the canvas: its cell holds the pane's whole
                        // view.
                        readonly property bool lone: keptTab.current && canvas.model.lonePane === pane
                        readonly property color edge: borderColour === "black" || borderColour === "white"
                                                      ? borderColour : canvas.theme[borderColour || "faint"]
                        objectName: "canvas-cell-" + pane
                        radius: 8
                        clip: true
                        // Carried by its title bar the cell rises over its neighbours; dragged off
                        // by the desktop's drag (alone in the canvas) it steps back under the
                        // drag's picture.
                        readonly property bool lifted: cell.lone && heading.lifted
                        readonly property var lift: canvas.model.cellLift(carried, lifted)
                        opacity: lift.opacity
                        scale: lift.scale
                        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                        z: carried || canvas.model.glider === pane ? 2 : 0
                        color: Qt.darker(canvas.theme.background, 1.15)
                        border.width: borderWidth
                        // Blended over the canvas's opaque background ahead: an opaque border is a
                        // plain fill, where a translucent one is blended line by line on every
                        // frame a drag moves the cells (in software, tall blends are even farmed
                        // out to threads).
                        border.color: Qt.tint(canvas.theme.background, Qt.rgba(edge.r, edge.g, edge.b, borderOpacity))
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Pane
                        Accessible.name: title
                        Keys.onPressed: function(event) { objectMenu.openOnKey(event, () => canvas.model.paneMenu(pane), titleBar) }
                        Keys.onReturnPressed: canvas.model.clickCell(pane, focused)

                        Probe {
                            key: keptTab.tab.length > 0 ? "pane:" + cell.pane : ""
                        }

                        // The risen cell's shadow, beside the cell (which clips what it holds) and
                        // just under it: soft rings fading outwards, and the band the offset leaves
                        // below the cell; what the cell covers is not painted.
                        Item {
                            id: shadow
                            objectName: "canvas-cell-shadow-" + cell.pane
                            parent: keptTab
                            visible: cell.lift.shadowOpacity > 0
                            x: cell.x
                            y: cell.y + cell.lift.shadowOffset
                            z: cell.z - 0.5
                            width: cell.width
                            height: cell.height
                            scale: cell.scale
                            readonly property int rings: 6
                            readonly property real step: cell.lift.shadowRadius / rings
                            Rectangle {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                height: Math.min(parent.height, cell.lift.shadowOffset + cell.radius)
                                radius: cell.radius
                                color: Qt.rgba(0, 0, 0, cell.lift.shadowOpacity)
                            }
                            Repeater {
                                model: shadow.visible ? shadow.rings : 0
                                delegate: Rectangle {
                                    required property int index
                                    readonly property real step: shadow.step
                                    anchors.fill: shadow
                                    anchors.margins: -(index + 1) * step
                                    radius: cell.radius + (index + 1) * step
                                    color: "transparent"
                                    border.width: step
                                    border.color: Qt.rgba(0, 0, 0, cell.lift.shadowOpacity * (1 - (index + 0.5) / shadow.rings))
                                }
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: function(mouse) {
                                if (!objectMenu.openOnClick(mouse, () => canvas.model.paneMenu(cell.pane), cell))
                                    canvas.model.clickCell(cell.pane, cell.focused)
                            }
                        }
                        // The title bar: its drag carries the pane, a double-click zooms it, its
                        // actions button opens the pane's menu.
                        Rectangle {
                            id: titleBar
                            objectName: "canvas-title-" + cell.pane
                            anchors.top: parent.top
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.margins: 1
                            height: 18
                            // Tinted as the lone pane's reason is while the machine cannot be
                            // reached.
                            readonly property bool saysWhy: cell.unreachable !== "" && !cell.lone
                            color: saysWhy ? offlineBanner.color : Qt.rgba(0.5, 0.5, 0.5, 0.12)
                            Accessible.role: Accessible.TitleBar
                            Accessible.name: cell.title + " title bar"
                            ToolTip.text: "Drag to move this pane, or out of the window to give it one of its own. Double-click to zoom."
                            ToolTip.delay: 1000
                            ToolTip.visible: titleHover.hovered && !actionsHover.hovered && !titleReason.tipShown
                                             && canvas.enabled && canvas.model.carried.length === 0
                            HoverHandler { id: titleHover }
                            // Placed by anchors rather than a layout: a divider drag changes the
                            // width of half the titles at every pointer event.
                            StatusDot {
                                id: titleDot
                                opacity: titleBar.saysWhy ? 0 : 1
                                anchors.left: parent.left
                                anchors.leftMargin: 7
                                anchors.verticalCenter: parent.verticalCenter
                                tint: canvas.theme[cell.statusColour || "idle"]
                            }
                            Text {
                                id: titleText
                                anchors.left: titleDot.right
                                anchors.leftMargin: 5
                                // Up to the actions button; the sentence after it takes what the
                                // whole title leaves.
                                width: titleBar.saysWhy ? Math.min(Math.ceil(titleMetrics.advanceWidth) + 1, Math.max(0, actions.x - 5 - 4 - x))
                                                        : Math.max(0, actions.x - 5 - 4 - x)
                                TextMetrics { id: titleMetrics; font: titleText.font; text: cell.title }
                                anchors.verticalCenter: parent.verticalCenter
                                text: EmojiText.label(cell.title, font, width, elide)
                                textFormat: EmojiText.styled(text, cell.title) ? Text.StyledText : Text.PlainText
                                // Read out as written, not as the markup that draws it.
                                Accessible.name: cell.title
                                color: cell.focused ? canvas.theme.text : canvas.theme.secondary
                                font.pixelSize: canvas.theme.textSize - 3
                                font.weight: cell.focused ? Font.DemiBold : Font.Normal
                                elide: Text.ElideMiddle
                            }
                            // Alone, the pane's drag is the desktop's, onto another window's pane
                            // or tab or out of every window into one of its own.
                            PaneDragSource {
                                paneDrops: canvas.paneDrops
                                id: heading
                                objectName: cell.lone ? "pane-heading-drag" : ""
                                anchors.fill: parent
                                visible: cell.lone
                                enabled: cell.lone
                                machine: canvas.terminal.machine
                                pane: cell.pane
                                name: cell.title
                                theme: canvas.theme
                                onClicked: canvas.model.clickCell(cell.pane, cell.focused)
                                onDoubleClicked: canvas.model.toggleZoom(cell.pane)
                            }
                            MouseArea {
                                id: titleDrag
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                cursorShape: pressed && canvas.model.carried.length > 0 ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                                onPressed: function(mouse) {
                                    // Alone, the left button is the drag source's, but for the
                                    // menu's Control-click.
                                    if (cell.lone && !canvas.model.opensMenuByClick(mouse.button, mouse.modifiers)) {
                                        mouse.accepted = false
                                        return
                                    }
                                    if (mouse.button === Qt.LeftButton)
                                        canvas.hold(cell.pane, titleDrag, mouse)
                                }
                                // Taken out of the window with its cell, the drag goes on; the
                                // pointer taken away from it while it stands calls it off.
                                onCanceled: carryGrip.lost(titleDrag)
                                onClicked: function(mouse) {
                                    if (!objectMenu.openOnClick(mouse, () => canvas.model.paneMenu(cell.pane), titleBar))
                                        canvas.model.clickCell(cell.pane, cell.focused)
                                }
                                onDoubleClicked: function(mouse) {
                                    if (mouse.button === Qt.LeftButton)
                                        canvas.model.toggleZoom(cell.pane)
                                }
                            }
                            // Why the machine cannot be reached: a warning sign in the status dot's
                            // place, and after the whole title as much of the sentence as the bar
                            // has room for (none where a few words would not fit); the whole
                            // sentence in the tip of either and for a screen reader. Above the
                            // bar's own handling, as the actions button is, for the tips; it takes
                            // no press.
                            Item {
                                id: titleReason
                                objectName: titleBar.saysWhy ? "pane-unreachable-" + cell.pane : ""
                                visible: titleBar.saysWhy
                                anchors.fill: parent
                                readonly property string text: cell.unreachable
                                readonly property bool truncated: !reasonLine.visible || reasonLine.truncated
                                readonly property bool tipShown: (signHover.hovered || lineHover.hovered) && truncated
                                Accessible.role: Accessible.StaticText
                                Accessible.name: cell.unreachable
                                Glyph {
                                    id: reasonSign
                                    objectName: "pane-unreachable-sign-" + cell.pane
                                    x: titleDot.x + (titleDot.width - width) / 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "exclamationmark.triangle.fill"
                                    color: Qt.rgba(offlineBanner.color.r, offlineBanner.color.g, offlineBanner.color.b, 1)
                                    font.pixelSize: titleText.font.pixelSize - 1
                                    HoverHandler { id: signHover }
                                }
                                Text {
                                    id: reasonLine
                                    objectName: "pane-unreachable-line-" + cell.pane
                                    x: titleText.x + titleText.width + 8
                                    width: Math.max(0, actions.x - 5 - 4 - x)
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: width >= titleText.font.pixelSize * 4
                                    text: cell.unreachable
                                    color: offlineText.color
                                    font.pixelSize: titleText.font.pixelSize
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    HoverHandler { id: lineHover }
                                }
                                ToolTip.visible: titleReason.tipShown && titleReason.enabled
                                ToolTip.text: cell.unreachable
                                ToolTip.delay: 500
                            }
                            // The pane's actions: its menu below the button. Above the strip's own
                            // handling, so a press here neither carries the pane nor zooms it.
                            Text {
                                id: actions
                                objectName: "canvas-title-actions-" + cell.pane
                                anchors.right: parent.right
                                anchors.rightMargin: 5
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                                text: "\u2026"
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                color: titleText.color
                                font.pixelSize: canvas.theme.textSize - 1
                                font.bold: true
                                Accessible.role: Accessible.Button
                                Accessible.name: "Pane actions"
                                ToolTip.text: "Pane actions"
                                // Late enough that a click lands on the button, not on its tip.
                                ToolTip.delay: 700
                                ToolTip.visible: actionsHover.hovered && canvas.enabled
                                HoverHandler { id: actionsHover; cursorShape: Qt.ArrowCursor }
                                MouseArea {
                                    anchors.fill: parent
                                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                                    onClicked: canvas.openMenu(canvas.model.paneMenu(cell.pane), actions, 0, actions.height)
                                }
                            }
                        }
                        // What fits below the title: the reply area always, the rows and the detail
                        // line (shown while there are no rows) where the cell's height leaves room.
                        readonly property var room: canvas.model.cellRoom(talk.height, talk.replyHeight,
                                                                          canvas.theme.textSize * 2.5,
                                                                          detailLine.implicitHeight, 8)
                        // Why the pane's machine cannot be reached, above the lone pane's own view.
                        // A cell of a tab of several says it in its title bar, since its height is
                        // what its agent asks and its choices need.
                        Rectangle {
                            id: offlineBanner
                            objectName: "pane-unreachable-" + cell.pane
                            visible: cell.unreachable !== "" && cell.lone
                            anchors.top: titleBar.bottom
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 1
                            anchors.rightMargin: 1
                            height: visible ? offlineText.implicitHeight + 12 : 0
                            color: Qt.rgba(Qt.color(canvas.theme.blocked).r, Qt.color(canvas.theme.blocked).g,
                                           Qt.color(canvas.theme.blocked).b, 0.14)
                            Text {
                                id: offlineText
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                text: cell.unreachable
                                color: canvas.theme.text
                                font.pixelSize: canvas.theme.textSize - 2
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
                        Text {
                            id: detailLine
                            objectName: "canvas-detail-" + cell.pane
                            anchors.top: offlineBanner.bottom
                            anchors.topMargin: 10
                            x: 10
                            // Wrapped only while shown: hidden behind a conversation, a width that
                            // follows a drag would elide it again at every pointer event.
                            width: visible ? Math.max(0, cell.width - 20) : 0
                            visible: !talk.shown && !cell.lone && !cell.showsTerminal && cell.room.detail
                            text: cell.detail
                            color: canvas.theme.faint
                            font.pixelSize: canvas.theme.textSize - 2
                            elide: Text.ElideRight
                        }
                        // The pane's live conversation below its title. While a divider or knob is
                        // dragged, and while the cells move to their places, its rows keep the
                        // width they are wrapped to, centred in the card (which clips them, or
                        // shows its background beside them), and take the cell's width when the
                        // drag or the move ends: re-wrapping every conversation at each pointer
                        // event or animation frame is most of a frame.
                        PaneConversation {
                            paneReplies: canvas.paneReplies
                            id: talk
                            objectName: "canvas-conversation-" + cell.pane
                            visible: !cell.lone && !cell.showsTerminal
                            anchors.top: offlineBanner.bottom
                            anchors.bottom: parent.bottom
                            anchors.margins: 6
                            x: (cell.width - width) / 2
                            Binding on width {
                                value: Math.max(0, cell.width - 2 * talk.anchors.margins)
                                when: !canvas.model.resizing && !canvas.model.gliding
                                restoreMode: Binding.RestoreNone
                            }
                            source: canvas.model
                            key: cell.conversation
                            theme: canvas.theme
                            onScreen: keptTab.onScreen
                            // The cells of the tab shown answer their own panes: the focused one
                            // with the full reply area, the others with a light one (sixteen full
                            // ones cost far more than a frame) that shows what a waiting agent asks
                            // with its choices and opens the full one when the user reaches for it.
                            // A cell out of sight (a kept tab hidden, the canvas away) keeps a
                            // light one, so its rows keep their height and the reader's place in
                            // them.
                            readonly property bool shownHere: canvas.drawn && !cell.lone && !cell.showsTerminal
                                                              && keptTab.current
                            answers: shownHere && cell.replyForm === "full"
                            light: !cell.lone && !answers
                            lightText: cell.replyText
                            lightPlaceholder: cell.replyPlaceholder
                            lightMore: cell.replyMore
                            lightCanSend: cell.replyCanSend
                            lightQuestion: cell.notCurrent !== "" && cell.waitLine !== "" ? cell.notCurrent + " " + cell.waitLine : cell.waitLine
                            lightChoices: cell.waitChoices
                            // Choices kept from before the start rest until the machine is reached.
                            lightAnswering: cell.waitAnswering || cell.notCurrent !== ""
                            // A plan's title alone in a cell too short for the plan zooms the
                            // pane, as a double-click on its title bar does.
                            lightOpensWhole: cell.waitZooms
                            lightFits: function(width, textSize, sendWidth) {
                                return canvas.model.lightSendBeside(width, textSize, sendWidth)
                            }
                            lightArrange: function(available, question, choices, textSize, rowWidth, box, gap) {
                                return canvas.model.lightParts(available, question, choices, textSize,
                                                               rowWidth, box, gap)
                            }
                            showRows: cell.room.rows
                            onPressed: canvas.model.clickCell(cell.pane, cell.focused)
                            onFocused: canvas.model.clickCell(cell.pane, cell.focused)
                            onTyped: function(text) { canvas.model.typeIntoCell(cell.pane, text) }
                            onChose: function(index) { canvas.model.answerCell(cell.pane, index) }
                            onShowWhole: canvas.model.zoomToRead(cell.pane)
                        }
                        // A pane of a tab of several asked to show its live terminal shows it here,
                        // in place of its conversation and reply area, until Ctrl+T or its menu
                        // brings the conversation back. It observes the pane only while its tab is
                        // on screen. Made by a repeater of one, as a loader cannot make a component
                        // bound to this file.
                        Item {
                            id: terminalPlace
                            objectName: "cell-terminal-" + cell.pane
                            anchors.top: offlineBanner.bottom
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.topMargin: 4
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            anchors.bottomMargin: 8
                            // Kept while its tab waits hidden, as the cell's conversation is.
                            readonly property bool made: cell.showsTerminal && !cell.lone
                            visible: made
                            Repeater {
                                model: terminalPlace.made ? 1 : 0
                                delegate: LiveTerminal {
                                    anchors.fill: terminalPlace
                                    terminal: canvas.terminal
                                    machine: cell.machine
                                    pane: cell.pane
                                    shell: false
                                    focusToken: 0
                                    active: canvas.drawn && keptTab.onScreen
                                }
                            }
                        }
                        // The lone cell: the selected pane's conversation with its reply area, or
                        // its live terminal while the user asks, below the pane's place.
                        Item {
                            id: lonePlace
                            objectName: "lone-pane-" + cell.pane
                            anchors.top: offlineBanner.bottom
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 1
                            visible: cell.lone
                            Repeater {
                                model: cell.lone ? 1 : 0
                                delegate: Item {
                                    anchors.fill: lonePlace
                                    // The pane's column keeps a readable width on wide screens,
                                    // centred; its composer follows the strips rather than the
                                    // cell's bottom edge.
                                    ColumnLayout {
                                        id: paneColumn
                                        objectName: "pane-column"
                                        anchors.top: parent.top
                                        anchors.bottom: parent.bottom
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        anchors.margins: 12
                                        width: Math.min(parent.width - 24, canvas.theme.textSize * 72)
                                        spacing: 10
                                        // Empty for a plain shell, keeping its line: the
                                        // pane's round buttons stand in it, clear of the
                                        // terminal's heading below.
                                        Text {
                                            id: paneDetail
                                            objectName: "pane-detail"
                                            text: AppWindow.paneDetail
                                            color: canvas.theme.secondary
                                            font.pixelSize: canvas.theme.textSize - 1
                                            elide: Text.ElideRight
                                            Layout.fillWidth: true
                                        }
                                        // Grows only while the canvas is drawn: under the overview,
                                        // transparent, its rows wait for the home screen.
                                        ConversationView {
                                            objectName: "lone-conversation"
                                            conversation: canvas.conversation
                                            composer: canvas.composer
                                            replies: canvas.replies
                                            replyArea: canvas.replyArea
                                            queuedMessages: canvas.queuedMessages
                                            visible: !canvas.terminal.shown && canvas.drawn
                                            machine: canvas.terminal.machine
                                            pane: canvas.terminal.pane
                                            Layout.fillWidth: true
                                            Layout.fillHeight: true
                                        }
                                        // Holds the conversation's place while the terminal
                                        // stands in for it.
                                        Item {
                                            visible: canvas.terminal.shown
                                            Layout.fillWidth: true
                                            Layout.fillHeight: true
                                        }
                                    }
                                    // The live terminal takes the pane's whole width rather
                                    // than the conversation's reading column: 8 points in from
                                    // its sides and its bottom, under the pane's detail line.
                                    LiveTerminal {
                                        objectName: "lone-terminal"
                                        terminal: canvas.terminal
                                        visible: canvas.terminal.shown
                                        active: canvas.terminal.shown
                                        x: 8
                                        y: paneColumn.y + paneDetail.y + paneDetail.height + paneColumn.spacing
                                        // (Sized only while shown: a hidden one keeps no layout.)
                                        width: visible ? Math.max(0, parent.width - 16) : 0
                                        height: visible ? Math.max(0, parent.height - 8 - y) : 0
                                    }
                                    // A plain shell has no conversation to switch to: it shows only its terminal.
                                    ConversationToggles { anchors.top: parent.top; anchors.right: parent.right; terminal: canvas.terminal; review: canvas.review; replyArea: canvas.replyArea; showsTerminalToggle: !canvas.terminal.shell }
                                }
                            }
                        }
                        // A pane dragged in from another window lands here.
                        PaneDropTarget {
                            paneDrops: canvas.paneDrops
                            anchors.fill: parent
                            pane: cell.pane
                            accent: canvas.theme.accent
                        }
                    }
                }
            }
        }

        // Where the carried pane will sit after the drop, under the cell that follows the pointer.
        Rectangle {
            objectName: "canvas-landing"
            readonly property var spot: canvas.model.landing
            visible: opacity > 0
            opacity: spot.visible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
            x: spot.x
            y: spot.y
            width: spot.width
            height: spot.height
            z: 1
            radius: 8
            color: Qt.alpha(canvas.theme.accent, 0.12)
            border.width: 1.5
            border.color: Qt.alpha(canvas.theme.accent, 0.6)
        }

        Repeater {
            model: canvas.model.dividers
            delegate: MouseArea {
                id: divider
                required property var model
                required property string split
                required property bool sideBySide
                required property string help
                x: model.x
                y: model.y
                width: model.width
                height: model.height
                objectName: "canvas-divider-" + split
                z: 3
                cursorShape: sideBySide ? Qt.SplitHCursor : Qt.SplitVCursor
                preventStealing: true
                hoverEnabled: true
                Accessible.name: help
                ToolTip.text: help
                ToolTip.delay: 1000
                // (Under the overview the canvas is disabled and its items hear no pointer leave:
                // its tips go with it.)
                ToolTip.visible: containsMouse && !pressed && canvas.enabled
                onPositionChanged: function(mouse) {
                    if (!pressed) return
                    const p = mapToItem(area, mouse.x, mouse.y)
                    canvas.model.dragDivider(split, p.x, p.y)
                }
                onReleased: canvas.model.endResize()
                onCanceled: canvas.model.endResize()
                Probe { key: "divider:" + divider.split; across: divider.sideBySide }
            }
        }

        Repeater {
            model: canvas.model.knobs
            delegate: Rectangle {
                id: knob
                required property var model
                required property string key
                required property string help
                objectName: "canvas-knob-" + key
                z: 4
                x: model.x - 9
                y: model.y - 9
                width: 18
                height: 18
                radius: 9
                color: canvas.theme.background
                border.color: activeFocus ? canvas.theme.accent : "transparent"
                activeFocusOnTab: true
                Accessible.name: "Resize adjoining panes"
                Accessible.description: help
                // A screen reader's four moves of the corner, a step each as the arrow keys: Qt
                // Quick names its directional actions itself ("Scroll Left" for "Move corner left").
                Accessible.onScrollLeftAction: canvas.model.stepKnob(key, -1, 0)
                Accessible.onScrollRightAction: canvas.model.stepKnob(key, 1, 0)
                Accessible.onScrollUpAction: canvas.model.stepKnob(key, 0, -1)
                Accessible.onScrollDownAction: canvas.model.stepKnob(key, 0, 1)
                Probe { key: "corner:" + knob.key }
                Keys.onLeftPressed: canvas.model.stepKnob(key, -1, 0)
                Keys.onRightPressed: canvas.model.stepKnob(key, 1, 0)
                Keys.onUpPressed: canvas.model.stepKnob(key, 0, -1)
                Keys.onDownPressed: canvas.model.stepKnob(key, 0, 1)
                // The two-headed diagonal arrow, drawn: the desktop's fonts have no such
                // character, and a knob without it is a circle of the canvas's own colour.
                Canvas {
                    objectName: "canvas-knob-arrow-" + knob.key
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    readonly property color tint: canvas.theme.secondary
                    onTintChanged: requestPaint()
                    onPaint: {
                        const context = getContext("2d")
                        context.reset()
                        context.scale(width / 16, height / 16)
                        context.strokeStyle = tint
                        context.lineWidth = 2.4
                        context.lineCap = "round"
                        context.lineJoin = "round"
                        context.path = "M2.5 2.5 L13.5 13.5 M2.5 8 L2.5 2.5 L8 2.5 M13.5 8 L13.5 13.5 L8 13.5"
                        context.stroke()
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.OpenHandCursor
                    preventStealing: true
                    hoverEnabled: true
                    ToolTip.text: knob.help
                    ToolTip.delay: 1000
                    ToolTip.visible: containsMouse && !pressed && canvas.enabled
                    property point start
                    onPressed: function(mouse) { start = mapToItem(area, mouse.x, mouse.y) }
                    onPositionChanged: function(mouse) {
                        if (!pressed) return
                        const p = mapToItem(area, mouse.x, mouse.y)
                        canvas.model.dragKnob(knob.key, p.x - start.x, p.y - start.y)
                    }
                    onReleased: canvas.model.endResize()
                    onCanceled: canvas.model.endResize()
                }
            }
        }
    }

    // A capsule button's background: filled and ringed inside its edge as `look` says.
    component Capsule: Rectangle {
        property var look
        readonly property color fillColour: canvas.theme[look.fill]
        readonly property color edgeColour: canvas.theme[look.border]
        radius: height / 2
        color: Qt.rgba(fillColour.r, fillColour.g, fillColour.b, look.fillOpacity)
        border.width: 1
        border.color: Qt.rgba(edgeColour.r, edgeColour.g, edgeColour.b, look.borderOpacity)
    }

    // "Pick a space" and "Nothing in this space".
    Column {
        objectName: "canvas-empty"
        anchors.centerIn: parent
        visible: canvas.model.content === "pickSpace" || canvas.model.content === "nothing"
        spacing: 10
        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: canvas.model.emptySymbol
            color: canvas.theme.secondary
            font.pixelSize: canvas.theme.textSize * 3
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: canvas.model.emptyTitle
            color: canvas.theme.secondary
            font.pixelSize: canvas.theme.textSize + 4
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text.length > 0
            text: canvas.model.emptyDescription
            color: canvas.theme.secondary
            font.pixelSize: canvas.theme.textSize
        }
    }
}
