// A system symbol by its name: drawn from a path shipped here for the symbols the desktop's
// fonts lack, else a character of the text font. A drawn symbol takes one em, as a character.
import QtQuick

Text {
    id: glyph
    required property string name
    // Paths on a 16 by 16 grid: "fill" ones are filled, the others stroked.
    readonly property var paths: ({
        "lock.shield.fill": { fill: "M8 1 L14 3 L14 8 C14 11.5 11.2 14 8 15 C4.8 14 2 11.5 2 8 L2 3 Z", cut: "M8 5.2 A1.6 1.6 0 1 1 7.99 5.2 Z M7.2 7.6 L8.8 7.6 L9.2 11 L6.8 11 Z" },
        "arrow.triangle.branch": { stroke: "M5 15 L5 2 M5 10 C5 7 11 7.5 11 3.5 M8.8 4.6 L11 2.2 L13.2 4.6" },
        "plus.square.on.square": { stroke: "M5.5 1.5 L14.5 1.5 L14.5 10.5 L5.5 10.5 Z M1.5 5.5 L1.5 14.5 L10.5 14.5 M10 3.5 L10 8.5 M7.5 6 L12.5 6" },
        "questionmark.circle": { stroke: "M8 1.5 A6.5 6.5 0 1 1 7.99 1.5 Z M5.9 6.2 C5.9 4.4 10.1 4.4 10.1 6.3 C10.1 7.8 8 7.9 8 9.7", fill: "M8 11.1 A0.95 0.95 0 1 1 7.99 11.1 Z" },
        "xmark.circle": { stroke: "M8 1.5 A6.5 6.5 0 1 1 7.99 1.5 Z M5.6 5.6 L10.4 10.4 M10.4 5.6 L5.6 10.4" },
        "bolt.slash": { stroke: "M9.5 1.5 L4 9 L8 9 L6.5 14.5 L12 7 L8 7 Z M2 2 L14 14" },
        "clock": { stroke: "M8 1.5 A6.5 6.5 0 1 1 7.99 1.5 Z M8 4 L8 8 L10.8 9.6" },
        "circle.fill": { fill: "M8 2 A6 6 0 1 1 7.99 2 Z" },
        "doc": { stroke: "M3.5 1.5 L9.5 1.5 L12.5 4.5 L12.5 14.5 L3.5 14.5 Z M9.5 1.5 L9.5 4.5 L12.5 4.5" },
        "bell": { stroke: "M8 1.8 C5.4 1.8 4 3.8 4 6.2 L4 9.6 L2.6 11.6 L13.4 11.6 L12 9.6 L12 6.2 C12 3.8 10.6 1.8 8 1.8 Z M6.4 13.4 C6.7 14.4 7.3 14.8 8 14.8 C8.7 14.8 9.3 14.4 9.6 13.4" },
        "bell.fill": { fill: "M8 1.2 C5.1 1.2 3.5 3.5 3.5 6.2 L3.5 9.4 L1.9 12.1 L14.1 12.1 L12.5 9.4 L12.5 6.2 C12.5 3.5 10.9 1.2 8 1.2 Z M6.1 13 C6.4 14.4 7.1 15.1 8 15.1 C8.9 15.1 9.6 14.4 9.9 13 Z" },
        "paperclip": { stroke: "M10.6 4.6 L10.6 11 C10.6 13.2 9.4 14.6 7.5 14.6 C5.6 14.6 4.4 13.2 4.4 11 L4.4 3.9 C4.4 2.4 5.4 1.4 6.7 1.4 C8 1.4 9 2.4 9 3.9 L9 10.6 C9 11.5 8.4 12.1 7.6 12.1 C6.8 12.1 6.2 11.5 6.2 10.6 L6.2 5" },
        "books.vertical": { stroke: "M1.8 2.6 L5 2.6 L5 14 L1.8 14 Z M6.4 2.6 L9.6 2.6 L9.6 14 L6.4 14 Z M10.6 3.5 L13.3 2.8 L15.4 13.3 L12.7 14 Z M1.8 5 L5 5 M6.4 5 L9.6 5" },
        "rectangle.and.cursorarrow": { stroke: "M7 11.5 L1.5 11.5 L1.5 2.5 L14.5 2.5 L14.5 7.5", fill: "M8.5 7 L8.5 15.5 L10.6 13.6 L12.1 16.4 L13.5 15.7 L12 12.9 L14.9 12.7 Z" }
    })
    readonly property bool drawn: paths[name] !== undefined
    readonly property var glyphs: ({
        "checkmark.bubble": "✓",
        "exclamationmark.bubble.fill": "!",
        "questionmark.bubble.fill": "?",
        "list.bullet.clipboard.fill": "☰",
        "lock.shield.fill": "⚿",
        "exclamationmark.triangle.fill": "⚠",
        "bubble.left.and.exclamationmark.bubble.right.fill": "‼",
        "checkmark.circle.fill": "✔",
        "checkmark.circle": "✓",
        "exclamationmark.triangle": "⚠",
        "xmark.octagon.fill": "✖",
        "chevron.right": "›",
        "chevron.left": "‹",
        "paperclip": "+",
        "terminal": "▸",
        "machine": "▣",
        "space": "▤",
        "agent": "●",
        "conversation": "❝",
        "xmark.circle.fill": "✕",
        "checkmark": "✓",
        "square.and.pencil": "✎",
        "expand": "⤢",
        "collapse": "⤡",
        "books.vertical": "≡",
        "magnifyingglass": "⌕",
        "exclamationmark.bubble": "!",
        "gearshape": "⚙",
        "house": "⌂",
        "square.grid.3x3": "▦",
        "arrow.clockwise": "↻",
        "arrow.triangle.branch": "⑂",
        "plus.square.on.square": "⧉",
        "rectangle.and.cursorarrow": "⌖",
        "plus.bubble": "+",
        "plus.rectangle.on.folder": "+",
        "line.3.horizontal.decrease.circle": "☰",
        "arrow.up.arrow.down.circle": "⇅",
        "circle.slash": "⊘",
        "bell.badge": "◉",
        "bell.slash": "◌",
        "rectangle.split.3x1": "▥",
        "rectangle.split.1x2": "▤",
        "rectangle.split.2x2": "▦",
        "rectangle.leadinghalf.inset.filled": "◧",
        "square.grid.2x2": "▦",
        "square.and.arrow.down": "⤓",
        "doc.badge.plus": "⊕",
        "doc.on.doc": "❐",
        "rectangle.portrait.on.rectangle.portrait": "❐",
        "folder": "▭",
        "doc.text.magnifyingglass": "⌕",
        "puzzlepiece.extension": "✣",
        "sparkle": "✦",
        "chevron.left.forwardslash.chevron.right": "⟨⟩",
        "bolt.fill": "⚡",
        "atom": "⚛",
        "paintpalette": "◐",
        "sidebar.left": "◧",
        "bolt.horizontal": "↯",
        "app.badge": "◘",
        "speaker.wave.2": "♪",
        "person.2": "☺",
        "desktopcomputer": "▭",
        "server.rack": "☰",
        "keyboard": "⌨",
        "text.bubble": "❞",
        "wrench.and.screwdriver": "⚒",
        "network": "⌁",
        "xmark.square": "⊠",
        "square.stack.3d.up": "❏",
        "plus": "+",
        "eye": "◉",
        "pencil": "✎",
        "macwindow.badge.plus": "⊞",
        "arrow.left": "←",
        "arrow.right": "→",
        "arrow.up.right.square": "⬈",
        "rectangle.portrait.and.arrow.right": "⇥",
        "arrow.triangle.2.circlepath": "⇄",
        "rectangle.split.2x1": "◫",
        "arrow.down.right.and.arrow.up.left": "⤡",
        "arrow.up.left.and.arrow.down.right": "⤢",
        "pin": "⚲",
        "pin.slash": "⊘",
        "folder.badge.plus": "⊕",
        "arrow.uturn.backward.square": "↩",
        "arrow.uturn.backward": "↩"
    })
    // A drawn symbol keeps a character's place: an em space.
    text: drawn ? "\u2003" : (glyphs[name] !== undefined ? glyphs[name] : "")

    Canvas {
        visible: glyph.drawn
        anchors.centerIn: parent
        width: glyph.font.pixelSize > 0 ? glyph.font.pixelSize : 13
        height: width
        readonly property var shape: glyph.drawn ? glyph.paths[glyph.name] : null
        readonly property color tint: glyph.color
        onShapeChanged: requestPaint()
        onTintChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            if (!shape)
                return
            context.scale(width / 16, height / 16)
            context.fillStyle = tint
            context.strokeStyle = tint
            context.lineWidth = 1.4
            context.lineCap = "round"
            context.lineJoin = "round"
            if (shape.fill) {
                context.path = shape.fill
                context.fill()
            }
            if (shape.stroke) {
                context.path = shape.stroke
                context.stroke()
            }
            if (shape.cut) {
                context.globalCompositeOperation = "destination-out"
                context.path = shape.cut
                context.fill()
            }
        }
    }
}
