// One file's diff: its path, kind and counts; the first lines, or all of them once asked for, in
// the unified form or side by side with the changed words marked; then what was left out. The
// lines are a list that builds only the lines in sight, so a very long diff opens at once; they
// are plain text, the changed words' washes drawn under them by one item.
pragma ComponentBehavior: Bound
import QtQuick
import Tolvan.Conversation.Diffs

Rectangle {
    id: file
    required property var theme
    required property var diff
    property alias sideBySide: lines.sideBySide
    /// Up to this many lines the area is as tall as its lines (a step's diff never has more);
    /// a longer diff scrolls inside an area of `tallRows` lines.
    property int visibleRows: 400
    property int tallRows: 36
    readonly property alias model: lines
    readonly property string mono: theme.monoFont || "monospace"
    signal keep()
    objectName: "file-diff"
    implicitHeight: column.implicitHeight
    radius: 8
    clip: true
    color: Qt.rgba(Qt.color(theme.text).r, Qt.color(theme.text).g, Qt.color(theme.text).b, 0.04)

    DiffLines {
        id: lines
        diff: file.diff
    }
    FontMetrics {
        id: metrics
        font: file.lineFont
    }
    readonly property real lineHeight: Math.ceil(metrics.height) + 1
    readonly property real sideWidth: 8 + 10 + 6 + lines.widest * metrics.averageCharacterWidth + 8
    // Worked out once for the whole file, not in every line: a long diff builds many lines in
    // one frame and each binding of a line costs that frame.
    readonly property font lineFont: Qt.font({ family: file.mono, pixelSize: file.theme.textSize - 1 })
    readonly property color successColour: file.theme.success
    readonly property color blockedColour: file.theme.blocked
    readonly property color faintColour: file.theme.faint
    readonly property color textColour: file.theme.text
    readonly property color addedWash: Qt.rgba(successColour.r, successColour.g, successColour.b, 0.13)
    readonly property color removedWash: Qt.rgba(blockedColour.r, blockedColour.g, blockedColour.b, 0.13)
    readonly property color emptyWash: Qt.rgba(0.5, 0.5, 0.5, 0.06)

    Column {
        id: column
        width: file.width

        Item {
            objectName: "file-diff-header"
            width: parent.width
            height: header.implicitHeight + 10
            Row {
                id: header
                x: 8
                y: 5
                width: parent.width - 16
                spacing: 6
                Text {
                    id: pathText
                    objectName: "file-diff-path"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, header.width - kindText.width - counts.width
                                    - toggle.width - 4 * header.spacing)
                    text: lines.path
                    elide: Text.ElideLeft
                    color: file.theme.secondary
                    font.family: file.mono
                    font.pixelSize: file.theme.textSize - 2
                }
                Text {
                    id: kindText
                    objectName: "file-diff-kind"
                    visible: text !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, header.width / 3)
                    text: lines.kindText
                    elide: Text.ElideLeft
                    color: lines.kindColour === "faint" ? file.theme.faint
                         : lines.kindColour === "blocked" ? file.theme.blocked : file.theme.secondary
                    font.family: file.mono
                    font.pixelSize: file.theme.textSize - 2
                }
                DiffCounts {
                    id: counts
                    anchors.verticalCenter: parent.verticalCenter
                    theme: file.theme
                    added: lines.addedText
                    removed: lines.removedText
                    label: lines.countsLabel
                }
                Item {
                    width: Math.max(0, header.width - pathText.width - (kindText.visible ? kindText.width + header.spacing : 0)
                                    - counts.width - toggle.width - 3 * header.spacing)
                    height: 1
                }
                Text {
                    id: toggle
                    objectName: "file-diff-sides"
                    visible: lines.hasChanges
                    anchors.verticalCenter: parent.verticalCenter
                    text: lines.sideBySide ? "Unified" : "Side by side"
                    color: file.theme.secondary
                    font.pixelSize: file.theme.textSize - 3
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            file.keep()
                            lines.sideBySide = !lines.sideBySide
                        }
                    }
                }
            }
        }

        ListView {
            id: area
            objectName: "file-diff-lines"
            visible: count > 0
            width: parent.width
            height: (count > file.visibleRows ? file.tallRows : count) * file.lineHeight
            model: lines
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.AutoFlickIfNeeded
            contentWidth: Math.max(width, lines.sideBySide ? 2 * file.sideWidth : file.sideWidth)
            interactive: contentWidth > width || count > file.visibleRows
            reuseItems: true
            // No lines are built ahead below the area: a long diff's first frame would build half
            // as many again; a line that scrolls in reuses one that scrolled out.
            cacheBuffer: 0
            // One column or two: the unified form never builds the second side.
            delegate: lines.sideBySide ? sideRow : unifiedRow
            // Under the lines (a list's lines stand above its other content).
            DiffWordWashes {
                objectName: "file-diff-words"
                width: area.contentWidth
                height: area.contentHeight
                model: lines
                font: file.lineFont
                lineHeight: file.lineHeight
                textX: 24
                textTop: 0.5
                textHeight: metrics.height
                viewTop: area.contentY
                viewHeight: area.height
                addedColour: Qt.rgba(file.successColour.r, file.successColour.g, file.successColour.b, 0.32)
                removedColour: Qt.rgba(file.blockedColour.r, file.blockedColour.g, file.blockedColour.b, 0.32)
            }
        }
        Component {
            id: unifiedRow
            DiffSide {
                required marker
                required text
                required kind
                required property string spoken
                width: area.contentWidth
                Accessible.role: Accessible.StaticText
                Accessible.name: spoken
            }
        }
        Component {
            id: sideRow
            Item {
                id: pair
                required property string marker
                required property string text
                required property string kind
                required property string spoken
                required property string rightMarker
                required property string rightText
                required property string rightKind
                width: area.contentWidth
                height: file.lineHeight
                Accessible.role: Accessible.StaticText
                Accessible.name: spoken
                DiffSide {
                    width: pair.width / 2
                    marker: pair.marker
                    text: pair.text
                    kind: pair.kind
                }
                DiffSide {
                    x: pair.width / 2
                    width: pair.width / 2
                    marker: pair.rightMarker
                    text: pair.rightText
                    kind: pair.rightKind
                }
            }
        }
        Item {
            visible: area.visible
            width: 1
            height: 4
        }

        Item {
            visible: lines.footerText !== ""
            width: parent.width
            height: footer.implicitHeight + 6
            Text {
                id: footer
                objectName: lines.footerButton ? "file-diff-show-more" : "file-diff-not-shown"
                x: 8
                text: lines.footerText
                color: lines.footerButton ? file.theme.secondary : file.theme.faint
                font.pixelSize: file.theme.textSize - 3
                MouseArea {
                    enabled: lines.footerButton
                    anchors.fill: parent
                    cursorShape: lines.footerButton ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: {
                        file.keep()
                        lines.whole = true
                    }
                }
            }
        }
    }

    component DiffSide: Rectangle {
        id: side
        property string marker
        property string text
        property string kind
        readonly property bool changed: kind === "added" || kind === "removed"
        height: file.lineHeight
        color: kind === "added" ? file.addedWash : kind === "removed" ? file.removedWash
             : kind === "empty" ? file.emptyWash : "transparent"
        Text {
            x: 8
            width: 10
            anchors.baseline: body.baseline
            horizontalAlignment: Text.AlignHCenter
            text: side.marker
            color: side.kind === "added" ? file.successColour
                 : side.kind === "removed" ? file.blockedColour : file.faintColour
            font: file.lineFont
        }
        Text {
            id: body
            x: 24
            y: 0.5
            text: side.kind === "gap" ? "\u22ef" : side.text
            textFormat: Text.PlainText
            color: side.kind === "gap" ? file.faintColour : file.textColour
            opacity: side.kind === "gap" ? 1 : side.changed ? 0.9 : 0.7
            font: file.lineFont
        }
    }
}
