// A piece of a tab's layout measured while panes resize: a probe over its parent under `key`
// ("layout:", "pane:", "divider:" or "corner:" and what it measures). Loaded by the canvas only
// while the observation is on, so canvases outside it never need the diagnostics module; the
// canvas's loader fills the piece and sizes the probe to itself.
import QtQuick
import Tolvan.Diagnostics

PaneResizeProbe {
}
