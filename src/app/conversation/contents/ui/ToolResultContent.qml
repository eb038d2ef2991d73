// The outcome of one tool call under its step, part by part: text in a monospaced block that
// scrolls sideways rather than wrap, images decoded off the main thread (a placeholder with
// "Retry" when one cannot be shown), web links, files that open outside the app, and parts the
// app cannot show by their label.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tolvan.ConversationContents

Column {
    id: result
    required property var theme
    required property var conversation
    required property var pieces
    readonly property real unit: theme.textSize / 13
    spacing: theme.textSize * 8 / 13

    Repeater {
        model: result.pieces
        delegate: Column {
            id: piece
            required property var modelData
            required property int index
            // The kinds of part shown; any other shows by its label.
            readonly property string kind: ["text", "image", "link", "inertLink", "file"].indexOf(modelData.kind) >= 0
                                           ? modelData.kind : "unsupported"
            objectName: modelData.identifier
            width: result.width
            // The part's own kind, made by a repeater of one: a loader cannot make a component
            // bound to this file.
            Repeater { model: piece.kind === "text" ? 1 : 0; TextBlock { body: piece.modelData.text } }
            Repeater { model: piece.kind === "image" ? 1 : 0; ImagePart { width: piece.width; part: piece.modelData } }
            Repeater { model: piece.kind === "link" ? 1 : 0; LinkPart { width: piece.width; part: piece.modelData } }
            Repeater { model: piece.kind === "inertLink" ? 1 : 0; InertPart { width: piece.width; part: piece.modelData } }
            Repeater { model: piece.kind === "file" ? 1 : 0; FilePart { width: piece.width; part: piece.modelData } }
            Repeater { model: piece.kind === "unsupported" ? 1 : 0; UnsupportedPart { width: piece.width; part: piece.modelData } }
        }
    }

    component ImagePart: Column {
        id: image
        required property var part
        ToolResultPartModel {
            id: load
            kind: "image"
            label: image.part.partLabel || ""
            hasLabel: image.part.hasPartLabel || false
            attachment: image.part.attachment || ({})
            data: image.part.data
            agentIsLocal: image.part.agentIsLocal || false
            fleet: ContentsFleet
            machine: result.conversation ? result.conversation.machine || "" : ""
        }
        Image {
            id: picture
            objectName: "tool-result-image"
            visible: load.hasImage
            source: load.image
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 1120
            width: Math.min(result.width, implicitWidth * Math.min(1, 280 / Math.max(1, implicitHeight)))
            height: visible ? Math.min(280, width * implicitHeight / Math.max(1, implicitWidth)) : 0
            Accessible.name: image.part.label
            onStatusChanged: {
                if (status === Image.Ready)
                    load.decoded(true)
                else if (status === Image.Error)
                    load.decoded(false)
            }
        }
        Placeholder { visible: !load.hasImage; part: load }
    }
    component LinkPart: Column {
        id: link
        required property var part
        spacing: 2
        Text {
            objectName: "tool-result-link"
            text: link.part.label
            color: result.theme.accent
            font.pixelSize: result.theme.textSize - 1
            font.underline: linkArea.containsMouse
            MouseArea {
                id: linkArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: result.conversation.openLink(link.part.url)
            }
        }
        TextBlock { visible: link.part.text.length > 0; body: link.part.text }
    }
    component InertPart: Text {
        id: inert
        required property var part
        objectName: "tool-result-inert-link"
        text: inert.part.glyph + " " + inert.part.label
        color: result.theme.secondary
        font.pixelSize: result.theme.textSize - 1
    }
    component FilePart: Column {
        id: filed
        required property var part
        ToolResultPartModel {
            id: file
            kind: "file"
            label: filed.part.partLabel || ""
            hasLabel: filed.part.hasPartLabel || false
            attachment: filed.part.attachment || ({})
            agentIsLocal: filed.part.agentIsLocal || false
            fleet: ContentsFleet
            machine: result.conversation ? result.conversation.machine || "" : ""
        }
        Text {
            objectName: "tool-result-file"
            visible: file.hasFile
            text: filed.part.glyph + " " + filed.part.label
            color: result.theme.accent
            font.pixelSize: result.theme.textSize - 1
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: file.openFile() }
        }
        Placeholder { visible: !file.hasFile; part: file }
    }
    component UnsupportedPart: Text {
        id: unsupported
        required property var part
        text: unsupported.part.label
        color: result.theme.secondary
        font.pixelSize: result.theme.textSize - 1
    }

    component TextBlock: Item {
        id: textBlock
        property string body
        readonly property bool scrolls: block.implicitWidth > width
        width: result.width
        height: block.implicitHeight + 8 + (scrolls ? bar.height : 0)
        Flickable {
            id: sideways
            width: parent.width
            height: block.implicitHeight + 8
            contentWidth: block.implicitWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: bar
            TextEdit {
                id: block
                objectName: "tool-result-text"
                y: 4
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.NoWrap
                textFormat: TextEdit.PlainText
                text: textBlock.body
                font.family: result.theme.monoFont || "monospace"
                font.pixelSize: result.theme.textSize - 1
                color: result.theme.text
                opacity: 0.85
            }
        }
        ScrollBar {
            id: bar
            parent: textBlock
            y: sideways.height
            width: textBlock.width
            orientation: Qt.Horizontal
            policy: textBlock.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
    }

    component Placeholder: Row {
        id: placeholder
        property var part
        spacing: 8 * result.unit
        BusyIndicator {
            visible: placeholder.part.error.length === 0
            running: visible
            width: result.theme.textSize + 4
            height: width
            Accessible.name: placeholder.part.loadingLabel
        }
        Text {
            objectName: "tool-result-placeholder"
            visible: placeholder.part.error.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: placeholder.part.error
            color: result.theme.secondary
            font.pixelSize: result.theme.textSize - 2
        }
        Text {
            objectName: "tool-result-retry"
            visible: placeholder.part.error.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: "Retry"
            color: result.theme.accent
            font.pixelSize: result.theme.textSize - 2
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: placeholder.part.retry() }
        }
    }
}
