// What lies behind an open sheet or dialog: the window under a half-black veil, so the sheet
// stands out from what it covers and a press beside it plainly lands outside it.
import QtQuick

Rectangle {
    color: Qt.rgba(0, 0, 0, 0.5)
    Behavior on opacity { NumberAnimation { duration: 120 } }
}
