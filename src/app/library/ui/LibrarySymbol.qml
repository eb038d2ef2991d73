// The library's symbols, drawn on a 16 by 16 grid so they read the same whatever fonts the desktop
// has: the prompt's quote, the excerpt's page, the row actions', the empty library's books and an
// attachment's clip.
import QtQuick

Canvas {
    id: symbol
    required property string name
    property color tint: "black"
    // One em of the text beside it.
    property real size: 13
    objectName: "library-symbol-" + name
    implicitWidth: size
    implicitHeight: size
    readonly property var paths: ({
        "text.quote": { fill: "M4.5 4 A2 2 0 1 1 4.49 4 Z M10.5 4 A2 2 0 1 1 10.49 4 Z", stroke: "M6.4 6.5 C6.4 9.5 5 11.2 2.8 12 M12.4 6.5 C12.4 9.5 11 11.2 8.8 12" },
        "doc.text": { stroke: "M3.5 1.5 L9.5 1.5 L12.5 4.5 L12.5 14.5 L3.5 14.5 Z M9.5 1.5 L9.5 4.5 L12.5 4.5 M5.7 7.5 L10.3 7.5 M5.7 10 L10.3 10 M5.7 12.3 L8.5 12.3" },
        "text.insert": { stroke: "M1.5 3 L14.5 3 M1.5 7 L7 7 M1.5 11 L7 11 M1.5 15 L7 15 M11.5 6 L11.5 14.5 M9.3 12.3 L11.5 14.5 L13.7 12.3" },
        "pencil": { stroke: "M2.5 13.5 L3.3 10.2 L11 2.5 L13.5 5 L5.8 12.7 Z M9.6 3.9 L12.1 6.4" },
        "arrow.up.forward.square": { stroke: "M2.5 2.5 L13.5 2.5 L13.5 13.5 L2.5 13.5 Z M5.8 10.2 L10.2 5.8 M6.6 5.8 L10.2 5.8 L10.2 9.4" },
        "doc.on.doc": { stroke: "M5.5 1.5 L13.5 1.5 L13.5 11.5 L5.5 11.5 Z M2.5 4.5 L2.5 14.5 L10.5 14.5" },
        "trash": { stroke: "M1.8 4 L14.2 4 M6 4 L6 1.8 L10 1.8 L10 4 M3.4 4 L4.4 14.5 L11.6 14.5 L12.6 4 M6.6 6.8 L6.6 12 M9.4 6.8 L9.4 12" },
        "plus": { stroke: "M8 2.5 L8 13.5 M2.5 8 L13.5 8" },
        "books.vertical": { stroke: "M1.5 2.5 L4.8 2.5 L4.8 14 L1.5 14 Z M6.3 2.5 L9.6 2.5 L9.6 14 L6.3 14 Z M10.8 3.3 L13.4 2.6 L15.2 13.2 L12.6 13.9 Z" },
        "paperclip": { stroke: "M10.6 5.2 L5.6 10.2 A1.3 1.3 0 0 0 7.5 12 L12.6 6.9 A2.7 2.7 0 0 0 8.8 3.1 L3.7 8.2 A4 4 0 0 0 9.4 13.9 L13.2 10.1" }
    })
    readonly property var shape: paths[name] !== undefined ? paths[name] : null
    onShapeChanged: requestPaint()
    onTintChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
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
    }
}
