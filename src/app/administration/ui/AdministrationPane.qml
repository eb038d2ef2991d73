pragma ComponentBehavior: Bound
// The multiplexer settings' machine sections, under the page's own settings: one per machine by
// name, or a line saying there are none. Layout and bindings only; everything goes through the
// administration view-model.
import QtQuick
import Tolvan.Administration

Column {
    id: pane
    required property AdministrationViewModel administration
    required property var theme
    spacing: 18
    topPadding: 12
    Text {
        visible: pane.administration.sections.count === 0
        text: "No machines yet."
        color: pane.theme.secondary
        font.pixelSize: pane.theme.textSize
    }
    Repeater {
        model: pane.administration.sections
        delegate: MachineSection {
            required property var face
            width: pane.width
            machine: face
            theme: pane.theme
            administration: pane.administration
        }
    }
}
