// The attachments of a message as chips at the trailing side. Pasted text folds open under its
// chip; a file is made local first (a spinner meanwhile), then a page or an image previews under
// its chip and any other file opens outside the app; a failure says why under the chip with
// "Retry".
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tolvan.Common
import Tolvan.Conversation.Artifacts
import Tolvan.ConversationContents

Column {
    id: attachments
    required property var theme
    required property var conversation
    required property var content
    property int rowNumber: -1
    // The row's keeper: told before an expansion opens or shuts, it keeps which chip is open so
    // the row made again after a scroll away and back opens it again.
    property var keeper: null
    readonly property real unit: theme.textSize / 13
    // The user's bubble colour for the chips and cards; the row outlives its conversation for a
    // moment when its cell is taken down.
    readonly property color bubbleTint: conversation ? conversation.userBubble : "transparent"
    spacing: 6 * unit

    function click(index) {
        rowState.click(index)
        if (keeper)
            keeper.remember("attachment", openedChip())
    }
    function openedChip() {
        const chips = rowState.chips
        for (let i = 0; i < chips.length; ++i)
            if (chips[i].turned)
                return i
        return -1
    }
    AttachmentsRowModel {
        id: rowState
        attachments: attachments.content.attachments || []
        agentIsLocal: attachments.content.agentIsLocal || false
        fleet: ContentsFleet
        machine: attachments.conversation ? attachments.conversation.machine || "" : ""
        // Given with the row, not a turn later: a row made again while the list places it (a
        // jump to the end) is measured opened, else it grows after it was placed, pushes the
        // rows after it out of sight, and the list's next jump makes it again folded.
        reopened: {
            const kept = attachments.keeper ? attachments.keeper.recall("attachment") : undefined
            return kept === undefined || kept === null ? -1 : kept
        }
        onFolding: if (attachments.keeper) attachments.keeper.keep()
    }

    Repeater {
        model: rowState.chips
        delegate: Column {
            id: entry
            required property var modelData
            required property int index
            width: attachments.width
            spacing: 6 * attachments.unit
            Item {
                width: parent.width
                height: chip.implicitHeight
                ContentSurface {
                    id: chip
                    objectName: "attachment-chip"
                    x: parent.width - width
                    width: Math.max(0, Math.min(implicitWidth, parent.width - 60))
                    theme: attachments.theme
                    tint: attachments.bubbleTint
                    hPad: 10 * attachments.unit
                    vPad: 5 * attachments.unit
                    Row {
                        spacing: 6 * attachments.unit
                        Text { text: entry.modelData.glyph; color: attachments.theme.secondary; font.pixelSize: attachments.theme.textSize - 2 }
                        Text {
                            width: Math.max(0, Math.min(implicitWidth, attachments.width - 140))
                            text: entry.modelData.label
                            elide: Text.ElideMiddle
                            color: attachments.theme.secondary
                            font.pixelSize: attachments.theme.textSize - 2
                        }
                        BusyIndicator {
                            visible: entry.modelData.accessory === "progress"
                            running: visible
                            width: attachments.theme.textSize
                            height: width
                        }
                        Text {
                            visible: entry.modelData.accessory === "chevron" || entry.modelData.accessory === "arrow"
                            text: entry.modelData.accessory === "arrow" ? entry.modelData.arrow : entry.modelData.chevron
                            rotation: entry.modelData.accessory === "chevron" && entry.modelData.turned ? 90 : 0
                            color: attachments.theme.secondary
                            font.pixelSize: attachments.theme.textSize - 4
                            anchors.verticalCenter: parent.children[0].verticalCenter
                        }
                    }
                    // Over the whole chip, outside the padded content it would otherwise
                    // size: the chip's width comes from that content, and an area filling it
                    // made the width wait on itself, stuck at what a view with no width yet gave.
                    // The chip is one button: the pointer, the keyboard and a screen reader open it.
                    PlainButton {
                        id: chipButton
                        objectName: "attachment-chip-button"
                        parent: chip
                        anchors.fill: parent
                        theme: attachments.theme
                        ringRadius: 8
                        onPress: attachments.click(entry.index)
                        Accessible.name: entry.modelData.label
                        ToolTip.visible: hovered
                        ToolTip.delay: 800
                        ToolTip.text: entry.modelData.tooltip
                    }
                }
            }
            // The chip's expansion of its kind, made by a repeater of one: a loader cannot make a
            // component bound to this file.
            readonly property string expansion: entry.modelData.expansion
            Repeater {
                model: entry.expansion === "text" ? 1 : 0
                PastedText { x: 60; width: entry.width - 60; chipData: entry.modelData }
            }
            Repeater {
                model: entry.expansion === "preview" ? 1 : 0
                Preview { x: 60; width: entry.width - 60; chipData: entry.modelData; chipIndex: entry.index }
            }
            Repeater {
                model: entry.expansion !== "none" && entry.expansion !== "text" && entry.expansion !== "preview" ? 1 : 0
                Failure { x: 60; width: entry.width - 60; chipData: entry.modelData; chipIndex: entry.index }
            }
        }
    }

    component PastedText: ContentSurface {
        id: pastedText
        required property var chipData
        objectName: "attachment-text"
        theme: attachments.theme
        tint: attachments.bubbleTint
        TextEdit {
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: pastedText.chipData.text
            color: attachments.theme.text
            font.pixelSize: attachments.theme.textSize - 1
        }
    }
    // A local file under its chip and a failure's reason are the artifact cards; their Retry is
    // the row's: the preview card's fetches the file anew, the error card's opens it again.
    component Preview: ArtifactPreviewCard {
        id: previewCard
        required property var chipData
        required property int chipIndex
        theme: attachments.theme
        tint: attachments.bubbleTint
        attachment: previewCard.chipData.attachment || ({})
        path: previewCard.chipData.path || ""
        imageSource: previewCard.chipData.image || ""
        onRetry: rowState.retryPreview(previewCard.chipIndex)
    }
    component Failure: ArtifactErrorCard {
        id: errorCard
        required property var chipData
        required property int chipIndex
        theme: attachments.theme
        tint: attachments.bubbleTint
        error: errorCard.chipData.error || ""
        onRetry: rowState.retryError(errorCard.chipIndex)
    }
}
