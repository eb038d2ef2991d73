// A step's file diffs, one under another.
pragma ComponentBehavior: Bound
import QtQuick

Column {
    id: step
    required property var theme
    required property var diffs
    /// The keeper of the row the diffs sit in (none outside a conversation), and the name its
    /// files' shown lines and sides are kept under, so a row made again shows them as they were.
    property var keeper: null
    property string key: "diffs"
    /// Called before a diff grows, so the row it sits in stays laid out.
    signal keep()
    objectName: "step-diffs"
    topPadding: 3
    bottomPadding: 3
    spacing: 6
    Repeater {
        model: step.diffs
        delegate: FileDiffView {
            id: file
            required property var modelData
            required property int index
            readonly property string stateKey: step.key + ":" + index
            property bool restored: false
            width: step.width
            theme: step.theme
            diff: modelData
            onKeep: step.keep()
            function restore() {
                const kept = step.keeper ? step.keeper.recall(stateKey) : undefined
                if (kept) {
                    model.whole = kept.whole
                    sideBySide = kept.side
                }
                restored = true
            }
            // Once the row's bindings are in place (a reused delegate takes another row's), on
            // the event loop's next turn; by a timer of the file's own, so that a row scrolled
            // away before then restores nothing.
            Timer { id: restoring; interval: 0; onTriggered: file.restore() }
            Component.onCompleted: restoring.start()
            Connections {
                target: file.model
                function onLinesChanged() {
                    if (file.restored && step.keeper)
                        step.keeper.remember(file.stateKey, {whole: file.model.whole, side: file.model.sideBySide})
                }
            }
        }
    }
}
