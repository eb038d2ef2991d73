pragma ComponentBehavior: Bound
// The end of the settings page's list: a gap under the last row, and on the multiplexer's page
// its machine sections. A file of its own: Qt 6.4 cannot make a list's footer from a component
// bound to the page. The page hands itself over once the list has made it. The sections are made
// by a repeater of one, as Qt 6.4 cannot load a component bound to this file either.
import QtQuick
import Tolvan.Administration
import Tolvan.Settings

Column {
    id: end
    property SettingsPage page: null
    readonly property bool machines: end.page !== null && end.page.settings.category === "panex"

    Item {
        visible: !end.machines
        height: 12
    }
    Repeater {
        model: end.machines ? 1 : 0
        delegate: AdministrationPane {
            width: end.width
            theme: end.page.theme
            administration: end.page.administration
            bottomPadding: 24
        }
    }
}
