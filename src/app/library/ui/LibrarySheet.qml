// The saved library as a sheet: search, prompts and excerpts with their actions, and the prompt
// editor. Inserting puts a prompt into the selected pane's draft; nothing is sent.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Library

Popup {
    id: sheet
    required property LibraryModel library
    property var theme: AppWindow.theme
    property string editingID: ""
    property bool editing: false
    property bool saving: false
    // The excerpt whose page is open (its row), or -1 while browsing.
    property int excerptRow: -1
    readonly property var excerpt: excerptRow >= 0 ? sheet.library.get(excerptRow) : ({})
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 80 : 640, 640)
    height: Math.min(parent ? parent.height - 80 : 560, 560)
    visible: AppWindow.libraryOpen
    onClosed: { AppWindow.libraryOpen = false; excerptRow = -1; sheet.library.sheetClosed() }
    Overlay.modal: SheetBackdrop { objectName: "library-backdrop" }
    padding: 16
    background: Rectangle { objectName: "library-frame"; radius: 12; color: sheet.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

    // A row's action: borderless and icon-only, its title the name a screen reader says; the
    // icon in the link colour (a destructive one in the blocked colour), a faint face only under
    // the pointer or while pressed.
    component ActionButton: AbstractButton {
        id: action
        required property string symbol
        property bool destructive: false
        leftPadding: 6
        rightPadding: 6
        topPadding: 3
        bottomPadding: 3
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Keys.onReturnPressed: action.clicked()
        Keys.onEnterPressed: action.clicked()
        background: Rectangle {
            radius: 6
            color: Qt.rgba(0.5, 0.5, 0.5, action.down ? 0.3 : action.hovered ? 0.16 : 0)
            border.width: action.visualFocus ? 2 : 0
            border.color: sheet.theme.controls.highlight
        }
        contentItem: LibrarySymbol {
            name: action.symbol
            size: sheet.theme.textSize + 2
            tint: action.destructive ? sheet.theme.blocked : sheet.theme.controls.link
        }
    }

    function openEditor(id, name, text) {
        editingID = id
        nameField.text = name
        textField.text = text
        editing = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Text { text: "Library"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize + 2; font.bold: true; Layout.fillWidth: true }
            PillButton {
                id: newPrompt
                objectName: "library-new-prompt"
                text: "New Prompt"
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                contentItem: Row {
                    spacing: 5
                    LibrarySymbol { name: "plus"; size: sheet.theme.textSize; tint: sheet.theme.text; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: newPrompt.text; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize }
                }
                onClicked: sheet.openEditor("", "", "")
            }
            PillButton { objectName: "library-done"; text: "Done"; onClicked: sheet.close() }
        }
        SearchField {
            objectName: "library-search"
            theme: sheet.theme
            Layout.fillWidth: true
            placeholderText: "Search Library"
            text: sheet.library.query
            onTextEdited: sheet.library.query = text
        }
        Text {
            visible: sheet.library.problem.length > 0
            text: sheet.library.problem
            color: sheet.theme.secondary
            font.pixelSize: Math.max(11, sheet.theme.textSize - 2)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ListView {
            id: items
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.library
            spacing: 8
            delegate: ColumnLayout {
                id: entry
                required property int index
                required property bool isPrompt
                required property string title
                required property string text
                required property string sourceTitle
                required property string itemID
                width: items.width
                spacing: 8
                // An excerpt's row is a link to its page.
                ColumnLayout {
                    objectName: entry.isPrompt ? "" : "excerpt-link-" + entry.title
                    spacing: 8
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 6
                        LibrarySymbol { name: entry.isPrompt ? "text.quote" : "doc.text"; size: sheet.theme.textSize; tint: sheet.theme.text }
                        Text { objectName: "library-title"; text: entry.title; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize; font.weight: Font.DemiBold }
                    }
                    Text { text: entry.text; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize; maximumLineCount: entry.isPrompt ? 3 : 4; elide: Text.ElideRight; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    Text { visible: entry.sourceTitle.length > 0; text: entry.sourceTitle; color: sheet.theme.secondary; font.pixelSize: Math.max(11, sheet.theme.textSize - 4) }
                    TapHandler { enabled: !entry.isPrompt; onTapped: sheet.excerptRow = entry.index }
                }
                Row {
                    spacing: 12
                    ActionButton { visible: entry.isPrompt; text: "Insert"; symbol: "text.insert"; ToolTip.visible: hovered; ToolTip.text: "Insert prompt without sending"; onClicked: if (sheet.library.insert(entry.index)) sheet.close() }
                    ActionButton { visible: entry.isPrompt; text: "Edit"; symbol: "pencil"; onClicked: sheet.openEditor(entry.itemID, entry.title, entry.text) }
                    ActionButton { visible: !entry.isPrompt; text: "Open Source"; symbol: "arrow.up.forward.square"; onClicked: if (sheet.library.openSource(entry.index)) sheet.close() }
                    ActionButton { text: "Copy"; symbol: "doc.on.doc"; onClicked: sheet.library.copy(entry.index) }
                    ActionButton { text: "Delete"; symbol: "trash"; destructive: true; onClicked: sheet.library.remove(entry.index) }
                }
            }
            Column {
                anchors.centerIn: parent
                objectName: "library-empty"
                visible: items.count === 0
                spacing: 4
                LibrarySymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "books.vertical"; size: 2 * sheet.theme.textSize + 8; tint: sheet.theme.secondary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No Saved Items"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize + 2; font.bold: true }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: sheet.library.emptyText; color: sheet.theme.secondary; font.pixelSize: sheet.theme.textSize }
            }
        }
    }

    // The excerpt's own page over the list: its text, where it came from and its attachments.
    Rectangle {
        objectName: "excerpt-page"
        visible: sheet.excerptRow >= 0
        anchors.fill: parent
        color: sheet.theme.background
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            RowLayout {
                PillButton { text: "‹ Library"; Accessible.name: "Library"; onClicked: sheet.excerptRow = -1 }
                Text { text: "Saved Excerpt"; color: sheet.theme.text; font.bold: true; font.pixelSize: sheet.theme.textSize + 1; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter }
                PillButton { text: "Copy"; onClicked: sheet.library.copy(sheet.excerptRow) }
                PillButton { text: "Open Source"; onClicked: if (sheet.library.openSource(sheet.excerptRow)) sheet.close() }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ColumnLayout {
                    width: parent.width
                    spacing: 16
                    Text { text: sheet.excerpt.title || ""; color: sheet.theme.text; font.weight: Font.DemiBold; font.pixelSize: sheet.theme.textSize + 2; Layout.fillWidth: true; wrapMode: Text.Wrap }
                    TextEdit { text: sheet.excerpt.text || ""; readOnly: true; selectByMouse: true; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize; Layout.fillWidth: true; wrapMode: TextEdit.Wrap }
                    ColumnLayout {
                        objectName: "excerpt-provenance"
                        visible: (sheet.excerpt.provenance || []).length > 0
                        spacing: 6
                        Repeater {
                            model: sheet.excerpt.provenance || []
                            delegate: Row {
                                id: provenance
                                required property var modelData
                                spacing: 4
                                Text { text: provenance.modelData.label + ":"; font.weight: Font.DemiBold; color: sheet.theme.secondary; font.pixelSize: Math.max(11, sheet.theme.textSize - 4) }
                                TextEdit { text: provenance.modelData.value; readOnly: true; selectByMouse: true; color: sheet.theme.secondary; font.pixelSize: Math.max(11, sheet.theme.textSize - 4) }
                            }
                        }
                    }
                    ColumnLayout {
                        objectName: "excerpt-attachments"
                        visible: (sheet.excerpt.attachmentLines || []).length > 0
                        spacing: 8
                        Text { text: "Attachment references"; font.weight: Font.DemiBold; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize }
                        Repeater {
                            model: sheet.excerpt.attachmentLines || []
                            delegate: Row {
                                id: reference
                                required property string modelData
                                spacing: 6
                                LibrarySymbol { name: "paperclip"; size: sheet.theme.textSize; tint: sheet.theme.secondary; anchors.verticalCenter: parent.verticalCenter }
                                Text { text: reference.modelData; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize }
                            }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: editor
        modal: true
        visible: sheet.editing
        onClosed: sheet.editing = false
        anchors.centerIn: parent
        width: sheet.width - 40
        background: Rectangle { radius: 10; color: sheet.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Text { text: sheet.editingID.length === 0 ? "New Prompt" : "Edit Prompt"; color: sheet.theme.text; font.bold: true; font.pixelSize: sheet.theme.textSize + 1 }
            Text { visible: sheet.library.problem.length > 0; text: sheet.library.problem; color: sheet.theme.secondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            TextField { id: nameField; objectName: "library-prompt-name"; placeholderText: "Name"; font.weight: Font.DemiBold; Layout.fillWidth: true }
            TextArea { id: textField; objectName: "library-prompt-text"; Layout.fillWidth: true; Layout.preferredHeight: 180; wrapMode: TextEdit.Wrap }
            RowLayout {
                Item { Layout.fillWidth: true }
                PillButton { text: "Cancel"; enabled: !sheet.saving; onClicked: sheet.editing = false }
                PillButton {
                    text: sheet.saving ? "Saving…" : "Save"
                    enabled: sheet.library.canSave(nameField.text, textField.text, sheet.saving)
                    onClicked: {
                        sheet.saving = true
                        var saved = sheet.library.save(sheet.editingID, nameField.text, textField.text)
                        sheet.saving = false
                        if (saved)
                            sheet.editing = false
                    }
                }
            }
        }
    }
}
