// A message of the conversation: the agent's replies across the full width, the user's own on
// the trailing side in an accent-tinted bubble. The text is rich text made from its Markdown by
// the view-model, selectable and copyable; links open through the view-model. The newest reply
// streams in behind a mask that shows its top `reveal` share and fades over 28 points. A message
// with fenced code or Mermaid blocks is drawn in pieces: its text around each block; each code
// block on a rounded strip at its natural width, scrolling sideways when wider than the bubble;
// each Mermaid block as the diagram it describes (its natural size, scaled down to the width;
// the block as code with the reason beneath when it does not parse). The bubble's fill, corner
// radius and hairline come from the theme. While the pointer is over the message, a More button
// at its top trailing corner opens the message's menu; it stays a quarter of a second after the
// pointer left both, so that the pointer can travel from the message to it.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tolvan.Common

Item {
    id: message
    // The theme and the conversation's view-model, which every binding below reads: a row cannot
    // be made without them.
    required property var theme
    required property var conversation
    property string html
    // Off for a message that stands inside a surface of its own (a record's answer): then it
    // draws no fill, no hairline and no padding of its own.
    property bool fill: true
    // Set for a row of the conversation: the rendered text comes from the view-model by row
    // number (`html` is then not used), and changes whenever this token does.
    property string content: ""
    readonly property bool byRow: content.length > 0 && rowNumber >= 0
    // What a piece laid out for this row is kept for.
    readonly property string rowKey: content + "@" + rowNumber
    property string plainText
    required property bool yours
    required property int rowNumber
    // When the message was sent, in seconds since 1970; below 0 when the conversation does not
    // know.
    required property real sentAt
    // The text the reader selected in the message last, empty while nothing is selected: the
    // menu offers the selection's own items for it.
    property string selection: ""
    // Whether the message shows its raw Markdown (the setting's choice, or its menu's). A message
    // that is no row of its own (a subagent's prompt or report) starts rendered and keeps its
    // menu's choice while it lives.
    property bool ownRaw: false
    // A message drawn rendered whatever the conversation's Markdown setting (a queued one: it
    // is shown as the user's message, not as its source).
    property bool rendered: false
    // A text shown as a program printed it (`html` made so): it is not cut into Markdown's code
    // blocks, diagrams or tables.
    property bool printed: false
    readonly property bool showsRaw: byRow && conversation
        ? (content, conversation.rowRaw(rowNumber)) : ownRaw
    // The menu's raw toggle: the row is kept (its height is the other form's now), and shows the
    // other form from here on.
    function toggleRaw() {
        if (keeper)
            keeper.keep()
        if (!byRow) {
            ownRaw = !ownRaw
            return
        }
        conversation.setRowRaw(rowNumber, !showsRaw)
    }
    // What a message that is no row shows: its rich text, or its source while it shows raw.
    readonly property string shownHtml: !byRow && ownRaw && conversation
        ? conversation.messageHtml(plainText, true) : html
    property real reveal: -1
    // The row's keeper: a selection keeps the row, and comes back when the row is made again.
    property var keeper: null
    property bool restoring: false
    // (A reused delegate takes its row's number and its keeper's one after the other: only a
    // keeper of this row is told, and the kept selection is read by this row's number.)
    function selected(edit, key) {
        // (A text's selection runs its paragraphs together with their own separator.)
        selection = edit.selectedText.replace(/\u2029/g, "\n")
        if (restoring || !keeper || keeper.number !== rowNumber)
            return
        if (edit.selectedText.length > 0) {
            keeper.keep()
            keeper.remember(key, [edit.selectionStart, edit.selectionEnd])
        } else {
            keeper.remember(key, null)
        }
    }
    // A text going away drops its selection: that is no reader's doing.
    Component.onDestruction: {
        restoring = true
        if (stack >= 0 && conversation)
            conversation.closeStack(stack)
    }
    // Brings `edit` to its text by `fill`, then selects what was kept selected in it.
    function refill(edit, key, fill) {
        restoring = true
        fill()
        const kept = keeper && rowNumber >= 0 ? conversation.rowState(rowNumber, key) : undefined
        // A delegate made for another row drops the selection it had there.
        if (kept && kept.length === 2)
            edit.select(kept[0], kept[1])
        else if (edit.selectedText.length > 0)
            edit.deselect()
        restoring = false
    }
    // The part of the list shown, in the bubble's own coordinates, and how far out of it the
    // list builds its rows: a long message's runs of text are laid out only that near it (the
    // rest stand at the height they had, or an estimate, until then). A bubble told nothing lays
    // out all of its pieces.
    property point shownPart: Qt.point(-Infinity, Infinity)
    property real reach: 0
    // A long message's pieces stand in a stack the view-model keeps, each at its height: the
    // bubble makes items only for the pieces laid out (those near the shown part, and a few
    // more between frames), so a message of thousands of runs costs what it shows.
    readonly property bool stacked: byRow && conversation !== null
        && (content, conversation.rowStacked(rowNumber))
    // The stack for this row's content at the pieces' width; opened again when either moves.
    property int stack: -1
    // The row the stack was opened for.
    property int stackRow: -1
    function openStack() {
        const was = stack
        // Opened again for the same row (its text grew as the agent writes on, or the width
        // moved), the items of the pieces laid out stay, each placed and told its height anew:
        // made again, every piece of a reply streaming in was laid out again for each line, and
        // a diagram in it drew nothing until its worker had prepared it once more.
        const keep = was >= 0 && stackRow === rowNumber
        if (!keep) {
            stackSlots.clear()
            slotsLaid = []
        }
        stack = stacked && pieces.width > 0 ? conversation.openStack(rowNumber, pieces.width) : -1
        stackRow = stack >= 0 ? rowNumber : -1
        if (was >= 0 && conversation)
            conversation.closeStack(was)
        if (keep && stack >= 0)
            for (let i = 0; i < stackItems.count; ++i)
                stackItems.itemAt(i).report()
        runsLeft = true
        nearLeft = true
        layPieces()
    }
    readonly property string stackFor: stacked ? rowKey + "|" + pieces.width : ""
    onStackForChanged: openStack()
    // Moves whenever a piece of a stack takes its height: the stack's tops move with it.
    readonly property int stackRevision: stacked && conversation ? conversation.stackRevision : 0
    // Brings the stack's items to the pieces it lays out for the shown part.
    function layPieces() {
        // (The shown part itself: as it is told, the values bound to it are not brought up to
        // it yet, and a stand-in giving way to a long message's runs would lay out runs in the
        // middle, where the stand-in's end was, before those at the end the list shows.)
        // (Read once: each read of the point is an object of the script's heap.)
        const part = shownPart
        const laid = stack >= 0
            ? conversation.stackRelaid(stack, part.x - pieces.y, part.y - pieces.y, reach)
            : []
        // The same pieces as the items stand for already: nothing to change.
        if (!laid)
            return
        // The slots and the pieces both stand in order: walked together, the slots of pieces
        // kept keep their items.
        const had = slotsLaid
        let from = 0
        let at = 0
        let next = 0
        let made = false
        while (from < had.length || next < laid.length) {
            const slot = from < had.length ? had[from] : Infinity
            const index = next < laid.length ? laid[next] : Infinity
            if (slot === index) {
                ++from
                ++at
                ++next
            } else if (slot < index) {
                stackSlots.remove(at)
                ++from
            } else {
                stackSlots.insert(at, { "slot": index })
                ++at
                ++next
                made = true
            }
        }
        slotsLaid = laid
        if (made)
            laidAt = Date.now()
    }
    onShownPartChanged: {
        nearLeft = true
        if (stack >= 0)
            layPieces()
    }
    // The stack's tops moved: its pieces are laid out again on the timer's next turn, which
    // then does nothing else. (Laid out after the event, the new piece and the one the turn laid
    // out next took one frame twice as long.)
    property bool relayPending: false
    onStackRevisionChanged: if (stack >= 0) relayPending = true
    onReachChanged: if (stack >= 0) layPieces()
    // Between frames the stack's pieces within reach that wait (at the height they will take)
    // are laid out one a frame, and while the view follows its newest row, the runs above the
    // shown part too, so that they have their real heights before the reader scrolls up to them.
    property bool runsLeft: true
    property bool nearLeft: true
    // When a piece was last made for the shown part: the timer lays out none in the same frame.
    property real laidAt: 0
    Timer {
        interval: 16
        repeat: true
        running: message.stack >= 0 && message.visible && message.conversation !== null
                 && (message.relayPending || message.nearLeft
                     || (message.runsLeft && message.conversation.following))
        onTriggered: {
            if (message.relayPending) {
                message.relayPending = false
                message.layPieces()
                return
            }
            if (Date.now() - message.laidAt < interval)
                return
            const part = message.shownPart
            const top = part.x - pieces.y
            const bottom = part.y - pieces.y
            if (message.nearLeft) {
                if (message.conversation.stackStep(message.stack, top, bottom, message.reach, false) >= 0) {
                    message.layPieces()
                    return
                }
                message.nearLeft = false
            }
            if (!message.runsLeft || !message.conversation.following)
                return
            if (message.conversation.stackStep(message.stack, top, bottom, message.reach, true) < 0)
                message.runsLeft = false
            else
                message.layPieces()
        }
    }
    readonly property real unit: theme.textSize / 13
    // The base the text items resolve their documents' relative links and images against. A
    // text item resolves its base as it is made, through the engine's file selector, which looks
    // for variants of a local or resource file (tens of microseconds a text item, for each one
    // of a row coming into sight); a message's text comes from the agent and has nothing to
    // resolve against the view's own files, so its base is none of them.
    readonly property url textBase: "tolvan-message:/"
    // The free space before the user's own bubble; none before the agent's.
    readonly property real yoursGap: yours && fill && conversation ? conversation.yoursGap(width) : 0
    // The width of the source's widest line, for the user's bubble (its text is short, plain prose).
    readonly property real naturalWidth: yours && conversation ? conversation.widestLine(plainText, theme.textSize) : 0
    readonly property real hPad: !fill ? 0 : (theme.density === "ultracompact" ? 8 : theme.density === "compact" ? 12 : theme.density === "roomy" ? 20 : 16) * unit
    // The message's pieces when it draws code blocks or diagrams, none otherwise (the one text below). Made
    // again whenever the rich text is (a new theme or density renders both).
    // (A row may outlive its conversation for a moment: a pane cell told of another pane lets go
    // of its conversation before its list lets go of the rows. It shows nothing meanwhile.)
    // (A stacked message's pieces are read one by one as they are laid out: a long table has
    // thousands.)
    readonly property var segments: !message.conversation || message.stacked ? []
        : message.byRow
        ? (message.content, message.conversation.rowSegments(message.rowNumber))
        : message.ownRaw || message.printed ? []
        : (message.html, message.conversation.segments(message.plainText, message.yours, message.rendered))
    readonly property bool drawn: stacked || segments.length > 0
    // The width the text has: the user's bubble takes what its text needs of it, the agent's
    // all of it.
    readonly property real room: width - yoursGap - 2 * hPad
    // One slot per piece, added and removed at the end as the pieces' count moves: a repeater
    // over a plain count would make every piece again whenever the count changes.
    ListModel { id: slots }
    // Filled as the pieces are first read, so that the repeater makes them as it completes.
    function fitSlots() {
        const count = segments && !stacked ? segments.length : 0
        if (slots.count > count)
            slots.remove(count, slots.count - count)
        while (slots.count < count)
            slots.append({ "slot": slots.count })
    }
    onSegmentsChanged: fitSlots()
    onStackedChanged: fitSlots()
    Component.onCompleted: {
        fitSlots()
        if (stacked)
            openStack()
    }
    // The laid-out pieces of a stack, by piece number, and the same numbers in a list of the
    // script's own (read from the model, each one was an object made on the script's heap).
    ListModel { id: stackSlots }
    property var slotsLaid: []
    // How far each long table of the message stands scrolled sideways, by its runs' group.
    property var tableShifts: ({})
    signal tableShifted(var group, real x)
    function shiftTable(group, x) {
        tableShifts[group] = x
        tableShifted(group, x)
    }
    readonly property real vPad: !fill ? 0 : (theme.density === "ultracompact" ? 4 : theme.density === "compact" ? 8 : theme.density === "roomy" ? 16 : 12) * unit
    implicitHeight: surface.height

    Item {
        id: mask
        width: parent.width
        height: message.reveal >= 0 ? Math.min(surface.height, message.reveal * surface.height + 28) : surface.height
        clip: message.reveal >= 0

        Rectangle {
            id: surface
            objectName: "conversation-message-surface"
            x: message.yours ? message.width - width : 0
            width: message.yours ? Math.min(message.width - message.yoursGap, (message.drawn ? pieces.width : (one.item ? one.item.width : 0)) + 2 * message.hPad) : message.width
            height: (message.drawn ? pieces.height : (one.item ? one.item.height : 0)) + 2 * message.vPad
            radius: message.theme.messageCornerRadius
            color: !message.fill ? "transparent"
                 : message.yours && message.conversation ? message.conversation.userBubble : message.theme.rowFill
            // The hairline, its colour running from the edge's top colour down to its bottom
            // one (a stroke cannot take a gradient): the rounded ends above and below in the
            // colour of their end, the straight sides between them filled with the gradient.
            // It takes at least one device pixel, its colour thinned to match, so that both
            // sides draw alike wherever the bubble falls on the pixel grid.
            Item {
                id: edge
                readonly property real thin: message.theme.messageEdgeWidth
                readonly property real pixel: 1 / Math.max(1, Screen.devicePixelRatio)
                readonly property real stroke: Math.max(thin, pixel)
                readonly property real ends: Math.min(surface.radius, surface.height / 2)
                function shade(at) {
                    const top = message.theme.messageEdgeTop
                    const bottom = message.theme.messageEdgeBottom
                    const t = Math.max(0, Math.min(1, at))
                    return Qt.rgba(top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                                   top.b + (bottom.b - top.b) * t,
                                   (top.a + (bottom.a - top.a) * t) * thin / stroke)
                }
                visible: message.fill && message.theme.messageEdge && thin > 0
                anchors.fill: parent
                // The sides' gradient, from where the rounded ends leave off.
                Gradient {
                    id: sideShade
                    GradientStop { position: 0; color: edge.shade(edge.ends / surface.height) }
                    GradientStop { position: 1; color: edge.shade(1 - edge.ends / surface.height) }
                }
                Item {
                    objectName: "conversation-message-edge-top"
                    width: surface.width
                    height: edge.ends
                    clip: true
                    Rectangle {
                        width: surface.width
                        height: surface.height
                        radius: surface.radius
                        color: "transparent"
                        border.width: edge.stroke
                        border.color: edge.shade(0)
                    }
                }
                Item {
                    objectName: "conversation-message-edge-bottom"
                    y: surface.height - height
                    width: surface.width
                    height: edge.ends
                    clip: true
                    Rectangle {
                        y: -parent.y
                        width: surface.width
                        height: surface.height
                        radius: surface.radius
                        color: "transparent"
                        border.width: edge.stroke
                        border.color: edge.shade(1)
                    }
                }
                Rectangle {
                    y: edge.ends
                    width: edge.stroke
                    height: Math.max(0, surface.height - 2 * edge.ends)
                    gradient: sideShade
                }
                Rectangle {
                    x: surface.width - width
                    y: edge.ends
                    width: edge.stroke
                    height: Math.max(0, surface.height - 2 * edge.ends)
                    gradient: sideShade
                }
            }

            Item {
                id: pieces
                objectName: "conversation-message-pieces"
                visible: message.drawn
                x: message.hPad
                y: message.vPad
                width: message.room
                height: message.stack >= 0 && message.conversation
                    ? (message.stackRevision, message.conversation.stackExtent(message.stack))
                    : column.height
                Column {
                    id: column
                    width: parent.width
                    // By slot, so that new pieces (a reply streaming in) keep the pieces already
                    // shown, and a diagram whose source is unchanged is not prepared again.
                    Repeater {
                        model: slots
                        delegate: Item {
                            id: slot
                            required property int index
                            readonly property var segment: message.segments[index] || null
                            // The space below the piece: its own (its kind's spacing below it
                            // by density), otherwise the pieces' spacing; none below the last.
                            readonly property real gap: index + 1 >= message.segments.length ? 0
                                : segment && segment.gap !== undefined ? segment.gap
                                : message.theme.textSize * 8 / 13
                            width: pieces.width
                            height: piece.height + gap
                            Piece {
                                id: piece
                                segment: slot.segment
                                index: slot.index
                                // Inside quotes and list items: their indents in (the text's 40 a
                                // level).
                                x: slot.segment && slot.segment.depth && message.conversation
                                   ? message.conversation.pieceIndent(slot.segment.depth, pieces.width) : 0
                                room: pieces.width - x
                            }
                        }
                    }
                }
                // A stack's pieces laid out, each where the stack places it; the others are
                // only room.
                Repeater {
                    id: stackItems
                    model: stackSlots
                    delegate: Item {
                        id: stacked
                        required property int slot
                        function report() {
                            laid.report()
                        }
                        readonly property var segment: message.conversation
                            ? (message.content, message.conversation.rowPiece(message.rowNumber, slot)) : null
                        width: pieces.width
                        // (A stand-in for a message being cut shows the message's end at its
                        // foot.)
                        y: (message.conversation
                            ? (message.stackRevision, message.conversation.stackTop(message.stack, slot)) : 0)
                           + (segment && segment.standIn === true ? Math.max(0, pieces.height - height) : 0)
                        height: laid.height
                        Piece {
                            id: laid
                            segment: stacked.segment
                            index: stacked.slot
                            x: stacked.segment && stacked.segment.depth && message.conversation
                               ? message.conversation.pieceIndent(stacked.segment.depth, pieces.width) : 0
                            room: pieces.width - x
                            // Its height, which it keeps once it goes again: letting it go moves
                            // nothing.
                            function report() {
                                if (laid.shown && message.stack >= 0)
                                    message.conversation.stackMeasured(message.stack, stacked.slot, laid.height)
                            }
                            onHeightChanged: laid.report()
                            onShownChanged: laid.report()
                        }
                    }
                }
            }

            // The one text, made only while the message is not drawn in pieces: a long answer
            // coming into sight makes no text item it would not show.
            Repeater {
                id: one
                readonly property Item item: count > 0 ? itemAt(0) : null
                model: message.drawn ? 0 : 1
                // The source shown raw keeps its lines whole: one wider than the bubble
                // scrolls sideways inside it (the rendered text wraps, and never scrolls).
                Flickable {
                    id: sourceScroll
                    objectName: "conversation-message-scroll"
                    x: message.hPad
                    y: message.vPad
                    width: body.width
                    height: body.height
                    // (The text's width leaves out its document's margin of 4 on its far side.)
                    contentWidth: message.showsRaw ? Math.max(width, Math.ceil(body.contentWidth) + 4) : width
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentWidth > width + 0.5
                    clip: interactive
                    // Its scroll bar, made once the pointer comes over a source that scrolls:
                    // over one that does not, it would stand over the last line's links.
                    HoverHandler {
                        enabled: sourceScroll.interactive && sourceScroll.ScrollBar.horizontal === null
                        onHoveredChanged: if (hovered && sourceScroll.ScrollBar.horizontal === null)
                            sourceScroll.ScrollBar.horizontal = sourceBar.createObject(sourceScroll)
                    }
                    Component {
                        id: sourceBar
                        ScrollBar {
                            objectName: "conversation-message-scrollbar"
                            policy: ScrollBar.AsNeeded
                        }
                    }
                TextEdit {
                    id: body
                    baseUrl: message.textBase
                    objectName: "conversation-message"
                    // (A row's rendered document keeps a margin of 4 on each side of its text.)
                    width: message.yours ? Math.min(Math.ceil(message.naturalWidth) + 4 + (message.byRow ? 8 : 0), message.room) : message.room
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    // The view-model brings the document to the message's rich text, keeping what is
                    // unchanged: a streaming reply lays out only its new end.
                    // A delegate the list reuses for another row takes the row's number and token
                    // one after the other: either moving shows the row again.
                    readonly property string shown: message.byRow ? message.content + "@" + message.rowNumber
                                                                  : message.shownHtml
                    property bool complete: false
                    onShownChanged: if (complete) bring()
                    Component.onCompleted: {
                        complete = true
                        bring()
                    }
                    function bring() {
                        // (Going now: the message is drawn in pieces from here on.)
                        if (message.drawn || !message.conversation)
                            return
                        // (A reused delegate may pass through an empty token before its row's.)
                        message.refill(body, "selection", () => message.byRow
                            ? message.conversation.showRow(textDocument, message.rowNumber)
                            : message.conversation.show(textDocument, message.shownHtml))
                    }
                    color: message.theme.text
                    selectionColor: message.theme.accent
                    selectedTextColor: message.theme.background
                    font.pixelSize: message.theme.textSize
                    onSelectedTextChanged: message.selected(body, "selection")
                    onLinkActivated: link => message.conversation.openLink(link)
                    HoverHandler {
                        enabled: body.hoveredLink.length > 0
                        cursorShape: Qt.PointingHandCursor
                    }
                    BlockEdges { text: body }
                }
                }
            }
        }
        // The fade at the edge of what is revealed so far, made only while a reply streams in.
        Repeater {
            model: message.reveal >= 0 ? 1 : 0
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 28
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: message.theme.background }
                }
            }
        }
    }

    // A table at the width its cells take without breaking a word or a number
    // (never narrower than the bubble): wider than the bubble, it scrolls sideways
    // inside it, as a code block does.
    component TablePiece: Flickable {
        id: sideways
        objectName: "conversation-table-scroll"
        required property var segment
        required property int index
        required property real room
        // The width the table took past the bubble: its text is laid out at that
        // width from then on, so that all of it takes the pointer.
        // (Set once for each text.)
        property real widened: 0
        onSegmentChanged: widened = 0
        // A long table's run comes with the width every run of it takes, and is laid
        // out at that width at once.
        readonly property real fixed: segment && segment.tableWidth !== undefined ? segment.tableWidth : 0
        readonly property real natural: Math.max(fixed, widened)
        // (After the layout that told it, not inside it: the text's width moves.)
        function widen() {
            if (widened === 0 && tableText.contentWidth > tableText.width + 0.5)
                widened = Math.ceil(tableText.contentWidth)
        }
        // The runs of one long table scroll sideways together: one the reader moves
        // moves the others, and one laid out later stands where they do.
        readonly property var group: segment && segment.tableGroup !== undefined ? segment.tableGroup : undefined
        property bool told: false
        onContentXChanged: if (group !== undefined && !told) message.shiftTable(sideways.group, sideways.contentX)
        function follow(x) {
            const to = Math.max(0, Math.min(x, contentWidth - width))
            if (Math.abs(contentX - to) < 0.5)
                return
            told = true
            contentX = to
            told = false
        }
        Component.onCompleted: if (group !== undefined && message.tableShifts[group] !== undefined) follow(message.tableShifts[group])
        // (A run's text may widen it after it was made: it then stands where the others do.)
        onContentWidthChanged: if (group !== undefined && message.tableShifts[group] !== undefined) follow(message.tableShifts[group])
        Connections {
            target: sideways.group !== undefined ? message : null
            function onTableShifted(group, x) {
                if (group === sideways.group)
                    sideways.follow(x)
            }
        }
        width: sideways.room
        height: tableText.height
        // (The text's width leaves out its document's margin of 4 on its far side.)
        contentWidth: Math.max(width, Math.ceil(tableText.contentWidth) + 4)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width + 0.5
        clip: true
        // Its scroll bar, made once the pointer comes over a table that scrolls: a
        // long table's runs laid out in one frame each made one they never showed,
        // which cost that frame more than their text.
        HoverHandler {
            id: overTable
            enabled: sideways.interactive && sideways.ScrollBar.horizontal === null
            onHoveredChanged: if (hovered && sideways.ScrollBar.horizontal === null)
                sideways.ScrollBar.horizontal = sidewaysBar.createObject(sideways)
        }
        Component {
            id: sidewaysBar
            ScrollBar {
                objectName: "conversation-table-scrollbar"
                policy: ScrollBar.AsNeeded
            }
        }
        TextPiece {
            id: tableText
            segment: sideways.segment
            index: sideways.index
            room: Math.max(sideways.width, sideways.natural)
            // What the piece's height is told at: the bubble's room for it.
            measuredWidth: sideways.width
        }
        Connections {
            target: tableText
            // Once for its text: laid out at that width, the text takes its far margin
            // past it again.
            function onContentWidthChanged() {
                if (sideways.natural === 0 && tableText.contentWidth > tableText.width + 0.5)
                    Qt.callLater(sideways.widen)
            }
        }
    }
    component TextPiece: TextEdit {
        id: pieceText
        required property var segment
        required property int index
        required property real room
        // The width its height is told at, when not its own (a table's run's).
        property real measuredWidth: -1
        baseUrl: message.textBase
        // (A stand-in's text is the message's end as written, not one of its pieces.)
        objectName: segment && segment.standIn === true ? "conversation-message-stand-in"
                                                         : "conversation-message-piece"
        width: pieceText.room
        readOnly: true
        selectByMouse: true
        persistentSelection: true
        // A table's cells wrap between words only (renderPiece keeps a cell of one
        // word whole).
        wrapMode: segment && segment.table === true ? TextEdit.WordWrap : TextEdit.Wrap
        textFormat: TextEdit.RichText
        // A row's piece is brought to its rendered document by the view-model.
        text: !message.byRow && segment && segment.html ? segment.html : ""
        // Filled once the item is complete, at its width: text filled before is laid
        // out again when the item completes. A piece with a key of its own (a reply
        // streaming in) is shown again only when that key moves.
        readonly property string shown: message.byRow ? (segment && segment.key ? segment.key : message.content) + "@" + message.rowNumber + "#" + index : ""
        property bool complete: false
        function bring() {
            message.refill(pieceText, "selection#" + index,
                           () => message.conversation.showPiece(textDocument, message.rowNumber, index))
        }
        onShownChanged: if (complete && message.byRow && index >= 0 && message.conversation) bring()
        Component.onCompleted: {
            complete = true
            if (message.byRow && index >= 0)
                bring()
            measured()
        }
        // Its laid-out height, the stand-in the next time the row is made.
        function measured() {
            if (complete && message.byRow && index >= 0 && segment && segment.lazy === true
                    && message.conversation)
                message.conversation.pieceMeasured(message.rowNumber, index,
                    measuredWidth >= 0 ? measuredWidth : width, height)
        }
        onHeightChanged: measured()
        onSelectedTextChanged: message.selected(pieceText, "selection#" + index)
        color: message.theme.text
        selectionColor: message.theme.accent
        selectedTextColor: message.theme.background
        font.pixelSize: message.theme.textSize
        onLinkActivated: link => message.conversation.openLink(link)
        BlockEdges { text: pieceText }
    }
    // A quote's bar and a heading's rule, which the rich text does not draw: placed over the
    // text from its laid-out blocks, again whenever the text or its layout changes. They take no
    // pointer: selection and links stay the text's.
    component BlockEdges: Repeater {
        required property TextEdit text
        model: TextBlockEdges.of(text.textDocument, message.theme.textSize, text.width,
                                 [text.length, text.contentWidth, text.contentHeight])
        delegate: Rectangle {
            required property var modelData
            objectName: modelData.kind === "quote" ? "message-quote-bar" : "message-heading-rule"
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            radius: modelData.kind === "quote" ? width / 2 : 0
            color: Qt.alpha(message.theme.faint, 0.3)
        }
    }
    // The block at its natural width on a rounded strip, never wider than the
    // bubble: a longer line scrolls sideways inside the strip.
    component CodePiece: Item {
        id: block
        required property var segment
        required property int index
        readonly property real pad: (message.theme.density === "ultracompact" ? 8 : message.theme.density === "compact" ? 12 : message.theme.density === "roomy" ? 20 : 16) * message.unit
        width: pieces.width
        height: strip.height
        Rectangle {
            id: strip
            objectName: "conversation-code-block"
            width: Math.min(block.width, Math.ceil(code.contentWidth) + 2 * block.pad)
            height: Math.ceil(code.contentHeight) + 2 * block.pad
            radius: 6
            color: message.theme.codeFill
            clip: true
            Flickable {
                id: scroller
                objectName: "conversation-code-scroll"
                x: block.pad
                y: block.pad
                width: strip.width - 2 * block.pad
                height: code.contentHeight
                contentWidth: code.contentWidth
                contentHeight: code.contentHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentWidth > width + 0.5
                clip: true
                TextEdit {
                    id: code
                    baseUrl: message.textBase
                    objectName: "conversation-code"
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    wrapMode: TextEdit.NoWrap
                    textFormat: TextEdit.RichText
                    text: !message.byRow && block.segment && block.segment.html ? block.segment.html : ""
                    readonly property int index: block.index
                    readonly property string shown: message.byRow ? message.content + "@" + message.rowNumber + "#" + index : ""
                    property bool complete: false
                    onShownChanged: if (complete) bring()
                    Component.onCompleted: {
                        complete = true
                        bring()
                    }
                    function bring() {
                        if (message.byRow && index >= 0 && message.conversation)
                            message.conversation.showPiece(textDocument, message.rowNumber, index)
                    }
                    // The theme read once, through the block's own property.
                    readonly property var look: message.theme
                    color: look.text
                    selectionColor: look.accent
                    selectedTextColor: look.background
                    font.family: look.monoFont
                    font.pixelSize: look.textSize
                }
            }
        }
    }
    component DiagramPiece: Item {
        id: drawing
        objectName: "conversation-diagram"
        required property var segment
        required property real room
        // What copying takes in place of the drawing.
        readonly property string plainText: segment ? segment.plainText : ""
        readonly property bool failed: view.item !== null && view.item.parseError.length > 0
        readonly property string source: segment ? segment.source : ""
        // The size its drawing was prepared at, once it is (on a worker, a moment after the
        // piece is made); empty until then.
        readonly property size prepared: view.item ? view.item.diagramSize : Qt.size(0, 0)
        readonly property bool isPrepared: prepared.width > 0 && prepared.height > 0
        // Until then the size the same diagram was prepared at before: a piece made again (its
        // row back in sight, another width or theme) stands at its height from the start, so its
        // row's height is what it draws, and the view at the conversation's end stays there.
        readonly property size natural: isPrepared ? prepared
            : message.conversation ? message.conversation.diagramNatural(source) : Qt.size(0, 0)
        // (Read from the size itself: the flag bound to it may not have been told yet.)
        onPreparedChanged: if (prepared.width > 0 && prepared.height > 0 && message.conversation)
            message.conversation.diagramPrepared(source, prepared.width, prepared.height)
        readonly property size fitted: message.conversation
            ? message.conversation.diagramSize(natural.width, natural.height, width) : Qt.size(0, 0)
        width: drawing.room
        height: failed ? code.height : fitted.height
        // Clicked, it takes the keyboard as a message's text does, so the rows' keys (End,
        // Page Up and Down) go on to the rows, not to the message box that had it.
        TapHandler {
            onTapped: drawing.forceActiveFocus()
        }
        // Loaded only here, so messages without diagrams never need the module.
        Loader {
            id: view
            source: "qrc:/Tolvan/Diagrams/DiagramView.qml"
            width: drawing.fitted.width
            height: drawing.fitted.height
            visible: !drawing.failed
            onLoaded: {
                item.showsError = false
                item.transparent = true
                // The diagram's ground is the bubble's fill over the window: its
                // muted texts (edge labels) take a shade that reads on that.
                item.background = Qt.binding(() => Qt.tint(message.theme.background, surface.color))
                item.foreground = Qt.binding(() => message.theme.text)
                item.accent = Qt.binding(() => message.theme.accent)
                item.textSize = Qt.binding(() => message.theme.textSize)
                item.source = Qt.binding(() => drawing.source)
            }
        }
        Column {
            id: code
            visible: drawing.failed
            width: parent.width
            spacing: message.theme.textSize * 4 / 13
            // A block that does not parse stays the code block it was, as written.
            TextEdit {
                objectName: "conversation-diagram-code"
                baseUrl: message.textBase
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                text: drawing.failed && drawing.segment ? drawing.segment.codeHtml : ""
                color: message.theme.text
                selectionColor: message.theme.accent
                selectedTextColor: message.theme.background
                font.pixelSize: message.theme.textSize
            }
        }
    }
    // A piece of the message in the form its kind takes, each form made by a repeater of
    // one: a loader cannot make a component bound to this file.
    component Piece: Item {
        id: host
        required property var segment
        required property int index
        property real room: 0
        readonly property string kind: !segment ? "" : segment.kind === "mermaid" ? "diagram"
                                     : segment.kind === "code" ? "code"
                                     : segment.table === true ? "table" : "text"
        readonly property Item shown: texts.item || tables.item || codes.item || diagrams.item
        width: shown ? shown.width : 0
        height: shown ? shown.height : 0
        Repeater {
            id: texts
            readonly property Item item: count > 0 ? itemAt(0) : null
            model: host.kind === "text" ? 1 : 0
            TextPiece { segment: host.segment; index: host.index; room: host.room }
        }
        Repeater {
            id: tables
            readonly property Item item: count > 0 ? itemAt(0) : null
            model: host.kind === "table" ? 1 : 0
            TablePiece { segment: host.segment; index: host.index; room: host.room }
        }
        Repeater {
            id: codes
            readonly property Item item: count > 0 ? itemAt(0) : null
            model: host.kind === "code" ? 1 : 0
            CodePiece { segment: host.segment; index: host.index }
        }
        Repeater {
            id: diagrams
            readonly property Item item: count > 0 ? itemAt(0) : null
            model: host.kind === "diagram" ? 1 : 0
            DiagramPiece { segment: host.segment; room: host.room }
        }
    }

    // The pointer over the message, or over its More button. Either shows the button at once;
    // once the pointer left both, it goes after a grace of 250 ms unless the pointer came back.
    property bool overMessage: false
    property bool overButton: false
    property bool hovering: false
    function hoverMoved() {
        if (message.overMessage || message.overButton) {
            hoverGrace.stop()
            message.hovering = true
        } else {
            hoverGrace.restart()
        }
    }
    onOverMessageChanged: hoverMoved()
    onOverButtonChanged: hoverMoved()
    PauseAnimation {
        id: hoverGrace
        duration: 250
        onFinished: message.hovering = message.overMessage || message.overButton
    }
    HoverHandler {
        id: messageHover
        target: mask
        onHoveredChanged: message.overMessage = messageHover.hovered
    }

    // The message menu on a context click.
    MouseArea {
        objectName: "conversation-message-menu-area"
        anchors.fill: mask
        acceptedButtons: Qt.RightButton
        onClicked: mouse => menu.open(mouse.x, mouse.y)
    }
    // The More button, made only while it shows: 10 points past the top trailing corner and 8
    // above it, but never past the row's own edge, which the conversation's list cuts.
    component MoreButton: AbstractButton {
        id: moreButton
        property var theme: ({})
        objectName: "conversation-message-more"
        width: 22
        height: 16
        hoverEnabled: true
        ToolTip.visible: moreButton.hovered
        ToolTip.delay: 500
        ToolTip.text: "More"
        Accessible.name: "More"
        background: Rectangle {
            objectName: "conversation-message-more-fill"
            radius: height / 2
            // The bars' own wash in a capsule, with no edge: under "matrix" the bubbles' fill,
            // the text colour at 0.07; under the other palettes the thin material's grey, as
            // the reply bubbles' face stands in for it where the desktop blurs nothing behind.
            color: moreButton.theme.matrix ? Qt.alpha(moreButton.theme.text, 0.07) : Qt.rgba(0.5, 0.5, 0.5, 0.16)
        }
        contentItem: Text {
            text: "\u2026"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: moreButton.theme.secondary
            font.pixelSize: moreButton.theme.textSize - 2
        }
    }
    readonly property bool showsMore: message.hovering && message.conversation !== null
    onShowsMoreChanged: if (!message.showsMore) message.overButton = false
    Repeater {
        model: message.showsMore ? 1 : 0
        MoreButton {
            id: more
            z: 2
            x: Math.min(surface.x + surface.width - 22 + 10, message.width - 22)
            y: -8
            theme: message.theme
            onHoveredChanged: message.overButton = more.hovered
            // Under the button, as a menu button opens its menu.
            onClicked: menu.open(more.x, more.y + more.height + 2)
        }
    }
    Loader {
        id: menu
        // The message as the menu is asked for: whose it is, what of it is selected, when it
        // was sent and the form it shows.
        function inputs() {
            return {
                machine: message.conversation.machine,
                pane: message.conversation.pane,
                rowNumber: message.rowNumber,
                text: message.byRow ? message.conversation.rowText(message.rowNumber) : message.plainText,
                yours: message.yours,
                selection: message.selection,
                sentAt: message.sentAt,
                showRaw: message.showsRaw,
                printed: message.printed
            }
        }
        // Its source is set only once the menu is asked for: resolving a source, even an empty
        // one, costs every bubble made. Made once, it opens again on every later click.
        // Where it opens, under the pointer, in the message's coordinates.
        property point at: Qt.point(0, 0)
        function open(x, y) {
            at = Qt.point(x, y)
            if (!item) {
                setSource(Qt.resolvedUrl("MessageMenu.qml"), inputs())
                return
            }
            const given = inputs()
            for (const name in given)
                item[name] = given[name]
            item.popup(message, at.x, at.y)
        }
        onLoaded: (item as MessageMenu).popup(message, at.x, at.y)
        Connections {
            target: menu.item
            function onToggleRaw() { message.toggleRaw() }
        }
    }
}
