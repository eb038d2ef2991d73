// The main window: the sidebar column (the sidebar list above the agents panel) beside the
// current tab's panes, each cell answering its own agent. Layout and bindings only;
// every value and action comes from the view-models.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan
import Tolvan.Administration
import Tolvan.Browser
import Tolvan.Canvas
import Tolvan.Common
import Tolvan.Conversation
import Tolvan.Devices
import Tolvan.Library
import Tolvan.LiveTerminal
import Tolvan.Onboarding
import Tolvan.Palette
import Tolvan.Review
import Tolvan.Settings
import Tolvan.Shortcuts
import Tolvan.Sidebar
import Tolvan.Composer

ThemedWindow {
    id: root
    // The window's view-models, given by the shell as it loads the window; each view below is
    // handed the ones it shows.
    required property AdministrationViewModel administration
    required property AgentsModel agents
    required property BrowserWindow browser
    required property PaletteModel commandPalette
    required property ComposerModel composer
    required property ConversationViewModel conversation
    required property DevicesModel devices
    required property LibraryModel library
    required property ObjectDialogsModel objectDialogs
    required property OverviewViewModel overview
    required property PaneDropsModel paneDrops
    required property PaneReplies paneReplies
    required property PhoneTutorialHost phone
    required property QueuedMessagesModel queuedMessages
    required property RepliesModel replies
    required property ReplyAreaModel replyArea
    required property ReviewViewModel review
    required property ScreenshotReviewModel screenshotReview
    required property SettingsViewModel settings
    required property SetupModel setup
    required property ShortcutsModel shortcuts
    required property SidebarModel sidebar
    required property SpaceCanvasModel spaceCanvas
    required property TerminalPaneModel terminal
    required property WindowModel window
    objectName: "main"
    title: "Tolvan"
    // Size, place and minimum come from the window's model: inside the screen's work area, as
    // the user left them.
    visible: true
    Component.onCompleted: root.window.placeWindow(root)
    background: GlassBackground { theme: root.theme }

    // A menu of items with their keys beside them. Fusion's menu is 200 points wide whatever its
    // items hold, which put the longer labels under their keys: it is as wide as its widest item.
    component KeyedMenu: Menu {
        id: keyedMenu
        delegate: Component { KeyedMenuItem {} }
        width: {
            let widest = 200
            for (let i = 0; i < count; ++i) {
                const item = itemAt(i)
                if (item && item.visible)
                    widest = Math.max(widest, item.implicitWidth)
            }
            return widest + leftPadding + rightPadding
        }
    }
    // A menu item with its key written beside it, as the desktop's menus show them.
    component KeyedMenuItem: MenuItem {
        id: keyed
        // An item's help, where its action carries one, while the pointer rests on it or the
        // keys have it highlighted.
        readonly property string help: root.window.menuHelp(keyed.text)
        ToolTip.visible: (keyed.hovered || keyed.highlighted) && keyed.help.length > 0
        ToolTip.text: keyed.help
        ToolTip.delay: 600
        Accessible.description: keyed.help
        // A Space item whose space does not exist (its action is off) takes no room.
        readonly property bool absent: keyed.action !== null && keyed.action.objectName === "space"
                                       && !keyed.action.enabled
        visible: !absent
        height: absent ? 0 : implicitHeight
        contentItem: RowLayout {
            spacing: 24
            Text {
                text: keyed.text
                font: keyed.font
                color: keyed.highlighted ? keyed.palette.highlightedText : keyed.palette.windowText
                opacity: keyed.enabled ? 1 : 0.5
                Layout.fillWidth: true
            }
            Text {
                objectName: "menu-key-" + keyed.text
                text: keyed.action ? root.window.keyText(keyed.action.shortcut) : ""
                visible: text.length > 0
                font: keyed.font
                color: keyed.highlighted ? keyed.palette.highlightedText : keyed.palette.windowText
                opacity: keyed.enabled ? 0.7 : 0.35
            }
        }
    }

    menuBar: MenuBar {
        // A menu closed with Escape while the pointer rests on its title is still open as far as
        // the menu bar knows, so the next click on that title only "closed" it: the title lit
        // over no menu. A click that should have opened its menu and left it shut is given to
        // the bar once more.
        // Nor does the bar leave its popup mode then: the next title the pointer passed over
        // opened its menu on its own, and the click on that title shut it again, the title lit
        // over no menu. Once a menu closed so, its title is given the bar once more, which only
        // leaves the popup mode (the menu is shut already).
        delegate: MenuBarItem {
            id: title
            property bool again: false
            // The menu is being shut by a click on its title, not by Escape.
            property bool shutByTitle: false
            function leavePopupMode() {
                if (title.shutByTitle) {
                    title.shutByTitle = false
                    return
                }
                if (!title.menu || title.menu.visible || !title.hovered || !title.highlighted)
                    return
                title.again = true
                title.triggered()
                title.again = false
            }
            // (Once the close is done: the bar hears of it too.)
            Timer {
                id: afterClose
                interval: 0
                onTriggered: title.leavePopupMode()
            }
            Connections {
                target: title.menu
                function onClosed() { afterClose.restart() }
            }
            onTriggered: {
                if (title.again || !title.menu)
                    return
                if (title.menu.visible) {
                    title.shutByTitle = true
                    return
                }
                const menu = title.menu
                Qt.callLater(function() {
                    if (menu.visible || !title.enabled)
                        return
                    title.again = true
                    title.triggered()
                    title.again = false
                })
            }
        }
        KeyedMenu {
            title: "Tolvan"
            Action { text: "Settings…"; shortcut: "Ctrl+,"; onTriggered: root.window.show("settings") }
            Action { text: "Set Up Tolvan…"; onTriggered: root.setup.show() }
            Action { text: "Connect Companion App…"; onTriggered: root.phone.connect() }
            Action { text: "Library"; onTriggered: root.window.libraryOpen = true }
            MenuSeparator {}
            Action { text: "Quit Tolvan"; shortcut: "Ctrl+Q"; onTriggered: Qt.quit() }
        }
        KeyedMenu {
            title: "View"
            // The desktop's own item of a window with a sidebar, as a Mac's View menu has it, then
            // the app's.
            Action { text: root.window.sidebarVisible ? "Hide Sidebar" : "Show Sidebar"; onTriggered: root.window.sidebarVisible = !root.window.sidebarVisible }
            Action { text: "Next Needs You"; shortcut: "Ctrl+J"; onTriggered: root.window.goNext() }
            Action {
                text: "Search"
                shortcut: root.window.searchKey
                onTriggered: {
                    // Where the selected pane shows its terminal, the find is the terminal's.
                    if (root.terminal.shown) {
                        root.terminal.requestFind()
                        return
                    }
                    root.window.sidebarVisible = true
                    sidebarList.focusSearch()
                }
            }
            Action { text: "Home"; shortcut: "Ctrl+0"; onTriggered: root.window.show("home") }
            Action { text: "Overview"; shortcut: root.shortcuts.unlessClaimed("Ctrl+Shift+O", root.shortcuts.revision); onTriggered: root.window.show("overview") }
            Action { text: "Command Palette"; shortcut: root.window.paletteKey; onTriggered: root.commandPalette.open = true }
            Action { text: "Next Space"; shortcut: "Alt+Down"; onTriggered: root.window.stepSpace(1) }
            Action { text: "Previous Space"; shortcut: "Alt+Up"; onTriggered: root.window.stepSpace(-1) }
            Action { objectName: "space"; text: "Space 1"; enabled: 0 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+1", root.shortcuts.revision); onTriggered: root.window.selectSpace(0) }
            Action { objectName: "space"; text: "Space 2"; enabled: 1 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+2", root.shortcuts.revision); onTriggered: root.window.selectSpace(1) }
            Action { objectName: "space"; text: "Space 3"; enabled: 2 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+3", root.shortcuts.revision); onTriggered: root.window.selectSpace(2) }
            Action { objectName: "space"; text: "Space 4"; enabled: 3 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+4", root.shortcuts.revision); onTriggered: root.window.selectSpace(3) }
            Action { objectName: "space"; text: "Space 5"; enabled: 4 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+5", root.shortcuts.revision); onTriggered: root.window.selectSpace(4) }
            Action { objectName: "space"; text: "Space 6"; enabled: 5 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+6", root.shortcuts.revision); onTriggered: root.window.selectSpace(5) }
            Action { objectName: "space"; text: "Space 7"; enabled: 6 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+7", root.shortcuts.revision); onTriggered: root.window.selectSpace(6) }
            Action { objectName: "space"; text: "Space 8"; enabled: 7 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+8", root.shortcuts.revision); onTriggered: root.window.selectSpace(7) }
            Action { objectName: "space"; text: "Space 9"; enabled: 8 < root.window.spaceCount; shortcut: root.shortcuts.unlessClaimed("Alt+9", root.shortcuts.revision); onTriggered: root.window.selectSpace(8) }
            Action { text: "panex Shortcuts"; onTriggered: root.shortcuts.showingHelp = true }
            MenuSeparator {}
            // Ctrl+Shift+= arrives as Ctrl+Shift++ ("Ctrl+" in the help is the plus key), which
            // the menu's one shortcut does not take: the zoom-in-keys shortcut takes it.
            Action { text: "Zoom In"; shortcut: "Ctrl+="; onTriggered: root.window.zoom(1) }
            Action { text: "Zoom Out"; shortcut: "Ctrl+-"; onTriggered: root.window.zoom(-1) }
            Action { text: "Actual Size"; onTriggered: root.window.zoom(0) }
        }
        KeyedMenu {
            title: "Conversation"
            Action { text: "Message Box"; shortcut: root.shortcuts.unlessClaimed("Ctrl+L", root.shortcuts.revision); onTriggered: root.window.focusMessageBox() }
            Action { text: "Show Terminal or Conversation"; shortcut: root.shortcuts.unlessClaimed("Ctrl+T", root.shortcuts.revision); onTriggered: root.terminal.toggle() }
            Action { text: "Jump to Latest"; shortcut: root.shortcuts.unlessClaimed("Ctrl+Down", root.shortcuts.revision); onTriggered: root.window.jumpToLatest() }
            Action { text: "Jump to Your Message"; shortcut: root.shortcuts.unlessClaimed("Ctrl+Up", root.shortcuts.revision); onTriggered: root.window.jumpToYourMessage() }
            MenuSeparator {}
            Action { text: "Send Queued Message Now"; shortcut: root.shortcuts.unlessClaimed("Ctrl+Shift+Return", root.shortcuts.revision); onTriggered: root.window.sendQueuedNow() }
            Action { text: "Attach Files…"; shortcut: root.shortcuts.unlessClaimed("Ctrl+O", root.shortcuts.revision); enabled: root.composer.active; onTriggered: root.composer.chooseFiles() }
        }
    }

    header: ToolBar {
        background: Rectangle { color: Qt.darker(root.theme.background, 1.08) }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Text {
                objectName: "window-pane-title"
                text: EmojiText.label(root.window.hasPane ? root.window.paneTitle : "Tolvan", font, width, elide)
                textFormat: EmojiText.styled(text, root.window.hasPane ? root.window.paneTitle : "Tolvan") ? Text.StyledText : Text.PlainText
                // Read out as written, not as the markup that draws it.
                Accessible.name: root.window.hasPane ? root.window.paneTitle : "Tolvan"
                color: root.theme.text
                font.pixelSize: root.theme.textSize + 2
                font.bold: true
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            AttentionBell { theme: root.theme; model: root.spaceCanvas.bell }
            NextButton { sidebar: root.sidebar; window: root.window }
        }
    }

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
        }

        // The sidebar column: the list above the agents panel.
        Item {
            id: column
            visible: root.window.sidebarVisible
            SplitView.minimumWidth: 250
            SplitView.preferredWidth: 290
            SplitView.maximumWidth: 400
            // The list's height while the pointer is over the agents panel, -1 otherwise: a
            // machine's reason line or a row coming or going in the list above would move the
            // whole panel, and the agent the user aims at with it.
            property real heldList: -1
            // When the shares last changed: a pointer the panel came under while the column was
            // still taking its heights (the window opening under it) holds them once they rest.
            property double sharedAt: 0
            function hold() { heldList = shares.list }
            onSharesChanged: {
                sharedAt = Date.now()
                if (agentsHover.hovered && heldList < 0)
                    holdLater.restart()
            }
            Timer { id: holdLater; interval: 300; onTriggered: if (agentsHover.hovered && column.heldList < 0) column.hold() }
            // Shared anew whenever the panel's height or fold changes, not only the column's.
            readonly property var shares: {
                root.window.agentsHeight
                root.window.agentsFolded
                return root.window.split(height - devicesStrip.height, heldList >= 0 ? heldList : sidebarList.contentHeight)
            }
            readonly property color line: root.theme.matrix ? root.theme.text : (root.theme.isLight ? "black" : "white")
            Rectangle { anchors.fill: parent; color: root.theme.background; opacity: root.theme.panelFillOpacity }

            SidebarView {
                id: sidebarList
                sidebar: root.sidebar
                spaceCanvas: root.spaceCanvas
                anchors.top: parent.top
                anchors.topMargin: 8
                width: parent.width
                height: column.shares.list
            }
            Item {
                id: handle
                objectName: "agents-resize"
                anchors.top: sidebarList.bottom
                width: parent.width
                height: root.window.agentsFolded ? 1 : 9
                // The split's own height: the list and the panel, without the devices strip.
                readonly property real available: column.height - devicesStrip.height
                // One adjustable element, only while the panel is unfolded; a screen reader
                // steps it by 40 points.
                property string value: root.agents.heightValue(root.window.agentsHeight)
                Accessible.role: Accessible.Slider
                Accessible.name: "Agents list height"
                Accessible.ignored: root.window.agentsFolded
                Accessible.onIncreaseAction: root.window.agentsHeight = root.agents.adjustedHeight(available, root.window.agentsHeight, 1)
                Accessible.onDecreaseAction: root.window.agentsHeight = root.agents.adjustedHeight(available, root.window.agentsHeight, -1)
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Qt.rgba(column.line.r, column.line.g, column.line.b, 0.08)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !root.window.agentsFolded
                    cursorShape: Qt.SizeVerCursor
                    property real start: -1
                    property real pressY: 0
                    onPressed: function(mouse) { start = root.window.clampedAgentsHeight(handle.available); pressY = mapToGlobal(mouse.x, mouse.y).y }
                    onPositionChanged: function(mouse) {
                        if (pressed)
                            root.window.agentsHeight = root.window.dragged(handle.available, start, mapToGlobal(mouse.x, mouse.y).y - pressY)
                    }
                    onReleased: start = -1
                }
            }
            DevicesStrip {
                id: devicesStrip
                anchors.bottom: parent.bottom
                width: parent.width
                theme: root.theme
                model: root.devices
                screen: root.window.screen
                onShowScreen: function(screen) { root.window.show(screen) }
            }
            ColumnLayout {
                anchors.top: handle.bottom
                anchors.bottom: devicesStrip.top
                width: parent.width
                spacing: 0
                // The panel's header: the whole row folds the list, by click, by Return or
                // Space once Tab reached it, and by a screen reader's press.
                Item {
                    id: agentsHeading
                    objectName: "agents-heading"
                    Layout.fillWidth: true
                    implicitHeight: headingRow.implicitHeight + 10 + (root.window.agentsFolded ? 10 : 4)
                    activeFocusOnTab: true
                    function fold() { root.window.agentsFolded = !root.window.agentsFolded }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Agents"
                    // Qt Quick gives a button no value of its own: the fold state is what a
                    // screen reader reads after the name.
                    Accessible.description: root.sidebar.foldValue(!root.window.agentsFolded)
                    Accessible.onPressAction: fold()
                    Keys.onReturnPressed: fold()
                    Keys.onEnterPressed: fold()
                    Keys.onSpacePressed: fold()
                    TapHandler { onTapped: agentsHeading.fold() }
                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        radius: 6
                        color: "transparent"
                        border.width: 2
                        border.color: root.theme.controls.highlight
                        visible: agentsHeading.activeFocus
                    }
                    RowLayout {
                        id: headingRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.topMargin: 10
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 6
                        Glyph {
                            objectName: "agents-chevron"
                            name: "chevron.right"
                            rotation: root.window.agentsFolded ? 0 : 90
                            Behavior on rotation { NumberAnimation { duration: 250 } }
                            color: root.theme.faint
                            font.pixelSize: root.theme.textSize - 4
                            font.weight: Font.DemiBold
                        }
                        Text {
                            text: "Agents"
                            color: root.theme.text
                            font.pixelSize: root.theme.textSize - 1
                            font.weight: Font.DemiBold
                            Layout.fillWidth: true
                        }
                        Text {
                            objectName: "agents-count"
                            text: agentList.count
                            color: root.theme.faint
                            font.pixelSize: root.theme.textSize - 1
                            font.family: root.theme.monoFont || "monospace"
                        }
                    }
                }
                ListView {
                    id: agentList
                    objectName: "agents-list"
                    visible: !root.window.agentsFolded
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // The rows and their selection stand in from the column's edges, and the
                    // last one can be scrolled clear of the devices strip.
                    Layout.leftMargin: 6
                    Layout.rightMargin: 6
                    bottomMargin: 12
                    spacing: 1
                    clip: true
                    // Shown while the list moves: where the view stands among the agents.
                    ScrollIndicator.vertical: ScrollIndicator { objectName: "agents-scroll-indicator" }
                    model: root.agents
                    // Rows keep their places while the pointer is over them: a click aimed at
                    // one agent must not land on another that a change of state moved there.
                    // Let go only after a short pause off the list: a pointer that strays past
                    // its edge on the way to a row finds the rows where it left them.
                    HoverHandler {
                        id: agentsHover
                        onHoveredChanged: {
                            if (!hovered) {
                                holdLater.stop()
                                releaseLater.restart()
                                return
                            }
                            if (releaseLater.running) {
                                releaseLater.stop()
                                return
                            }
                            column.heldList = -1
                            holdLater.stop()
                            if (Date.now() - column.sharedAt > 300)
                                column.hold()
                            else
                                holdLater.restart()
                            root.agents.holdOrder(true)
                        }
                    }
                    Timer {
                        id: releaseLater
                        interval: 1000
                        onTriggered: {
                            column.heldList = -1
                            root.agents.holdOrder(false)
                        }
                    }
                    // Reached with Tab; the arrows move along it and Return opens the agent.
                    activeFocusOnTab: true
                    Keys.onReturnPressed: if (currentIndex >= 0) root.agents.open(currentIndex)
                    Keys.onEnterPressed: if (currentIndex >= 0) root.agents.open(currentIndex)
                    // The menu keys open the current agent's pane menu.
                    Keys.onPressed: function(event) {
                        const row = currentItem
                        if (row)
                            agentMenu.openOnKey(event, () => root.spaceCanvas.agentMenu(row.machine, row.pane, true), row)
                    }
                    delegate: AgentPanelRow {
                        id: agentRow
                        required property string machine
                        required property string pane
                        objectName: "agent-" + pane
                        width: agentList.width
                        keyboardCurrent: agentList.activeFocus && ListView.isCurrentItem
                        onClicked: root.agents.open(index)
                        // The pane's menu, as every pane offers it, after Withdraw for what
                        // the row says waits for its machine.
                        MenuClickArea {
                            menu: agentMenu
                            rows: () => root.spaceCanvas.agentMenu(agentRow.machine, agentRow.pane, true)
                        }
                    }
                    // The list fades out over its last 16 points, the rows under it into the
                    // column's own background (Qt Quick 6.4 offers no mask by opacity).
                    Rectangle {
                        objectName: "agents-fade"
                        parent: agentList
                        z: 1
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 16
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.alpha(root.theme.background, 0) }
                            GradientStop { position: 1; color: root.theme.background }
                        }
                    }
                    ObjectMenu {
                        spaceCanvas: root.spaceCanvas
                        id: agentMenu
                        objectName: "agent-menu"
                        theme: root.theme
                    }
                }
            }
        }

        // The space canvas on the home screen; under the overview it stays alive (its kept
        // tabs too), transparent, taking no clicks and hidden from accessibility. It says "Pick
        // a space" or "Nothing in this space" itself when it has nothing to draw.
        Item {
            id: detail
            SplitView.fillWidth: true

            SpaceCanvas {
                id: paneCanvas
                terminal: root.terminal
                review: root.review
                conversation: root.conversation
                spaceCanvas: root.spaceCanvas
                paneDrops: root.paneDrops
                paneReplies: root.paneReplies
                composer: root.composer
                replies: root.replies
                replyArea: root.replyArea
                queuedMessages: root.queuedMessages
                anchors.fill: parent
                visible: root.window.screen !== "settings"
                opacity: root.spaceCanvas.active ? 1 : 0
                enabled: root.spaceCanvas.active
                Accessible.ignored: !root.spaceCanvas.active
                theme: root.theme
            }

            // The overview covers the selected pane, which stays alive underneath.
            OverviewPlane {
                anchors.fill: parent
                overview: root.overview
                spaceCanvas: root.spaceCanvas
                visible: root.window.screen === "overview"
                theme: root.theme
            }

            // The settings screen takes the selected pane's place while it is shown.
            SettingsPage {
                anchors.fill: parent
                settings: root.settings
                administration: root.administration
                visible: root.window.screen === "settings"
                theme: root.theme
            }
        }
    }

    // A notice for the user, at the top of the root.window, over any sheet: what failed from a
    // sheet (a link with no browser to open it) is said where the user looks.
    Rectangle {
        id: noticeBox
        objectName: "notice"
        z: 140
        visible: root.window.notice.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        width: Math.min(Math.max(noticeText.implicitWidth, dismissHint.implicitWidth) + 40, root.width - 80)
        height: noticeColumn.implicitHeight + 16
        radius: 10
        color: Qt.rgba(0.1, 0.1, 0.1, 0.92)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.window.notice
        Column {
            id: noticeColumn
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 2
            Text {
                id: noticeText
                objectName: "window-notice"
                width: parent.width
                text: EmojiText.label(root.window.notice, font)
                textFormat: EmojiText.styled(text, root.window.notice) ? Text.StyledText : Text.PlainText
                // Read out as written, not as the markup that draws it.
                Accessible.name: root.window.notice
                color: "white"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                id: dismissHint
                width: parent.width
                text: "Click to dismiss"
                color: "#c8c8c8"
                font.pixelSize: root.theme.textSize - 2
                horizontalAlignment: Text.AlignHCenter
            }
        }
        TapHandler { onTapped: root.window.dismissNotice() }
    }

    // The multiplexer keys' hint and notices, in the top corner clear of the composer.
    ShortcutHint {
        shortcuts: root.shortcuts
        anchors.right: parent.right
        anchors.top: parent.top
        theme: root.theme
        z: 10
    }

    // The phone pairing tutorial, over everything else while the arrival watch shows it; it comes
    // and goes with a fade.
    Loader {
        id: phoneTutorial
        anchors.fill: parent
        z: 100
        active: root.phone.tutorial !== null
        visible: active
        opacity: root.phone.showing ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        onOpacityChanged: if (opacity === 0 && !root.phone.showing) Qt.callLater(() => root.phone.release())
        // By its file, and given its model once made: this file's components are bound to it,
        // and a loader cannot make a bound component.
        source: "qrc:/Tolvan/Onboarding/PhoneTutorial.qml"
        Binding {
            target: phoneTutorial.item
            property: "model"
            value: root.phone.tutorial
            when: phoneTutorial.item !== null
        }
    }

    BrowserSheet { anchors.fill: parent; z: 90; session: root.browser; theme: root.theme }
    ObjectDialogs { objectDialogs: root.objectDialogs }
    LibrarySheet { library: root.library }
    ReviewSheet { id: reviewSheet; review: root.review }
    // The feedback composer stands beside the review screen, not inside it: a message's "Reply
    // about this" opens it while the review screen is closed.
    ReviewComposerSheet { review: root.review; onFinished: if (root.review.open) reviewSheet.takeKeys() }
    ScreenshotReviewSheet { screenshotReview: root.screenshotReview }
    PaletteSheet { commandPalette: root.commandPalette }
    SetupSheet { setup: root.setup; phone: root.phone }
    ShortcutHelp { shortcuts: root.shortcuts }
    Shortcut {
        objectName: "zoom-in-keys"
        sequences: ["Ctrl++", "Ctrl+Shift++", "Ctrl+Shift+="]
        onActivated: root.window.zoom(1)
    }
    ShortcutPopupSheet { shortcuts: root.shortcuts; terminal: root.terminal }
    // Below a notice that shows meanwhile (a withdrawal refused just after its answer), not over it.
    SentFlash { z: 150; y: noticeBox.visible ? noticeBox.y + noticeBox.height + 8 : 12; width: parent.width; theme: root.theme; note: root.window.sent }
    LaunchMoment { z: 200; theme: root.theme }
}
