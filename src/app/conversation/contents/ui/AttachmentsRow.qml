// The attachments of a message as chips at the trailing side. Pasted text folds open under its
// chip; a file is made local first (a spinner meanwhile), then an image previews under its chip
// and any other file opens outside the app; a failure says why under the chip with "Retry".
import QtQuick
import QtQuick.Controls
import Tolvan.ContentsItems
import Tolvan.Conversation.Artifacts

Column {
    id: attachments
    property var theme
    property var conversation
    property var content: ({})
    property int rowNumber: -1
    // The row's keeper: told before an expansion opens or shuts, it keeps which chip is open so
    // the row made again after a scroll away and back opens it again.
    property var keeper: null
    readonly property real unit: theme.textSize / 13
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
    function restore() {
        const kept = keeper ? keeper.recall("attachment") : undefined
        if (kept !== undefined && kept >= 0 && kept < rowState.chips.length && openedChip() !== kept)
            rowState.click(kept)
    }
    // Once the row's attachments are in place (a reused delegate takes another row's).
    Component.onCompleted: Qt.callLater(restore)
    onContentChanged: Qt.callLater(restore)

    AttachmentsRowModel {
        id: rowState
        attachments: attachments.content.attachments || []
        agentIsLocal: attachments.content.agentIsLocal || false
        fleet: typeof contentsFleet !== "undefined" ? contentsFleet : null
        machine: attachments.conversation ? attachments.conversation.machine || "" : ""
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
                    width: Math.min(implicitWidth, parent.width - 60)
                    theme: attachments.theme
                    tint: attachments.conversation.userBubble
                    hPad: 10 * attachments.unit
                    vPad: 5 * attachments.unit
                    Accessible.role: Accessible.Button
                    Accessible.name: entry.modelData.label
                    Row {
                        spacing: 6 * attachments.unit
                        Text { text: entry.modelData.glyph; color: attachments.theme.secondary; font.pixelSize: attachments.theme.textSize - 2 }
                        Text {
                            width: Math.min(implicitWidth, attachments.width - 140)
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
                    MouseArea {
                        id: chipArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: attachments.click(entry.index)
                    }
                    ToolTip.visible: chipArea.containsMouse
                    ToolTip.delay: 800
                    ToolTip.text: entry.modelData.tooltip
                }
            }
            Loader {
                x: 60
                width: parent.width - 60
                active: entry.modelData.expansion !== "none"
                sourceComponent: entry.modelData.expansion === "text" ? pasted
                               : entry.modelData.expansion === "preview" ? preview : failure
                readonly property var chipData: entry.modelData
                readonly property int chipIndex: entry.index
            }
        }
    }

    Component {
        id: pasted
        ContentSurface {
            objectName: "attachment-text"
            readonly property var chipData: parent ? parent.chipData : ({})
            theme: attachments.theme
            tint: attachments.conversation.userBubble
            TextEdit {
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: parent.parent.chipData.text
                color: attachments.theme.text
                font.pixelSize: attachments.theme.textSize - 1
            }
        }
    }
    Component {
        id: preview
        ContentSurface {
            id: card
            objectName: "attachment-preview"
            readonly property var chipData: parent ? parent.chipData : ({})
            readonly property int chipIndex: parent ? parent.chipIndex : -1
            theme: attachments.theme
            tint: attachments.conversation.userBubble
            hPad: 12 * attachments.unit
            vPad: 10 * attachments.unit
            Column {
                width: card.innerWidth
                spacing: 8 * attachments.unit
                Image {
                    id: picture
                    objectName: "attachment-image"
                    visible: card.chipData.image.length > 0 && status === Image.Ready
                    source: card.chipData.image
                    asynchronous: true
                    fillMode: Image.PreserveAspectFit
                    width: Math.min(card.innerWidth, implicitWidth * Math.min(1, 280 / Math.max(1, implicitHeight)))
                    height: visible ? Math.min(280, width * implicitHeight / Math.max(1, implicitWidth)) : 0
                    sourceSize.height: 1120
                }
                // A page in the secure view, from its local copy alone.
                Loader {
                    active: card.chipData.web && card.chipData.path.length > 0
                    visible: active
                    width: card.innerWidth
                    sourceComponent: SecureArtifactPreview {
                        theme: attachments.theme
                        path: card.chipData.path
                        machine: card.chipData.machine
                        artifactID: card.chipData.artifactID
                    }
                }
                Row {
                    visible: !picture.visible && !card.chipData.web
                    spacing: 8 * attachments.unit
                    Text { text: card.chipData.docGlyph; color: attachments.theme.text; font.pixelSize: attachments.theme.textSize - 1 }
                    Text {
                        width: Math.min(implicitWidth, card.innerWidth - 30)
                        text: card.chipData.label
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: attachments.theme.text
                        font.pixelSize: attachments.theme.textSize - 1
                    }
                }
                Item {
                    width: parent.width
                    height: retry.implicitHeight
                    Text {
                        visible: text.length > 0
                        text: card.chipData.digest
                        color: attachments.theme.secondary
                        font.pixelSize: attachments.theme.textSize - 3
                    }
                    Text {
                        id: retry
                        anchors.right: parent.right
                        text: "Retry"
                        color: attachments.theme.secondary
                        font.pixelSize: attachments.theme.textSize - 3
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: rowState.retryPreview(card.chipIndex) }
                    }
                }
            }
        }
    }
    Component {
        id: failure
        ContentSurface {
            id: errorCard
            objectName: "attachment-error"
            readonly property var chipData: parent ? parent.chipData : ({})
            readonly property int chipIndex: parent ? parent.chipIndex : -1
            theme: attachments.theme
            tint: attachments.conversation.userBubble
            Row {
                spacing: 8 * attachments.unit
                Text {
                    width: Math.min(implicitWidth, errorCard.innerWidth - retryError.implicitWidth - 8 * attachments.unit)
                    wrapMode: Text.Wrap
                    text: errorCard.chipData.error
                    color: attachments.theme.secondary
                    font.pixelSize: attachments.theme.textSize - 1
                }
                Text {
                    id: retryError
                    text: "Retry"
                    color: attachments.theme.accent
                    font.pixelSize: attachments.theme.textSize - 2
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: rowState.retryError(errorCard.chipIndex) }
                }
            }
        }
    }
}
