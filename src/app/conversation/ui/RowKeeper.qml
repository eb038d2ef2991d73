// A conversation row's keeper, handed to the row and to every view inside it that the reader can
// open, fold, expand or select in. Such a view calls keep() just before it changes, so the
// conversation stops remembering the row's height (it belongs to the changed state), and keeps
// what it changed with remember(); a delegate made again for the row, after the row was scrolled
// away and back, takes it up with recall().
import QtQml

QtObject {
    required property var conversation
    required property int number

    function keep() {
        if (conversation && number >= 0)
            conversation.keep(number)
    }
    function kept() {
        return conversation && number >= 0 ? conversation.isKept(number) : false
    }
    function remember(key, value) {
        if (conversation && number >= 0)
            conversation.setRowState(number, key, value)
    }
    // The state kept under `key`, else undefined.
    function recall(key) {
        return conversation && number >= 0 ? conversation.rowState(number, key) : undefined
    }
}
