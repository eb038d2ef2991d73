// The menu of one message: copying, links, quoting into the composer, handing to another agent,
// excerpts, review feedback and the raw source. The items come from the message actions; the
// menu only draws them. Open it with popup() after setting the message's properties.
import QtQuick
import QtQuick.Controls

Menu {
    id: menu
    objectName: "message-menu"
    property string machine: ""
    property string pane: ""
    property int rowNumber: -1
    property string text: ""
    property bool yours: false
    property bool showRaw: false
    // Seconds since 1970, below 0 when the sent time is unknown.
    property real sentAt: -1
    property string selection: ""
    // The bubble switches between its rendered and raw forms.
    signal toggleRaw()

    Component { id: separatorItem; MenuSeparator {} }
    Component {
        id: actionItem
        MenuItem {
            property var item
            objectName: "message-menu-" + item.label
            text: item.label
            enabled: item.action !== "label"
            onTriggered: menu.run(item)
        }
    }
    Component { id: submenuItem; Menu { property var item; title: item.label } }

    function run(item) {
        if (item.action === "toggleRaw")
            menu.toggleRaw()
        else
            messageActions.trigger(menu.machine, menu.pane, item, menu.text, menu.sentAt)
    }
    function fill(target, items) {
        for (var i = 0; i < items.length; ++i) {
            var item = items[i]
            if (item.action === "separator") {
                target.addItem(separatorItem.createObject(target))
            } else if (item.action === "submenu") {
                var sub = submenuItem.createObject(target, { item: item })
                fill(sub, item.children)
                target.addMenu(sub)
            } else {
                target.addItem(actionItem.createObject(target, { item: item }))
            }
        }
    }
    onAboutToShow: {
        while (count > 0) {
            var old = itemAt(0)
            removeItem(old)
            old.destroy()
        }
        fill(menu, messageActions.menu(machine, pane, text, yours, showRaw, sentAt, selection))
    }
}
