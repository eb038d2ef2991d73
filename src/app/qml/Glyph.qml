// A system symbol by its name, drawn as a character of the text font.
import QtQuick

Text {
    property string name
    readonly property var glyphs: ({
        "checkmark.bubble": "✓",
        "exclamationmark.bubble.fill": "!",
        "questionmark.bubble.fill": "?",
        "list.bullet.clipboard.fill": "☰",
        "lock.shield.fill": "⚿",
        "exclamationmark.triangle.fill": "⚠",
        "bubble.left.and.exclamationmark.bubble.right.fill": "‼",
        "checkmark.circle.fill": "✔",
        "xmark.octagon.fill": "✖",
        "chevron.right": "›",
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
        "books.vertical": "≡"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : ""
}
