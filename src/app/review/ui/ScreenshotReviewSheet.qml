// The screenshot review editor: the captured page with its marks, the tools, the comment and the
// three decisions. The toolbar shows a button per tool while it fits the editor's width, and
// folds the tools and the drawing options into two menus when it does not. A drag on the picture draws one mark with the chosen tool, moves the mark under
// it with Select, or scrolls the zoomed picture with Pan; the text tool asks for its words where
// it was clicked.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Review

Popup {
    id: editor
    required property ScreenshotReviewModel screenshotReview
    objectName: "screenshot-review"
    property var theme: AppWindow.theme
    readonly property int ts: theme.textSize
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: parent ? parent.width - 32 : 800
    height: parent ? parent.height - 32 : 600
    visible: editor.screenshotReview.open
    onClosed: if (editor.screenshotReview.open) editor.screenshotReview.close()
    background: Rectangle { radius: 12; color: editor.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3) }

    readonly property color text: theme.text
    // The toolbar's and the decision row's ground: a faint veil of the text colour.
    readonly property color veil: Qt.rgba(text.r, text.g, text.b, 0.08)

    // A symbol in an icon button's frame.
    component IconButton: AbstractButton {
        id: iconButton
        property string symbol
        property color tint: editor.text
        implicitWidth: 36
        implicitHeight: 36
        focusPolicy: Qt.NoFocus
        opacity: enabled ? 1 : 0.35
        contentItem: Text {
            text: editor.screenshotReview.glyph(iconButton.symbol)
            color: iconButton.tint
            font.pixelSize: editor.ts + 4
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { radius: 10; color: iconButton.down || iconButton.hovered ? editor.veil : "transparent" }
    }
    // A menu item led by a symbol, which may take its own colour.
    component SymbolItem: MenuItem {
        id: symbolItem
        property string symbol
        property color tint: highlighted ? palette.highlightedText : editor.text
        contentItem: Row {
            spacing: 8
            Text { text: editor.screenshotReview.glyph(symbolItem.symbol); color: symbolItem.tint; font.pixelSize: editor.ts; width: editor.ts * 1.4; horizontalAlignment: Text.AlignHCenter }
            Text { text: symbolItem.text; color: symbolItem.highlighted ? symbolItem.palette.highlightedText : editor.text; font.pixelSize: editor.ts }
        }
    }
    component Divider: Rectangle { implicitWidth: 1; implicitHeight: 24; color: Qt.rgba(editor.text.r, editor.text.g, editor.text.b, 0.25) }
    // The colour choices, in the full form's colour menu and the compact form's options.
    component ColourItems: Instantiator {
        required property Menu menu
        model: editor.screenshotReview.colours
        delegate: Component { SymbolItem {
            required property var modelData
            objectName: "screenshot-review-colour-" + modelData.name
            text: modelData.name
            symbol: editor.screenshotReview.colour === modelData.value ? "checkmark.circle.fill" : "circle.fill"
            tint: modelData.value
            onTriggered: editor.screenshotReview.colour = modelData.value
        } }
        onObjectAdded: (index, item) => menu.insertItem(index, item)
        onObjectRemoved: (index, item) => menu.removeItem(item)
    }
    component WidthItems: Instantiator {
        required property Menu menu
        model: editor.screenshotReview.widths
        delegate: Component { SymbolItem {
            required property var modelData
            objectName: "screenshot-review-width-" + modelData.name
            text: modelData.name
            symbol: editor.screenshotReview.strokeWidth === modelData.value ? "checkmark.circle.fill" : "lineweight"
            onTriggered: editor.screenshotReview.strokeWidth = modelData.value
        } }
        onObjectAdded: (index, item) => menu.insertItem(index, item)
        onObjectRemoved: (index, item) => menu.removeItem(item)
    }
    component TextSizeItems: Instantiator {
        required property Menu menu
        model: editor.screenshotReview.textSizes
        delegate: Component { SymbolItem {
            required property var modelData
            objectName: "screenshot-review-text-size-" + modelData
            text: modelData + " pt"
            symbol: editor.screenshotReview.fontSize === modelData ? "checkmark.circle.fill" : "textformat.size"
            onTriggered: editor.screenshotReview.fontSize = modelData
        } }
        onObjectAdded: (index, item) => menu.insertItem(index, item)
        onObjectRemoved: (index, item) => menu.removeItem(item)
    }
    // Undo, redo and, while a mark is selected, delete: the same in both forms.
    component HistoryButtons: RowLayout {
        spacing: 4
        Divider {}
        IconButton { objectName: "screenshot-review-undo"; symbol: "arrow.uturn.backward"; Accessible.name: "Undo"; enabled: editor.screenshotReview.canUndo; onClicked: editor.screenshotReview.undo() }
        IconButton { objectName: "screenshot-review-redo"; symbol: "arrow.uturn.forward"; Accessible.name: "Redo"; enabled: editor.screenshotReview.canRedo; onClicked: editor.screenshotReview.redo() }
        IconButton {
            objectName: "screenshot-review-delete"
            visible: editor.screenshotReview.hasSelection
            symbol: "trash"
            tint: editor.theme.blocked
            Accessible.name: "Delete Mark"
            onClicked: editor.screenshotReview.deleteSelected()
        }
        Divider {}
    }
    // Each decision: its symbol and title in its colour, filling its cell.
    component DecisionButton: AbstractButton {
        id: decision
        property string symbol
        property color tint
        property string decision
        Layout.fillWidth: true
        Layout.fillHeight: true
        focusPolicy: Qt.NoFocus
        Accessible.name: text
        opacity: enabled ? 1 : 0.4
        onClicked: editor.screenshotReview.submit(decision.decision)
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: 8
                Text { text: editor.screenshotReview.glyph(decision.symbol); color: decision.tint; font.pixelSize: editor.ts + 2; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
                Text { text: decision.text; color: decision.tint; font.pixelSize: editor.ts; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        background: Rectangle { radius: 26; color: decision.down ? editor.veil : "transparent" }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "screenshot-review-cancel"
                text: "Cancel"
                flat: true
                focusPolicy: Qt.NoFocus
                palette.buttonText: editor.theme.accent
                onClicked: editor.screenshotReview.close()
            }
            Text { text: "Review " + editor.screenshotReview.address; color: editor.theme.secondary; font.pixelSize: editor.ts - 1; elide: Text.ElideMiddle; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter }
            Text { text: "Reply to"; color: editor.theme.secondary; font.pixelSize: editor.ts - 3 }
            ComboBox {
                objectName: "review-recipient"
                focusPolicy: Qt.NoFocus
                implicitWidth: Math.min(320, Math.max(160, implicitContentWidth + 40))
                model: editor.screenshotReview.recipients
                currentIndex: editor.screenshotReview.recipientIndex
                displayText: editor.screenshotReview.recipient
                onActivated: (index) => editor.screenshotReview.chooseRecipient(index)
            }
        }
        Rectangle {
            id: stage
            objectName: "review-canvas"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "black"
            radius: 12
            clip: true
            readonly property real fit: editor.screenshotReview.imageSize.width > 0
                ? Math.min(width / Math.max(1, editor.screenshotReview.imageSize.width), height / Math.max(1, editor.screenshotReview.imageSize.height)) : 1
            readonly property real drawScale: fit * editor.screenshotReview.zoom
            Flickable {
                id: flick
                anchors.fill: parent
                // Only the pan tool scrolls; every other tool draws.
                interactive: editor.screenshotReview.tool === "pan"
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: Math.max(width, canvas.width)
                contentHeight: Math.max(height, canvas.height)
                MarkedImageItem {
                    id: canvas
                    objectName: "screenshot-review-canvas"
                    model: editor.screenshotReview
                    x: (flick.contentWidth - width) / 2
                    y: (flick.contentHeight - height) / 2
                    width: editor.screenshotReview.imageSize.width * stage.drawScale
                    height: editor.screenshotReview.imageSize.height * stage.drawScale
                    MouseArea {
                        anchors.fill: parent
                        enabled: editor.screenshotReview.tool !== "pan"
                        onPressed: (mouse) => editor.screenshotReview.press(mouse.x / stage.drawScale, mouse.y / stage.drawScale)
                        onPositionChanged: (mouse) => editor.screenshotReview.drag(mouse.x / stage.drawScale, mouse.y / stage.drawScale)
                        onReleased: (mouse) => editor.screenshotReview.release(mouse.x / stage.drawScale, mouse.y / stage.drawScale)
                    }
                }
            }
        }
        // The toolbar: the full form while it fits the editor's width, else the compact one.
        TextMetrics { id: zoomLabel; font.pixelSize: editor.ts - 2; text: editor.screenshotReview.zoomText + " " + editor.screenshotReview.glyph("magnifyingglass") }
        Rectangle {
            id: toolbar
            objectName: "screenshot-review-toolbar"
            readonly property bool compact: editor.screenshotReview.compactToolbar(column.width, editor.screenshotReview.hasSelection, zoomLabel.advanceWidth + 12)
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            implicitWidth: bar.implicitWidth + 8
            implicitHeight: 44
            radius: height / 2
            color: editor.veil
            clip: true
            // One form at a time, each made by a repeater of one: a loader cannot make a component
            // bound to this file.
            Row {
                id: bar
                anchors.centerIn: parent
                Repeater { model: toolbar.compact ? 0 : 1; delegate: FullBar {} }
                Repeater { model: toolbar.compact ? 1 : 0; delegate: CompactBar {} }
            }
        }
        CheckBox {
            objectName: "screenshot-review-errors"
            visible: editor.screenshotReview.errorCount > 0
            Layout.fillWidth: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            background: Rectangle { radius: 14; color: Qt.rgba(editor.text.r, editor.text.g, editor.text.b, 0.07) }
            text: "Include " + editor.screenshotReview.errorCount + " page error" + (editor.screenshotReview.errorCount === 1 ? "" : "s")
            checked: editor.screenshotReview.includeErrors
            focusPolicy: Qt.NoFocus
            onToggled: editor.screenshotReview.includeErrors = checked
        }
        // The comment: it may hold line breaks, and grows from one line to four before it
        // scrolls. It shares its name with the Comment button, as the two are one decision.
        ScrollView {
            id: commentBox
            objectName: "review-comment-box"
            Layout.fillWidth: true
            readonly property real line: commentMetrics.height
            Layout.preferredHeight: Math.min(commentField.implicitHeight, 4 * line + commentField.topPadding + commentField.bottomPadding)
            background: Rectangle { radius: 14; color: Qt.rgba(editor.text.r, editor.text.g, editor.text.b, 0.07) }
            FontMetrics { id: commentMetrics; font: commentField.font }
            TextArea {
                id: commentField
                objectName: "review-comment"
                // Every side, the style's own wider sides included.
                padding: 12
                leftPadding: 12
                rightPadding: 12
                topPadding: 12
                bottomPadding: 12
                placeholderText: "Write a comment…"
                wrapMode: TextEdit.Wrap
                color: editor.text
                background: null
                text: editor.screenshotReview.comment
                onTextChanged: if (text !== editor.screenshotReview.comment) editor.screenshotReview.comment = text
            }
        }
        Text {
            objectName: "screenshot-review-status"
            visible: text.length > 0
            text: editor.screenshotReview.deliveryState
            color: editor.theme.secondary
            font.pixelSize: editor.ts - 2
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            padding: 10
            Rectangle {
                objectName: "screenshot-review-status-ground"
                anchors.fill: parent
                z: -1
                radius: 10
                color: Qt.rgba(editor.text.r, editor.text.g, editor.text.b, 0.06)
            }
        }
        Rectangle {
            objectName: "screenshot-review-decisions"
            Layout.fillWidth: true
            implicitHeight: 52
            radius: height / 2
            color: editor.veil
            enabled: !editor.screenshotReview.sending && editor.screenshotReview.hasRecipient
            RowLayout {
                anchors.fill: parent
                spacing: 0
                DecisionButton { objectName: "review-approve"; text: "Approve"; symbol: "checkmark"; tint: editor.theme.success; decision: "approve" }
                Divider { implicitHeight: 28 }
                DecisionButton { objectName: "review-reject"; text: "Reject"; symbol: "xmark"; tint: editor.theme.blocked; decision: "reject" }
                Divider { implicitHeight: 28 }
                DecisionButton { objectName: "review-comment"; text: "Comment"; symbol: "bubble.left"; tint: editor.text; decision: "comment"; enabled: editor.screenshotReview.canComment }
            }
        }
    }

    component FullBar: RowLayout {
        spacing: 4
        Repeater {
            model: editor.screenshotReview.tools
            Rectangle {
                id: toolButton
                required property var modelData
                readonly property bool current: editor.screenshotReview.tool === modelData.raw
                objectName: "tool-" + modelData.raw
                implicitWidth: 36
                implicitHeight: 36
                radius: 10
                color: current ? editor.theme.accent : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Text {
                    anchors.centerIn: parent
                    text: toolButton.modelData.glyph
                    color: toolButton.current ? "white" : editor.text
                    font.pixelSize: editor.ts + 4
                }
                TapHandler { onTapped: editor.screenshotReview.tool = toolButton.modelData.raw }
            }
        }
        HistoryButtons {}
        AbstractButton {
            id: zoomButton
            objectName: "screenshot-review-zoom"
            Accessible.name: "Zoom"
            focusPolicy: Qt.NoFocus
            implicitHeight: 36
            implicitWidth: zoomLabel.advanceWidth + 12
            contentItem: Text { text: zoomLabel.text; color: editor.text; font.pixelSize: editor.ts - 2; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            background: Rectangle { radius: 10; color: zoomButton.down ? editor.veil : "transparent" }
            onClicked: editor.screenshotReview.stepZoom()
        }
        AbstractButton {
            id: colourButton
            objectName: "screenshot-review-colour"
            Accessible.name: "Color"
            focusPolicy: Qt.NoFocus
            implicitWidth: 36
            implicitHeight: 36
            contentItem: Item {
                Rectangle { anchors.centerIn: parent; width: 22; height: 22; radius: 11; color: editor.screenshotReview.colour; border.width: 1.5; border.color: Qt.rgba(1, 1, 1, 0.7) }
            }
            onClicked: colourMenu.open()
            Menu { id: colourMenu; y: -implicitHeight }
            ColourItems { menu: colourMenu }
        }
        IconButton {
            objectName: "screenshot-review-style"
            symbol: "slider.horizontal.3"
            Accessible.name: "Style"
            onClicked: styleMenu.open()
            Menu {
                id: styleMenu
                y: -implicitHeight
                Menu { id: styleWidths; title: "Width" }
                Menu { id: styleSizes; title: "Text Size" }
            }
            WidthItems { menu: styleWidths }
            TextSizeItems { menu: styleSizes }
        }
    }

    component CompactBar: RowLayout {
        spacing: 4
        IconButton {
            id: toolChoice
            // The chosen tool's entry of the tools.
            readonly property var chosen: {
                const tools = editor.screenshotReview.tools
                for (let i = 0; i < tools.length; ++i) {
                    if (tools[i].raw === editor.screenshotReview.tool)
                        return tools[i]
                }
                return ({})
            }
            objectName: "tool-menu"
            symbol: toolChoice.chosen.symbol
            Accessible.name: "Tool: " + toolChoice.chosen.title
            onClicked: toolMenu.open()
            Menu { id: toolMenu; y: -implicitHeight }
            Instantiator {
                model: editor.screenshotReview.tools
                delegate: Component { SymbolItem {
                    required property var modelData
                    objectName: "tool-" + modelData.raw
                    text: modelData.title
                    symbol: editor.screenshotReview.tool === modelData.raw ? "checkmark.circle.fill" : modelData.symbol
                    onTriggered: editor.screenshotReview.tool = modelData.raw
                } }
                onObjectAdded: (index, item) => toolMenu.insertItem(index, item)
                onObjectRemoved: (index, item) => toolMenu.removeItem(item)
            }
        }
        HistoryButtons {}
        IconButton {
            objectName: "screenshot-review-options"
            symbol: "slider.horizontal.3"
            Accessible.name: "Annotation Options"
            onClicked: optionsMenu.open()
            Menu {
                id: optionsMenu
                y: -implicitHeight
                Menu { id: zoomSteps; objectName: "screenshot-review-options-zoom"; title: "Zoom" }
                Menu { id: optionColours; objectName: "screenshot-review-options-colour"; title: "Color" }
                Menu { id: optionWidths; objectName: "screenshot-review-options-width"; title: "Width" }
                Menu { id: optionSizes; objectName: "screenshot-review-options-text-size"; title: "Text Size" }
            }
            Instantiator {
                model: [1, 1.5, 2]
                delegate: Component { SymbolItem {
                    required property var modelData
                    objectName: "screenshot-review-zoom-" + modelData
                    text: modelData + "×"
                    symbol: editor.screenshotReview.zoom === modelData ? "checkmark.circle.fill" : "magnifyingglass"
                    onTriggered: editor.screenshotReview.setZoom(modelData)
                } }
                onObjectAdded: (index, item) => zoomSteps.insertItem(index, item)
                onObjectRemoved: (index, item) => zoomSteps.removeItem(item)
            }
            ColourItems { menu: optionColours }
            WidthItems { menu: optionWidths }
            TextSizeItems { menu: optionSizes }
        }
    }

    // The words of a text mark, asked where the text tool was clicked.
    Popup {
        id: textSheet
        objectName: "screenshot-review-text-sheet"
        modal: true
        anchors.centerIn: parent
        width: Math.min(360, editor.width - 40)
        visible: editor.screenshotReview.placingText
        onOpened: { textField.text = ""; textField.forceActiveFocus() }
        onClosed: if (editor.screenshotReview.placingText) editor.screenshotReview.cancelText()
        background: Rectangle { radius: 10; color: editor.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4) }
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Text { text: "Add text"; color: editor.theme.text; font.pixelSize: editor.ts + 1; font.bold: true }
            TextField {
                id: textField
                objectName: "screenshot-review-text-field"
                Layout.fillWidth: true
                placeholderText: "Text"
                onAccepted: editor.screenshotReview.addText(text)
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button { text: "Cancel"; onClicked: editor.screenshotReview.cancelText() }
                Button { objectName: "screenshot-review-text-add"; text: "Add"; highlighted: true; onClicked: editor.screenshotReview.addText(textField.text) }
            }
        }
    }
}
