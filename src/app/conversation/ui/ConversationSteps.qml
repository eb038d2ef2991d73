// The reader's own steps through a list of conversation rows: a mouse's wheel moves the rows by
// the notches turned, Page Up and Page Down by a screen less a few lines, Home and End (with or
// without Ctrl) to the first row and to the newest. Flickable's own wheel flicks at the speed
// the notches come in, so the same turn went six answers when the notches came quickly and two
// when quicker still. A touchpad's pixel steps and a turn with a key held stay Flickable's (or a
// row's own sideways scroll's). Declared inside the list it moves; the list hands it its keys.
import QtQuick

WheelHandler {
    id: steps
    required property ListView list
    // The rows' view-model: told that the reader scrolls while a step runs, as a drag is.
    property var conversation: null
    // One notch: three lines of the conversation's text.
    property real notch: 60
    // A step is being made (the list is moved by it, not by the reader's hand on it).
    property bool stepping: false
    // The host's own work around the reader's scroll (stopping a glide, placing the end).
    signal started()
    signal ended()

    target: null
    onWheel: (event) => {
        if (event.modifiers !== 0 || event.pixelDelta.y !== 0 || event.angleDelta.y === 0
                || Math.abs(event.angleDelta.x) > Math.abs(event.angleDelta.y)) {
            event.accepted = false
            return
        }
        // Up (a positive turn) goes towards older rows.
        steps.by(-event.angleDelta.y / 120 * steps.notch)
    }

    // Page Up/Down and Home/End; whether the key was one of them.
    function key(event) {
        if ((event.modifiers & ~(Qt.ControlModifier | Qt.KeypadModifier)) !== 0)
            return false
        const plain = (event.modifiers & Qt.ControlModifier) === 0
        const page = Math.max(steps.notch, steps.list.height - steps.notch)
        if (event.key === Qt.Key_PageUp && plain)
            steps.by(-page)
        else if (event.key === Qt.Key_PageDown && plain)
            steps.by(page)
        else if (event.key === Qt.Key_Home)
            steps.toStart()
        else if (event.key === Qt.Key_End)
            steps.toEnd()
        else
            return false
        return true
    }

    // Moves the rows by `distance` points at once (negative: up, towards older rows), within
    // the rows: from the top margin's start to the bottom margin's end. At once, as the reader's
    // own scroll: a step eased over a few frames stayed within reach of the end for its first
    // ones, where a row growing in above still pulled the view back to the end.
    function by(distance) {
        const l = steps.list
        steps.begin()
        const lowest = l.originY - l.topMargin
        const highest = Math.max(lowest, l.originY + l.contentHeight + l.bottomMargin - l.height)
        l.contentY = Math.max(lowest, Math.min(highest, l.contentY + distance))
        steps.finish()
    }
    function begin() {
        steps.stepping = true
        steps.started()
        if (steps.conversation)
            steps.conversation.setReaderScrolling(true)
    }
    function toStart() {
        steps.begin()
        steps.list.positionViewAtBeginning()
        steps.finish()
    }
    function toEnd() {
        if (steps.conversation)
            steps.conversation.jumpToLatest()
        else
            steps.list.positionViewAtEnd()
    }
    function finish() {
        steps.stepping = false
        // Stopped within reach of the end, short of it: the list is placed at the end.
        if (steps.conversation && steps.conversation.setReaderScrolling(false))
            steps.list.positionViewAtEnd()
        steps.ended()
    }
}
