pragma ComponentBehavior: Bound
// The box in which the user writes to the selected pane's agent: offered slash commands above,
// attachment thumbnails, the editor with its keys, and the message line. The text is the pane's
// draft, kept by the composer model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Composer

Rectangle {
    id: box
    required property ComposerModel composer
    property var theme: AppWindow.theme
    property int focusToken: box.composer.focusRequest
    // Asked for Escape when the composer itself has no use for it; returns whether it used it.
    property var escapeAction: null
    // Made to take the keyboard (a cell's light reply area turned into this one): the editor
    // takes it at once with the caret after the draft, so no key typed meanwhile is lost.
    property bool takesKeys: false
    // Whether the row of buttons below the editor in a narrow box shows (a short cell's reply
    // area lets it go: Return still sends), and what it adds to the box's height while it does.
    property bool rowBelow: true
    readonly property real rowBelowHeight: inputRow.fit.stacked ? buttonsBelow.implicitHeight + column.spacing : 0
    // The compact form for a host too short for the whole box (a short cell that also shows what
    // its agent asks): less padding and an editor of as few as one line, which still takes the
    // keys and grows with the text (the composer model's box form), and what it takes off the
    // box's height, so the host knows both forms whichever shows.
    property bool compact: false
    readonly property var form: box.composer.boxForm(compact)
    // The room the conversation leaves free around its reply area, read with the editor's height
    // at the same moment ({room, height}; undefined: none reported): expanded, the editor grows
    // into it, up to its most lines. Read together, the two never mix a room measured before
    // the editor moved with the height it moved to, which set its lines anew in every layout.
    property var roomRead: undefined
    // The editor's own height: its lines, without the room above and below them.
    readonly property real editorHeight: Math.max(0, scroller.height - 2 * box.form.editorPadding)
    // Collapsed the limits are fixed. Held as numbers, so a new reading of the same limits
    // changes nothing that depends on them.
    readonly property var lineLimits: box.composer.expanded && box.roomRead !== undefined
                                      ? box.composer.lineLimits(true, box.roomRead.room, box.roomRead.height, editor.lineHeight)
                                      : box.composer.lineLimits(box.composer.expanded, undefined, 0, 0)
    readonly property real minLines: lineLimits.minimum
    readonly property real maxLines: lineLimits.maximum
    readonly property real besideHeight: Math.max(attachBeside.visible ? attachBeside.implicitHeight : 0,
                                                  exactBeside.visible ? exactBeside.implicitHeight : 0,
                                                  expandBeside.visible ? expandBeside.implicitHeight : 0,
                                                  sendButton.visible ? sendButton.implicitHeight : 0)
    readonly property real compactSaving: box.composer.compactSaving(editor.lineCount, editor.lineHeight, besideHeight,
                                                                 box.minLines, box.maxLines)
    onFocusTokenChanged: editor.forceActiveFocus()
    Component.onCompleted: if (takesKeys) {
        editor.forceActiveFocus()
        editor.cursorPosition = editor.length
    }
    implicitHeight: column.implicitHeight + 2 * form.padding
    radius: 12
    // Under the "matrix" palette the text colour at 0.07 over the background, opaque.
    color: theme.matrix ? Qt.tint(theme.background, Qt.rgba(theme.text.r, theme.text.g, theme.text.b, 0.07))
                        : Qt.rgba(0.5, 0.5, 0.5, 0.12)
    border.color: editor.activeFocus ? Qt.rgba(0.5, 0.5, 0.5, 0.45) : Qt.rgba(0.5, 0.5, 0.5, 0.2)

    // Behind everything else: the composer's place on screen, measured while panes resize.
    Loader {
        anchors.fill: parent
        active: AppWindow.resizeProbeEnabled
        source: "ComposerProbe.qml"
        onLoaded: item.key = Qt.binding(() => "composer:" + box.composer.pane)
    }

    // Files, or a picture's bytes dragged out of a browser, become attachments; anything else
    // is left to the editor.
    DropArea {
        objectName: "composer-drop"
        anchors.fill: parent
        onDropped: function(drop) {
            var kind = box.composer.dropKind(drop.urls, drop.formats)
            if (kind === "files") {
                if (!box.composer.dropFiles(drop.urls))
                    return
            } else if (kind.length > 0) {
                box.composer.dropPicture(drop.getDataAsArrayBuffer(kind))
            } else {
                return
            }
            drop.accept(Qt.CopyAction)
        }
    }

    // The input row's buttons, each made for the row beside the editor and the row below it.
    // They read the box's theme through `theme`: an inline component sees none of this file's ids.
    // A menu button with a primary action: a click on the paperclip opens the file panel; its
    // menu opens on the right button, on a press held down, and from the keyboard on the menu
    // key, Shift+F10 or the down arrow.
    component AttachButton: AbstractButton {
        id: attachButton
        property var theme
        objectName: "attach-menu"
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Menu || event.key === Qt.Key_Down
                    || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                attachButton.openMenu()
                event.accepted = true
            }
        }
        FocusRing {}
        Layout.alignment: Qt.AlignTop
        implicitWidth: 26
        implicitHeight: 26
        // Its tooltip is its only label: shown under the pointer on every desktop, also where
        // the platform's theme leaves hovering off.
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "Attach files or open Library"
        Accessible.name: ToolTip.text
        contentItem: Glyph { name: "paperclip"; color: attachButton.theme.secondary; font.pixelSize: attachButton.theme.textSize + 4; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        function openMenu() {
            attachMenu.popup(attachButton, 0, attachButton.height)
        }
        onClicked: box.composer.chooseFiles()
        // Held down, the press opens the menu and is no click.
        onPressAndHold: attachButton.openMenu()
        // The right button's press is this area's alone: the button itself would take it for
        // a click.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onPressed: attachButton.openMenu()
        }
        Menu {
            id: attachMenu
            objectName: "attach-menu-items"
            AttachMenuItem { text: "Attach files…"; onTriggered: box.composer.chooseFiles() }
            AttachMenuItem {
                text: "Library…"
                symbol: "books.vertical"
                onTriggered: { box.composer.openLibrary(); AppWindow.libraryOpen = true }
            }
        }
    }
    // A row of the attach menu: its symbol (a blank of the same width without one, so the
    // titles stand in one column) and its title.
    component AttachMenuItem: MenuItem {
        id: attachItem
        property string symbol
        objectName: "attach-menu-" + text
        contentItem: Row {
            spacing: 6
            Glyph {
                objectName: "attach-menu-symbol-" + attachItem.text
                name: attachItem.symbol
                width: attachItem.font.pixelSize > 0 ? attachItem.font.pixelSize + 4 : 17
                horizontalAlignment: Text.AlignHCenter
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: attachItem.font.pixelSize > 0 ? attachItem.font.pixelSize : 13
                color: attachItem.highlighted ? attachItem.palette.highlightedText : box.theme.text
            }
            Text {
                text: attachItem.text
                font: attachItem.font
                anchors.verticalCenter: parent.verticalCenter
                color: attachItem.highlighted ? attachItem.palette.highlightedText : box.theme.text
            }
        }
    }
    component ExactButton: AbstractButton {
        id: exactButton
        property var theme
        objectName: box.composer.exactButton.identifier || "exact-prompt"
        enabled: box.composer.exactButton.enabled
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing {}
        Layout.alignment: Qt.AlignBottom
        implicitWidth: 26
        implicitHeight: 26
        ToolTip.visible: hovered
        ToolTip.text: box.composer.exactButton.title || ""
        Accessible.name: ToolTip.text
        contentItem: Glyph {
            name: box.composer.exactButton.kind === "save" ? "checkmark" : "square.and.pencil"
            color: exactButton.theme.secondary
            opacity: parent.enabled ? 1 : 0.4
            font.pixelSize: exactButton.theme.textSize + 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: box.composer.pressExact()
    }
    component ExpandButton: AbstractButton {
        id: expandButton
        property var theme
        objectName: "expand-composer"
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing {}
        Layout.alignment: Qt.AlignBottom
        implicitWidth: 26
        implicitHeight: 26
        ToolTip.visible: hovered
        ToolTip.text: box.composer.expanded ? "Collapse composer" : "Expand composer"
        Accessible.name: ToolTip.text
        contentItem: Glyph { name: box.composer.expanded ? "collapse" : "expand"; color: expandButton.theme.secondary; font.pixelSize: expandButton.theme.textSize + 2; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        onClicked: box.composer.toggleExpanded()
    }
    component SendButton: Button {
        objectName: "send"
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        FocusRing {}
        Layout.alignment: Qt.AlignBottom
        text: "Send"
        enabled: box.composer.text.trim().length > 0 || box.composer.attachments.length > 0
        onClicked: box.composer.submit()
    }

    ColumnLayout {
        id: column
        x: 14
        y: box.form.padding
        width: parent.width - 28
        spacing: 6

        // Offered commands.
        Column {
            objectName: "command-suggestions"
            visible: box.composer.suggestions.length > 0
            Layout.fillWidth: true
            spacing: 2
            bottomPadding: 4
            Repeater {
                model: box.composer.suggestions
                delegate: Rectangle {
                    id: suggestion
                    required property var modelData
                    required property int index
                    objectName: "suggestion-" + modelData.name
                    width: column.width + 12
                    x: -6
                    height: suggestionRow.implicitHeight + 8
                    radius: 6
                    color: index === box.composer.highlight
                           ? Qt.rgba(accent.value.r, accent.value.g, accent.value.b, 0.15) : "transparent"
                    QtObject { id: accent; property color value: box.theme.accent }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { box.composer.pick(suggestion.index); editor.cursorPosition = editor.length; editor.forceActiveFocus() }
                    }
                    RowLayout {
                        id: suggestionRow
                        x: 6
                        y: 4
                        width: parent.width - 12
                        spacing: 10
                        Text { text: suggestion.modelData.name; color: box.theme.accent; font.pixelSize: box.theme.textSize; font.weight: Font.DemiBold }
                        Text {
                            text: suggestion.modelData.description
                            color: box.theme.secondary
                            font.pixelSize: box.theme.textSize - 2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text { visible: suggestion.modelData.source.length > 0; text: suggestion.modelData.source; color: box.theme.faint; font.pixelSize: box.theme.textSize - 3 }
                    }
                }
            }
        }

        // Attachments.
        Flickable {
            objectName: "attachment-row"
            visible: box.composer.attachments.length > 0
            Layout.fillWidth: true
            implicitHeight: 52
            contentWidth: thumbnails.implicitWidth
            clip: true
            Row {
                id: thumbnails
                spacing: 6
                Repeater {
                    model: box.composer.attachments
                    delegate: Rectangle {
                        id: thumbnail
                        required property var modelData
                        objectName: "thumbnail-" + modelData.name
                        width: 52
                        height: 52
                        radius: 6
                        color: "gray"
                        clip: true
                        ToolTip.visible: tileArea.containsMouse
                        ToolTip.text: modelData.name
                        Accessible.role: thumbnail.modelData.isImage ? Accessible.Graphic : Accessible.StaticText
                        Accessible.name: modelData.name
                        MouseArea { id: tileArea; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
                        Image {
                            id: picture
                            objectName: "thumbnail-picture-" + thumbnail.modelData.name
                            anchors.fill: parent
                            source: thumbnail.modelData.isImage ? thumbnail.modelData.source : ""
                            fillMode: Image.PreserveAspectCrop
                            visible: status === Image.Ready
                        }
                        Column {
                            objectName: "thumbnail-document-" + thumbnail.modelData.name
                            visible: picture.status !== Image.Ready
                            anchors.centerIn: parent
                            width: parent.width - 6
                            spacing: 2
                            DocumentShape { anchors.horizontalCenter: parent.horizontalCenter }
                            Text {
                                text: thumbnail.modelData.name
                                color: "white"
                                font.pixelSize: 8
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        AbstractButton {
                            objectName: "remove-" + thumbnail.modelData.name
                            focusPolicy: Qt.TabFocus
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            FocusRing { radius: 9 }
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 2
                            width: 16
                            height: 16
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.text: "Remove"
                            Accessible.name: ToolTip.text
                            background: Rectangle { radius: 8; color: Qt.rgba(0, 0, 0, 0.7) }
                            contentItem: Glyph { name: "xmark.circle.fill"; color: "white"; font.pixelSize: 10; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                            onClicked: box.composer.removeAttachment(thumbnail.modelData.id)
                        }
                    }
                }
            }
        }

        // The input row. In a narrow box its controls move below the editor, which keeps room
        // for a few words (the composer model's fit): first the expand button goes, then the
        // send button and its neighbours stand on a row of their own, then the attach button;
        // that row drops what it cannot hold. Each button is made for both rows, shown in one.
        RowLayout {
            id: inputRow
            readonly property var fit: box.composer.rowFit(column.width, box.theme.textSize, sendButton.implicitWidth)
            Layout.fillWidth: true
            spacing: 10
            AttachButton { id: attachBeside; theme: box.theme; visible: inputRow.fit.attachShown && !inputRow.fit.attachBelow }
            ScrollView {
                id: scroller
                objectName: "composer-frame"
                Layout.fillWidth: true
                // Its width is the row's to give: the placeholder's length must not widen the box.
                Layout.minimumWidth: 0
                Layout.preferredWidth: 0
                contentWidth: availableWidth
                Layout.preferredHeight: box.composer.shownLines(box.compact, editor.lineCount, box.minLines, box.maxLines)
                                        * editor.lineHeight + 2 * box.form.editorPadding
                TextArea {
                    id: editor
                    objectName: "composer-editor"
                    Component.onCompleted: EmojiText.keepWhole(textDocument)
                    readonly property real lineHeight: Math.max(1, contentHeight / Math.max(1, lineCount))
                    text: box.composer.text
                    // What the user types goes to the draft. A draft changed from outside (a
                    // quote added below it, another pane's draft) arrives whole, with the caret
                    // at its end, where the user goes on writing.
                    onTextChanged: {
                        if (text !== box.composer.text)
                            box.composer.text = text
                        else
                            cursorPosition = length
                    }
                    placeholderText: box.composer.placeholder
                    placeholderTextColor: box.theme.faint
                    color: box.theme.text
                    font.pixelSize: box.theme.textSize
                    wrapMode: TextEdit.Wrap
                    topPadding: box.form.editorPadding
                    bottomPadding: box.form.editorPadding
                    leftPadding: 0
                    rightPadding: 0
                    background: null
                    Keys.onPressed: function(event) {
                        var mods = event.modifiers & (Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
                        if (event.key === Qt.Key_C && mods === Qt.ControlModifier) {
                            box.composer.controlC(); event.accepted = true
                        } else if (event.key === Qt.Key_Backtab) {
                            event.accepted = box.composer.backTab()
                        } else if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && mods === 0) {
                            event.accepted = box.composer.arrow(event.key === Qt.Key_Up ? -1 : 1)
                            if (event.accepted) editor.cursorPosition = editor.length
                        } else if (event.key === Qt.Key_Escape && mods === 0) {
                            event.accepted = box.composer.escape() || (box.escapeAction !== null && box.escapeAction())
                        } else if (event.key === Qt.Key_Tab && mods === 0) {
                            event.accepted = box.composer.tab()
                            if (event.accepted) {
                                editor.cursorPosition = editor.length
                            } else {
                                // No command to complete: Tab moves on, as everywhere else.
                                var next = editor.nextItemInFocusChain(true)
                                if (next) next.forceActiveFocus(Qt.TabFocusReason)
                                event.accepted = true
                            }
                        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            if (mods & (Qt.ShiftModifier | Qt.AltModifier)) {
                                editor.insert(editor.cursorPosition, "\n"); event.accepted = true
                            } else if (!(mods & (Qt.ControlModifier | Qt.MetaModifier))) {
                                box.composer.submit(); event.accepted = true
                            }
                        } else if (event.matches(StandardKey.Paste)) {
                            event.accepted = box.composer.pasteAttachments()
                        }
                    }
                    // Other views (the library) put text at the caret through the composer.
                    Connections {
                        target: box.composer
                        function onInsertRequested(text) {
                            var at = editor.selectionStart
                            editor.remove(editor.selectionStart, editor.selectionEnd)
                            editor.insert(at, text)
                            editor.cursorPosition = at + text.length
                        }
                    }
                }
            }
            ExactButton { id: exactBeside; theme: box.theme; visible: box.composer.exactButton.kind.length > 0 && !inputRow.fit.stacked }
            ExpandButton { id: expandBeside; theme: box.theme; visible: inputRow.fit.expandShown && !inputRow.fit.stacked }
            SendButton { id: sendButton; visible: !inputRow.fit.stacked }
        }
        // The row below the editor in a narrow box.
        RowLayout {
            id: buttonsBelow
            objectName: "composer-buttons-below"
            visible: inputRow.fit.stacked && box.rowBelow
            Layout.fillWidth: true
            // It never widens the box: its buttons' widths would otherwise widen the editor's
            // row whenever it shows, and the editor's lines (and so whether the row below has
            // room) would follow.
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
            spacing: 10
            AttachButton { theme: box.theme; visible: inputRow.fit.attachShown && inputRow.fit.attachBelow }
            Item { Layout.fillWidth: true; implicitHeight: 1 }
            ExactButton { theme: box.theme; visible: box.composer.exactButton.kind.length > 0 }
            ExpandButton { theme: box.theme; visible: inputRow.fit.expandShown }
            SendButton {}
        }

        // What Return will do with the message when that is more than sending it.
        Text {
            objectName: "composer-send-hint"
            visible: text.length > 0
            text: box.composer.sendHint
            color: box.theme.secondary
            font.pixelSize: box.theme.textSize - 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "attach-problem"
            visible: text.length > 0
            text: box.composer.attachProblem.length > 0 ? box.composer.attachProblem : box.composer.messageError
            color: box.theme.blocked
            font.pixelSize: box.theme.textSize - 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
