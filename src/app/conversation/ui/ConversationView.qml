// The selected pane's conversation: its rows in a scrolling area, the reply area at the bottom.
// Layout and bindings only.
import QtQuick

Rectangle {
    id: view
    property var theme: window.theme
    property string machine: ""
    property string pane: ""
    color: theme.background
    radius: 6
    clip: true
}
