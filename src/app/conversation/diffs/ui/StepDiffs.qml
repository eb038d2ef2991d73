// A step's file diffs, one under another.
import QtQuick

Column {
    id: step
    property var theme
    property var diffs: []
    /// Called before a diff grows, so the row it sits in stays laid out.
    signal keep()
    objectName: "step-diffs"
    topPadding: 3
    bottomPadding: 3
    spacing: 6
    Repeater {
        model: step.diffs
        delegate: FileDiffView {
            required property var modelData
            width: step.width
            theme: step.theme
            diff: modelData
            onKeep: step.keep()
        }
    }
}
