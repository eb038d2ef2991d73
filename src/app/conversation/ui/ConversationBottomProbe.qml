// The end of a conversation's rows measured while panes resize: a probe one point high under
// "conversation-bottom:" and the pane. Loaded by the view only while the observation is on, so
// views outside the main window never need the diagnostics module.
import QtQuick
import Tolvan.Diagnostics

PaneResizeProbe {
    property string pane: ""
    objectName: "conversation-bottom-probe"
    key: "conversation-bottom:" + pane
    across: false
}
