// The bottom of a pane's conversation: the strips that answer what the agent waits for (scrolling
// once they would crowd the conversation), the composer, the note on the last send or answer.
// The strips and the composer are the composer feature's; they answer the pane of the models in
// reach (the selected pane's, or a cell's own). Layout and bindings only.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Composer
import Tolvan.Conversation

ColumnLayout {
    id: area
    required property ComposerModel composer
    required property RepliesModel replies
    required property ReplyAreaModel replyArea
    objectName: "reply-area"
    property var theme: AppWindow.theme
    // The pane's conversation (its view-model): the strips draw messages with its bubble.
    property var conversation: null
    // The height offered to the whole conversation view, and its activity label (empty while no
    // turn runs): Escape interrupts only a running turn.
    property real available: 600
    // The room the host leaves beside the composer (its height less composerHeight); undefined
    // when the host reports none. Where the whole area would not fit in it and the composer,
    // parts give way in turn (ReplyAreaModel.fit).
    property var room: undefined
    // What the host spends around the area out of that room besides `queuedHeight` (its margins,
    // queued rows it draws itself).
    property real reserved: 0
    // The room the host's rows keep with the strips whole and the composer in full (undefined
    // while the host reports none): a plan's panel may grow by it less a margin. It counts the
    // strips whole whichever form shows, so the plan's room stays the same as the plan grows or
    // gives way.
    readonly property var freeRoom: room === undefined ? undefined : Math.max(0, roomLeft)
    readonly property real roomLeft: room === undefined ? 0
        : room + composerHeight - reserved - queuedHeight
          - (stripRepeater.count > 0 ? stripColumn.implicitHeight + 4 + spacing : 0)
          - composerFullHeight
          - (noteLine.text.length > 0 ? noteLine.implicitHeight + spacing : 0)
          - (statusLoader.active ? statusLoader.implicitHeight + spacing : 0)
    // What the open plans stand above the least they keep.
    readonly property real plansGiveWay: {
        let sum = 0
        for (let i = 0; i < stripRepeater.count; ++i) {
            const strip = stripRepeater.itemAt(i)
            if (strip)
                sum += strip.planGiveWay
        }
        return sum
    }
    // The expanded editor's room: the same, with the plans at their least, so it stays the same
    // as a plan gives way to the editor (the composer model's editor room).
    readonly property var editorRoom: room === undefined ? undefined
        : area.composer.editorRoom(roomLeft, plansGiveWay)
    readonly property real composerHeight: composerBox.height
    // The composer's height in full, with its row of buttons below the editor, whichever form
    // shows.
    readonly property real composerFullHeight: composerBox.height + (composerBox.rowBelow ? 0 : composerBox.rowBelowHeight)
                                               + (composerBox.compact ? composerBox.compactSaving : 0)
    // Given a room: the height of the host's queued messages' rows above the area (their gap
    // included; they show while `queuedShown`), and whether the host draws a one-line question
    // with its choices in the strips' place (`standIn`) when they have too little room, in
    // `standInRoom` above the area.
    property real queuedHeight: 0
    property bool standIn: false
    // The stand-in at its tallest (its question's line and its choices in every line they need)
    // and its choices alone, each with its gap above the area (0: none). The composer takes its
    // compact form where it gives the stand-in room for more of them.
    property real standInHeight: 0
    property real standInChoicesHeight: 0
    // The strips scroll once they would crowd the rows above (stripsMaxHeight); a host that
    // hides its rows sooner than it lets the strips scroll (a short pane cell) turns it off.
    property bool capsStrips: true
    // What shows in the room (ReplyAreaModel.fit); everything while the host gives none, or
    // while the area has no width (a cell squeezed shut while a pane is carried over a tab):
    // there the composer stacks its buttons below an editor wrapped at every character, and the
    // fit, read from heights that lag the forms it sets, would flip them back and forth on every
    // turn of the event loop, polishing the window without end.
    readonly property var fit: room === undefined || width <= 0 ? null : area.replyArea.fit(room + composerHeight, {
        queued: queuedHeight,
        strips: area.replies.count > 0 ? stripColumn.implicitHeight + 4 + spacing : 0,
        stripsCap: capsStrips ? area.replyArea.stripsMaxHeight(available, composerBox.height) + 4 + spacing
                              : stripColumn.implicitHeight + 4 + spacing,
        stripMinimum: area.replies.count > 0 && stripRepeater.count > 0 && stripRepeater.itemAt(0)
                      ? stripRepeater.itemAt(0).leastHeight + 4 + spacing : 0,
        composer: composerFullHeight,
        composerRow: composerBox.rowBelowHeight,
        note: noteLine.text.length > 0 ? noteLine.implicitHeight + spacing : 0,
        status: statusLoader.active ? statusLoader.implicitHeight + spacing : 0,
        composerCompact: composerBox.compactSaving,
        standIn: standInHeight,
        standInChoices: standInChoicesHeight
    }, standIn)
    readonly property bool queuedShown: fit === null || fit.queued
    readonly property bool stripsStandIn: fit !== null && fit.strips === "standIn" && area.replies.count > 0
    readonly property real standInRoom: stripsStandIn ? fit.stripsHeight : 0
    property string activity: ""
    // The pane's status line (a StatusLineModel), shown below the note while the pane has one.
    property var statusLine: null
    // The composer takes the keyboard as it is made (the user clicked, tabbed or typed into a
    // cell's light reply area).
    property bool takesKeys: false
    // The user sent or answered: the conversation keeps to its newest row.
    signal sent()
    spacing: 4

    Connections { target: area.composer; function onSubmitted() { area.sent() } }
    Connections { target: area.replies; function onAnswering() { area.sent() } }

    ScrollView {
        id: stripScroll
        objectName: "reply-strips"
        visible: area.replies.count > 0 && !area.stripsStandIn
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        // In a host's room the strips take what is left once other parts gave way.
        Layout.preferredHeight: area.fit !== null
                                ? Math.max(0, area.fit.stripsHeight - 4 - area.spacing)
                                : Math.min(stripColumn.implicitHeight, area.replyArea.stripsMaxHeight(area.available, composerBox.height))
        // Scrolled, the strips show their scroll bar.
        ScrollBar.vertical.policy: stripColumn.implicitHeight > height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        clip: true
        contentWidth: availableWidth
        Column {
            id: stripColumn
            objectName: "reply-strip-column"
            width: stripScroll.availableWidth
            spacing: 12
            Repeater {
                id: stripRepeater
                model: area.replies
                delegate: AnswerStrip {
                    id: strip
                    width: stripColumn.width
                    replies: area.replies
                    conversation: area.conversation
                    // The room reaches the strip a turn after it is measured: the plan it
                    // caps changes the strips' height, which the room is measured beside, and a
                    // room handed over inside that layout asked it again within the same pass.
                    // The plan's own height is taken in the same reading: the room and the plan
                    // beside it, each read a turn apart, took each other's last value for good,
                    // the plan stepping between three heights without end.
                    Binding on room {
                        value: area.freeRoom
                        delayed: true
                    }
                    Binding on planRoom {
                        value: area.freeRoom === undefined ? undefined : area.freeRoom + strip.shownHeight
                        delayed: true
                    }
                }
            }
        }
    }

    // Written on the event loop's next turn: the row's going (and the compact form's coming)
    // changes the composer's height, which the fit reads.
    Binding {
        target: composerBox
        property: "rowBelow"
        value: area.fit === null || area.fit.composerRow
        delayed: true
    }

    Binding {
        target: composerBox
        property: "compact"
        value: area.fit !== null && area.fit.composerCompact
        delayed: true
    }

    // Written on the event loop's next turn, once the plans, the strips' column and the editor,
    // which it reads, are laid out.
    Binding {
        target: composerBox
        property: "roomRead"
        value: area.editorRoom === undefined ? undefined : { "room": area.editorRoom, "height": composerBox.editorHeight }
        delayed: true
    }

    Composer {
        id: composerBox
        objectName: "composer"
        composer: area.composer
        Layout.fillWidth: true
        takesKeys: area.takesKeys
        escapeAction: function() { return area.replyArea.interrupt(area.activity) }
        Shortcut {
            sequences: ["Ctrl+Return", "Ctrl+Enter"]
            // One live send key a window: the selected pane's area takes it (several enabled
            // at once would cancel each other out).
            enabled: area.replyArea.canSend && area.replyArea.selected
            onActivated: area.composer.submit()
        }
    }

    Text {
        id: noteLine
        objectName: "reply-note"
        visible: text.length > 0 && (area.fit === null || area.fit.note)
        // A send problem already stands under the composer; an answer's note comes here.
        text: area.replyArea.note === area.composer.messageError ? "" : area.replyArea.note
        color: area.theme.secondary
        font.pixelSize: area.theme.textSize - 2
        maximumLineCount: 2
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Loader {
        id: statusLoader
        objectName: "reply-status-line"
        active: !!area.statusLine && area.statusLine.present
        visible: active && (area.fit === null || area.fit.status)
        Layout.fillWidth: true
        Layout.leftMargin: 4
        // By its file, and given its model once made: a loader cannot make a component bound to
        // this file.
        source: "StatusLine.qml"
        Binding {
            target: statusLoader.item
            property: "model"
            value: area.statusLine
            when: statusLoader.item !== null
        }
    }
}
