pragma ComponentBehavior: Bound
// The composer's place on screen, measured while panes resize. Loaded by the box only while the
// observation is on (a file of its own: Qt 6.4's Loader cannot build a component of a file whose
// components are bound to their place), so composers outside it never need the diagnostics module.
import QtQuick
import Tolvan.Diagnostics

PaneResizeProbe {
    objectName: "composer-resize-probe"
}
