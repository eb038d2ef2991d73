// A pop-out window's object menu: the rows its view-model built for a pane or a tab, each run
// through `source.runMenu`. Layout and bindings only.
import QtQuick
import QtQuick.Controls

Menu {
    id: popOutMenu
    property var source: null
    property var theme: window.theme

    // Shows `rows` at (x, y) of `item`.
    function show(rows, item, x, y) {
        menuItems.model = rows
        popOutMenu.popup(item, x, y)
    }

    Instantiator {
        id: menuItems
        model: []
        delegate: MenuItem {
            required property var modelData
            required property int index
            objectName: "menu-" + modelData.title
            text: modelData.title
            enabled: modelData.enabled
            // Closing items read as destructive.
            palette.windowText: modelData.destructive ? "#d9534f" : popOutMenu.theme.text
            onTriggered: popOutMenu.source.runMenu(index)
            // A line stands before the first item of each group.
            Rectangle {
                visible: modelData.separated && index > 0
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
            }
        }
        onObjectAdded: function(index, object) { popOutMenu.insertItem(index, object) }
        onObjectRemoved: function(index, object) { popOutMenu.removeItem(object) }
    }
}
