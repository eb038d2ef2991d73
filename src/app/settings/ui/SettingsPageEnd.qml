pragma ComponentBehavior: Bound
// The end of the settings page's list: under the last row where the file is, on the multiplexer's
// page its machine sections. A file of its own: Qt 6.4 cannot make a list's footer from a component
// bound to the page. The page hands itself over once the list has made it. The sections are made
// by a repeater of one, as Qt 6.4 cannot load a component bound to this file either.
import QtQuick
import Tolvan.Administration
import Tolvan.Settings

Column {
    id: end
    property SettingsPage page: null
    readonly property bool machines: end.page !== null && end.page.settings.category === "panex"

    // The last section's footer. A long path breaks where its words or folders end, mid-word
    // only where one alone is longer than the line.
    Text {
        objectName: "settings-stored-in"
        visible: end.page !== null && end.page.settings.footer
        width: end.width
        topPadding: 8
        bottomPadding: 12
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        text: end.page ? end.page.settings.storedIn : ""
        color: end.page ? end.page.theme.faint : "transparent"
        font.pixelSize: end.page ? end.page.theme.textSize - 1 : 12
    }
    Item {
        visible: !end.machines && !(end.page !== null && end.page.settings.footer)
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
