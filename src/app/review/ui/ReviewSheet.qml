// The repository review of one agent's pane: the changed files beside the shown file's diff, one
// row per line, laid out only where the list is on screen. Ctrl+Shift+R opens it for the selected
// agent. Keys: Up/Down walk the files (with Ctrl) or the lines, Shift extends the selection, N and
// Shift+N select the next or previous hunk, Space selects the line, C comments on the selection,
// Escape clears the selection and then closes.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Review

Popup {
    id: sheet
    required property ReviewViewModel review
    objectName: "repository-review"
    property var theme: AppWindow.theme
    readonly property int ts: theme.textSize
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: parent ? parent.width - 32 : 800
    height: parent ? parent.height - 32 : 600
    visible: sheet.review.open
    onOpened: keys.forceActiveFocus()
    Overlay.modal: SheetBackdrop { objectName: "repository-review-backdrop" }
    background: Rectangle { radius: 12; color: sheet.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

    Shortcut {
        sequence: "Ctrl+Shift+R"
        context: Qt.ApplicationShortcut
        onActivated: sheet.review.openSelected()
    }

    function keepCursorInView() {
        if (sheet.review.cursorRow >= 0)
            diff.positionViewAtIndex(sheet.review.cursorRow, ListView.Contain)
    }
    Connections {
        target: sheet.review
        function onChanged() { Qt.callLater(sheet.keepCursorInView) }
    }

    Item {
        id: keys
        objectName: "repository-review-keys"
        anchors.fill: parent
        focus: true
        // The window's menus take Ctrl+Up/Down and Escape for themselves; while the review has
        // the keyboard they are the review's.
        Keys.onShortcutOverride: (event) => {
            if (!sheet.review.draftOpen && [Qt.Key_Up, Qt.Key_Down, Qt.Key_Escape, Qt.Key_N, Qt.Key_C, Qt.Key_R, Qt.Key_Space].indexOf(event.key) >= 0)
                event.accepted = true
        }
        Keys.onPressed: (event) => {
            const shift = (event.modifiers & Qt.ShiftModifier) !== 0
            const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
            if (sheet.review.draftOpen)
                return
            if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && ctrl)
                sheet.review.stepFile(event.key === Qt.Key_Down ? 1 : -1)
            else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                sheet.review.moveCursor(event.key === Qt.Key_Down ? 1 : -1, shift)
            else if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp)
                sheet.review.moveCursor((event.key === Qt.Key_PageDown ? 1 : -1) * Math.max(1, Math.floor(diff.height / 22)), shift)
            else if (event.key === Qt.Key_N)
                sheet.review.selectHunk(!shift)
            else if (event.key === Qt.Key_Space)
                sheet.review.pressLine(Math.max(sheet.review.cursorRow, 0))
            else if (event.key === Qt.Key_C)
                sheet.review.commentSelection()
            else if (event.key === Qt.Key_R)
                sheet.review.refresh()
            else if (event.key === Qt.Key_Escape)
                sheet.review.selectionText.length > 0 ? sheet.review.clearSelection() : sheet.review.close()
            else
                return
            event.accepted = true
        }

        RowLayout {
            anchors.fill: parent
            spacing: 12

            // The sidebar: scope, pull request, status and the files.
            ColumnLayout {
                Layout.preferredWidth: Math.max(220, Math.min(360, sheet.width * 0.3))
                Layout.maximumWidth: Layout.preferredWidth
                Layout.fillHeight: true
                spacing: sheet.ts * 10 / 13
                RowLayout {
                    Layout.fillWidth: true
                    Text { text: "Changes"; color: sheet.theme.text; font.pixelSize: sheet.ts + 2; font.bold: true; Layout.fillWidth: true }
                    Button { objectName: "repository-review-close"; text: "Done"; focusPolicy: Qt.NoFocus; onClicked: sheet.review.close() }
                }
                Text { text: sheet.review.title; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2; elide: Text.ElideRight; Layout.fillWidth: true }
                // The scope pair: the chosen half is filled with the selection colour, the other
                // lies on a faint veil, so the choice reads at a glance in every theme.
                RowLayout {
                    spacing: 0
                    Repeater {
                        model: [{ name: "uncommitted", title: "Uncommitted", branch: false },
                                { name: "branch", title: "Branch", branch: true }]
                        AbstractButton {
                            id: scope
                            required property var modelData
                            readonly property bool chosen: sheet.review.branchScope === modelData.branch
                            objectName: "repository-review-scope-" + modelData.name
                            text: modelData.title
                            checkable: true
                            checked: chosen
                            focusPolicy: Qt.NoFocus
                            implicitWidth: contentItem.implicitWidth + 28
                            implicitHeight: sheet.ts + 16
                            Accessible.role: Accessible.RadioButton
                            Accessible.checked: chosen
                            contentItem: Text {
                                text: scope.text
                                color: scope.chosen ? sheet.theme.controls.highlightedText : sheet.theme.text
                                font.pixelSize: sheet.ts - 1
                                font.weight: scope.chosen ? Font.DemiBold : Font.Normal
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                objectName: "repository-review-scope-" + scope.modelData.name + "-face"
                                radius: 6
                                color: scope.chosen ? sheet.theme.controls.highlight
                                                    : Qt.alpha(sheet.theme.text, 0.06)
                                border.width: 1
                                border.color: scope.chosen ? sheet.theme.controls.highlight
                                                           : Qt.alpha(sheet.theme.text, 0.22)
                            }
                            onClicked: sheet.review.branchScope = modelData.branch
                        }
                    }
                }
                RowLayout {
                    visible: sheet.review.baseChoices.length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Text { text: "Base"; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2 }
                    ComboBox {
                        objectName: "repository-review-base"
                        Layout.fillWidth: true
                        focusPolicy: Qt.NoFocus
                        font.pixelSize: sheet.ts - 2
                        model: sheet.review.baseChoices
                        currentIndex: sheet.review.baseChoices.indexOf(sheet.review.base)
                        onActivated: (index) => { sheet.review.base = sheet.review.baseChoices[index]; keys.forceActiveFocus() }
                    }
                }
                // What the owning machine knows of the branch's pull request and its checks.
                Rectangle {
                    id: prBox
                    objectName: "repository-review-pr"
                    readonly property var pr: sheet.review.pullRequest
                    visible: pr.headline !== undefined
                    Layout.fillWidth: true
                    implicitHeight: prColumn.implicitHeight + 16
                    radius: 8
                    color: "transparent"
                    Rectangle { objectName: "repository-review-pr-fill"; anchors.fill: parent; radius: 8; color: sheet.theme.text; opacity: 0.04 }
                    ColumnLayout {
                        id: prColumn
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Text { text: prBox.pr.headline || ""; color: sheet.theme.text; font.pixelSize: sheet.ts - 1; font.weight: Font.DemiBold; elide: Text.ElideRight; Layout.fillWidth: true }
                                Text { text: prBox.pr.summaryLine || ""; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 3; wrapMode: Text.Wrap; Layout.fillWidth: true }
                            }
                            Text {
                                objectName: "repository-review-pr-link"
                                visible: (prBox.pr.numberText || "").length > 0
                                readonly property bool linked: (prBox.pr.url || "").length > 0
                                text: linked ? "<a href=\"" + prBox.pr.url + "\">" + prBox.pr.numberText + "</a>" : (prBox.pr.numberText || "")
                                textFormat: linked ? Text.StyledText : Text.PlainText
                                linkColor: sheet.theme.accent
                                color: sheet.theme.secondary
                                font.pixelSize: sheet.ts - 3
                                font.weight: linked ? Font.DemiBold : Font.Normal
                                onLinkActivated: (link) => Qt.openUrlExternally(link)
                            }
                        }
                        Text { text: prBox.pr.observed || ""; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 3 }
                        Text {
                            objectName: "repository-review-pr-problem"
                            visible: text.length > 0
                            text: prBox.pr.problem || ""
                            textFormat: Text.PlainText
                            color: sheet.theme.secondary
                            font.pixelSize: sheet.ts - 3
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        ColumnLayout {
                            objectName: "repository-review-checks"
                            visible: (prBox.pr.checks || []).length > 0
                            Layout.fillWidth: true
                            spacing: 3
                            Accessible.role: Accessible.List
                            Repeater {
                                model: prBox.pr.checks || []
                                ColumnLayout {
                                    id: check
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 1
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 6
                                        Text { text: check.modelData.name; color: sheet.theme.text; font.pixelSize: sheet.ts - 3; elide: Text.ElideMiddle; Layout.fillWidth: true }
                                        Text { text: check.modelData.outcome; color: check.modelData.succeeded ? sheet.theme.success : sheet.theme.secondary; font.pixelSize: sheet.ts - 3 }
                                    }
                                    Text {
                                        visible: check.modelData.url.length > 0
                                        text: "<a href=\"" + check.modelData.url + "\">" + check.modelData.url + "</a>"
                                        textFormat: Text.StyledText
                                        linkColor: sheet.theme.secondary
                                        font.pixelSize: sheet.ts - 4
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                        onLinkActivated: (link) => Qt.openUrlExternally(link)
                                    }
                                }
                            }
                        }
                    }
                }
                // Newer changes, offered without replacing the review in progress.
                Rectangle {
                    objectName: "repository-review-newer"
                    visible: sheet.review.hasNewer
                    Layout.fillWidth: true
                    implicitHeight: banner.implicitHeight + 16
                    radius: 8
                    color: "transparent"
                    Rectangle { anchors.fill: parent; radius: 8; color: sheet.theme.blocked; opacity: 0.12 }
                    ColumnLayout {
                        id: banner
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        Text { text: sheet.review.bannerTitle; color: sheet.theme.text; font.pixelSize: sheet.ts - 2; font.weight: Font.DemiBold }
                        Text { text: sheet.review.bannerText; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 3; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            Button { text: "Keep reviewing"; focusPolicy: Qt.NoFocus; onClicked: sheet.review.keepReviewing() }
                            Button { text: "Refresh to new changes"; highlighted: true; focusPolicy: Qt.NoFocus; onClicked: sheet.review.adoptNewer() }
                        }
                    }
                }
                RowLayout {
                    visible: sheet.review.loading
                    spacing: 8
                    BusyIndicator { running: sheet.review.loading; implicitWidth: 18; implicitHeight: 18 }
                    Text { text: "Loading changes..."; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2 }
                }
                Rectangle {
                    visible: sheet.review.status.length > 0 && sheet.review.emptyTitle !== "No changes loaded"
                    Layout.fillWidth: true
                    implicitHeight: statusText.implicitHeight + 16
                    radius: 8
                    color: Qt.rgba(sheet.theme.text.r, sheet.theme.text.g, sheet.theme.text.b, 0.05)
                    Text { id: statusText; objectName: "repository-review-status"; anchors.fill: parent; anchors.margins: 8; text: sheet.review.status; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2; wrapMode: Text.Wrap }
                }
                ColumnLayout {
                    visible: sheet.review.emptyTitle.length > 0
                    Layout.fillWidth: true
                    Glyph {
                        objectName: "repository-review-empty-symbol"
                        name: sheet.review.emptyTitle === "No changes loaded" ? "square.stack.3d.up" : "checkmark.circle"
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.ts + 12
                    }
                    Text { text: sheet.review.emptyTitle; color: sheet.theme.text; font.pixelSize: sheet.ts + 1; font.bold: true }
                    Text { text: sheet.review.emptyText; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2; wrapMode: Text.Wrap; Layout.fillWidth: true }
                }
                ListView {
                    id: fileList
                    objectName: "repository-review-files"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: sheet.review.files
                    currentIndex: sheet.review.fileRow
                    onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: fileRow
                        required property int index
                        required property string fileID
                        required property string path
                        required property string detail
                        required property string counts
                        required property bool selected
                        objectName: "repository-review-file-" + fileID
                        width: fileList.width
                        height: fileColumn.implicitHeight + 12
                        radius: 6
                        color: "transparent"
                        Rectangle { anchors.fill: parent; radius: 6; visible: fileRow.selected; color: sheet.theme.accent; opacity: sheet.theme.isLight ? 0.62 : 0.38 }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            spacing: 8
                            ColumnLayout {
                                id: fileColumn
                                spacing: 2
                                Layout.fillWidth: true
                                Text { text: fileRow.path; color: fileRow.selected ? "white" : sheet.theme.text; font.pixelSize: sheet.ts; elide: Text.ElideMiddle; Layout.fillWidth: true }
                                Text { text: fileRow.detail; color: fileRow.selected ? Qt.rgba(1, 1, 1, 0.85) : sheet.theme.secondary; font.pixelSize: sheet.ts - 3 }
                            }
                            Text { text: fileRow.counts; color: fileRow.selected ? Qt.rgba(1, 1, 1, 0.85) : sheet.theme.secondary; font.family: sheet.theme.monoFont || "monospace"; font.pixelSize: sheet.ts - 3 }
                        }
                        TapHandler { onTapped: { sheet.review.selectFile(fileRow.index); keys.forceActiveFocus() } }
                    }
                }
            }

            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

            // The shown file.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    visible: sheet.review.fileState !== "none"
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Text { objectName: "repository-review-file-path"; text: sheet.review.filePath; color: sheet.theme.text; font.pixelSize: sheet.ts + 1; font.weight: Font.DemiBold; elide: Text.ElideMiddle; Layout.fillWidth: true }
                        Text { text: sheet.review.fileSubtitle; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2 }
                    }
                    Button { objectName: "repository-review-refresh"; text: "Refresh"; focusPolicy: Qt.NoFocus; onClicked: sheet.review.refresh() }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; Layout.topMargin: 8; color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }
                // Placeholders: nothing picked, a binary file, a failed page, a page on its way.
                ColumnLayout {
                    visible: sheet.review.fileState !== "lines"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Item { Layout.fillHeight: true }
                    // A file on its way: the small progress indicator beside the words.
                    RowLayout {
                        objectName: "repository-review-file-loading"
                        visible: sheet.review.fileState === "loading"
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        BusyIndicator { running: parent.visible; implicitWidth: 18; implicitHeight: 18 }
                        Text { text: "Loading file..."; color: sheet.theme.text; font.pixelSize: sheet.ts }
                    }
                    Glyph {
                        objectName: "repository-review-placeholder-symbol"
                        visible: sheet.review.fileState !== "loading"
                        Layout.alignment: Qt.AlignHCenter
                        name: sheet.review.fileState === "binary" ? "doc"
                            : sheet.review.fileState === "error" ? "exclamationmark.triangle"
                            : sheet.review.emptyTitle.length > 0 && sheet.review.emptyTitle !== "No changes loaded" ? "checkmark.circle"
                            : "doc.text.magnifyingglass"
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.ts + 18
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        objectName: "repository-review-placeholder"
                        visible: sheet.review.fileState !== "loading"
                        text: sheet.review.fileState === "binary" ? "Binary file"
                            : sheet.review.fileState === "error" ? "Could not load file"
                            : sheet.review.emptyTitle.length > 0 && sheet.review.emptyTitle !== "No changes loaded" ? sheet.review.emptyTitle : "Pick a file"
                        color: sheet.theme.text
                        font.pixelSize: sheet.ts + 1
                        font.bold: true
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: 420
                        visible: text.length > 0
                        text: sheet.review.fileState === "binary" ? "Metadata is available, but this file has no text diff to comment on."
                            : sheet.review.fileState === "error" ? sheet.review.fileError
                            : sheet.review.emptyTitle.length > 0 && sheet.review.emptyTitle !== "No changes loaded" ? "Refresh when this pane has new repository changes." : ""
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.ts - 1
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Button { Layout.alignment: Qt.AlignHCenter; visible: sheet.review.fileState === "error"; text: "Retry"; onClicked: sheet.review.retry() }
                    Item { Layout.fillHeight: true }
                }
                // The diff, the selection's bar floating over its foot: laid out above the lines it
                // pushed them down as it came, so the next press landed on the line below the one
                // the user aimed at.
                Item {
                    visible: sheet.review.fileState === "lines"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // The diff: rows are made only for the lines in view and a margin around them.
                    ListView {
                        id: diff
                        objectName: "repository-review-lines"
                        anchors.fill: parent
                        // The last lines scroll clear of the bar.
                        bottomMargin: selectionBar.visible ? selectionBar.height + 16 : 0
                        clip: true
                        model: sheet.review.lines
                        reuseItems: true
                        cacheBuffer: 88
                        boundsBehavior: Flickable.StopAtBounds
                        flickableDirection: Flickable.HorizontalAndVerticalFlick
                        contentWidth: Math.max(width, 2000)
                        ScrollBar.vertical: ScrollBar {}
                        ScrollBar.horizontal: ScrollBar {}
                        // Made from its own file: a bound footer is one Qt 6.4 cannot make.
                        footer: Qt.createComponent("LoadMoreFooter.qml")
                        Binding {
                            target: diff.footerItem
                            property: "review"
                            value: sheet.review
                            when: diff.footerItem !== null
                        }
                        delegate: Rectangle {
                            id: row
                            required property int index
                            required property var lineID
                            required property string oldNumber
                            required property string newNumber
                            required property string marker
                            required property string kind
                            required property string lineText
                            required property bool selected
                            required property string description
                            objectName: "repository-review-line-" + lineID
                            // The badge stands at the row's end, at least 16 past the text.
                            width: Math.max(diff.width, lineRow.implicitWidth + 16 + 58 + 12)
                            height: 24
                            color: "transparent"
                            Rectangle {
                                anchors.fill: parent
                                visible: row.selected || row.kind !== "context"
                                objectName: "repository-review-line-ground-" + row.lineID
                                color: row.selected ? sheet.theme.text : row.kind === "added" ? sheet.theme.success : sheet.theme.blocked
                                opacity: row.selected ? 0.12 : 0.1
                            }
                            border.width: index === sheet.review.cursorRow ? 1 : 0
                            border.color: sheet.theme.accent
                            Accessible.name: description
                            Accessible.description: "Selects this diff line for feedback"
                            Row {
                                id: lineRow
                                anchors.verticalCenter: parent.verticalCenter
                                x: 6
                                spacing: 8
                                Text { objectName: "repository-review-old-number-" + row.lineID; text: row.oldNumber; width: 36; horizontalAlignment: Text.AlignRight; color: sheet.theme.faint; font.pixelSize: sheet.ts - 2 }
                                Text { objectName: "repository-review-new-number-" + row.lineID; text: row.newNumber; width: 36; horizontalAlignment: Text.AlignRight; color: sheet.theme.faint; font.pixelSize: sheet.ts - 2 }
                                Text { text: row.marker; width: 12; horizontalAlignment: Text.AlignHCenter; color: row.kind === "added" ? sheet.theme.success : row.kind === "removed" ? sheet.theme.blocked : sheet.theme.faint; font.pixelSize: sheet.ts - 1 }
                                Text { text: row.lineText.length > 0 ? row.lineText : " "; textFormat: Text.PlainText; color: sheet.theme.text; font.family: sheet.theme.monoFont || "monospace"; font.pixelSize: sheet.ts - 1 }
                            }
                            // A light badge rather than a control: a screen holds dozens of rows.
                            Rectangle {
                                objectName: "repository-review-select-line-" + row.lineID
                                anchors.right: parent.right
                                anchors.rightMargin: 6
                                anchors.verticalCenter: parent.verticalCenter
                                width: 58
                                height: 20
                                radius: 10
                                color: Qt.rgba(0.5, 0.5, 0.5, 0.22)
                                Text { anchors.centerIn: parent; text: "Select"; color: sheet.theme.isLight ? "black" : "white"; font.pixelSize: sheet.ts - 3 }
                            }
                            // A press on the row or its "Select" badge: the first in a file selects
                            // the line, each further one moves the selection's end to it.
                            TapHandler { onTapped: { sheet.review.pressLine(row.index); keys.forceActiveFocus() } }
                        }
                    }
                    Rectangle {
                        id: selectionBar
                        objectName: "repository-review-selection-bar"
                        visible: sheet.review.selectionText.length > 0
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 8
                        height: selectionRow.implicitHeight + 12
                        radius: 8
                        color: sheet.theme.background
                        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
                        RowLayout {
                            id: selectionRow
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 10
                            Text { text: sheet.review.selectionText; color: sheet.theme.secondary; font.pixelSize: sheet.ts - 2 }
                            Button { objectName: "repository-review-comment-selection"; text: "Comment selection"; focusPolicy: Qt.NoFocus; onClicked: sheet.review.commentSelection() }
                            Button { text: "Clear"; flat: true; focusPolicy: Qt.NoFocus; onClicked: sheet.review.clearSelection() }
                            Item { Layout.fillWidth: true }
                        }
                    }
                }
            }
        }
    }

    // The keys go back to the diff once the feedback composer closes over the screen.
    function takeKeys() { keys.forceActiveFocus() }
}
