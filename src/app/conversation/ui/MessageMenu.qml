// The menu of one message: copying, links, quoting into the composer, handing to another agent,
// excerpts, review feedback and the raw source. The items come from the message actions; the
// menu only draws them. It is made with everything it is made of (a menu that did not know the
// message is the user's, or what of it is selected, would offer the wrong items), and opened
// with popup().
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tolvan.Conversation

Menu {
    id: menu
    objectName: "message-menu"
    required property string machine
    required property string pane
    required property int rowNumber
    // The message's Markdown, and whether the user wrote it.
    required property string text
    required property bool yours
    // Whether the message shows its raw Markdown now.
    required property bool showRaw
    // A text shown as a program printed it: no plain-text copy and no raw form.
    property bool printed: false
    // Seconds since 1970, below 0 when the sent time is unknown.
    required property real sentAt
    // The selected text, empty when nothing is selected.
    required property string selection
    // The bubble switches between its rendered and raw forms.
    signal toggleRaw()

    Component { id: separatorItem; MenuSeparator {} }
    Component {
        id: actionItem
        MenuItem {
            property var item
            objectName: "message-menu-" + item.label
            // An ampersand of a label is shown as written, not taken for a mnemonic's mark.
            text: item.label.replace(/&/g, "&&")
            enabled: item.action !== "label"
            onTriggered: menu.run(item)
        }
    }
    Component { id: submenuItem; Menu { property var item; title: item.label.replace(/&/g, "&&") } }

    function run(item) {
        if (item.action === "toggleRaw")
            menu.toggleRaw()
        else
            MessageActions.trigger(menu.machine, menu.pane, item, menu.text, menu.sentAt)
    }
    function fill(target, items) {
        // The items are made inside the menu's list, an item of the scene: made under the menu
        // itself, which is no item, each warned that it was not placed in the scene.
        for (var i = 0; i < items.length; ++i) {
            var item = items[i]
            if (item.action === "separator") {
                target.addItem(separatorItem.createObject(target.contentItem))
            } else if (item.action === "submenu") {
                var sub = submenuItem.createObject(target, { item: item })
                submenus.push(sub)
                fill(sub, item.children)
                target.addMenu(sub)
            } else {
                target.addItem(actionItem.createObject(target.contentItem, { item: item }))
            }
        }
    }
    // The submenus made for the last opening.
    property var submenus: []
    onAboutToShow: {
        // Removing an item destroys it (a submenu's own item too, which the menu made and
        // only it may destroy); the submenus made last time go with their items.
        while (count > 0)
            removeItem(itemAt(0))
        for (const sub of submenus)
            sub.destroy()
        submenus = []
        fill(menu, MessageActions.menu(machine, pane, text, yours, showRaw, sentAt, selection, printed))
    }
}
