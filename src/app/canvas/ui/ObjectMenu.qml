pragma ComponentBehavior: Bound
// An object's menu (a pane's, a tab's, a space's or a machine's), drawn from the rows its
// view-model builds as it opens: a line between the groups, the closing items in the destructive
// colour, a submenu where a row holds items. A chosen row runs through `runner`, the view-model
// that built it. Every view that offers an object's menu, in the main window and in a pop-out
// window alike, opens it here, on the keys and clicks of the one rule (`openOnKey`,
// `openOnClick`).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Canvas

Menu {
    // Not `menu`: inside the rows that names each MenuItem's own menu.
    id: root
    required property SpaceCanvasModel spaceCanvas
    property var theme: AppWindow.theme
    // What builds the rows and runs them: `runMenu(run)`.
    property var runner: root.spaceCanvas
    // What answers the rule (`opensMenuByKey`, `opensMenuByClick`): the main window's canvas, or
    // a pop-out window's own view-model, which asks the same rule.
    property var gestures: root.spaceCanvas
    property var rows: []
    // Fusion's menu is 200 points wide whatever its rows hold: as wide as its widest row, so a
    // title stands whole beside its key.
    width: {
        let widest = 200
        for (let i = 0; i < count; ++i) {
            const row = itemAt(i)
            if (row && row.visible)
                widest = Math.max(widest, row.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }

    // Opens the menu of `rows` at (`x`, `y`) of `item`; an object without items opens nothing
    // (a menu with no rows is only a blank box). Whether it opened.
    function show(rows, item, x, y) {
        if (!rows || rows.length === 0)
            return false
        root.rows = rows
        root.popup(item, x, y)
        return true
    }
    // The key opens the menu of `rows()` below `item` when the rule says it opens menus; whether
    // it did (then the key is taken; with no rows it goes on to what else hears it).
    function openOnKey(event, rows, item) {
        if (!root.gestures.opensMenuByKey(event.key, event.modifiers))
            return false
        if (!show(rows(), item, 0, item.height))
            return false
        event.accepted = true
        return true
    }
    // Whether the click opens menus: the right button, or the left one with Control held.
    function opensByClick(mouse) {
        return root.gestures.opensMenuByClick(mouse.button, mouse.modifiers)
    }
    // The click opens the menu of `rows()` at (`mouse.x`, `mouse.y`) of `item` when it opens
    // menus and there are rows; whether it did.
    function openOnClick(mouse, rows, item) {
        if (!opensByClick(mouse))
            return false
        return show(rows(), item, mouse.x, mouse.y)
    }

    Instantiator {
        model: root.rows
        delegate: ObjectMenuItem {
            theme: root.theme
            runner: root.runner
        }
        // A submenu or a line takes its row's place in the menu; the row's own item waits unused.
        onObjectAdded: function(index, object) {
            if (object.modelData.kind === "submenu") {
                object.standIn = submenu.createObject(root, { title: object.modelData.title,
                                                              identifier: object.modelData.identifier || "",
                                                              rows: object.modelData.items,
                                                              enabled: object.modelData.enabled })
                root.insertMenu(index, object.standIn)
                // The row the menu made to open the submenu: named and enabled as the row is.
                const opener = root.itemAt(index)
                if (opener) {
                    opener.objectName = "menu-" + object.modelData.title
                    opener.enabled = object.modelData.enabled
                    opener.symbol = object.modelData.symbol || ""
                }
            } else if (object.modelData.kind === "separator") {
                object.standIn = line.createObject(null)
                root.insertItem(index, object.standIn)
            } else {
                root.insertItem(index, object)
            }
        }
        onObjectRemoved: function(index, object) {
            if (object.standIn && object.modelData.kind === "submenu") {
                root.removeMenu(object.standIn)
                object.standIn.destroy()
            } else if (object.standIn) {
                root.removeItem(object.standIn)
            } else {
                root.removeItem(object)
            }
        }
    }
    // The row that opens a submenu: its symbol and title as the other rows show theirs.
    delegate: MenuItem {
        id: opener
        property string symbol
        contentItem: RowLayout {
            spacing: 24
            ObjectMenuSymbol {
                name: opener.symbol
                title: opener.text
                font: opener.font
                color: opener.highlighted ? opener.palette.highlightedText : root.theme.text
                opacity: opener.enabled ? 1 : 0.45
                Layout.rightMargin: -16
            }
            Text {
                Layout.fillWidth: true
                text: opener.text
                font: opener.font
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: opener.highlighted ? opener.palette.highlightedText : root.theme.text
                opacity: opener.enabled ? 1 : 0.45
            }
        }
    }
    Component {
        id: line
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Qt.alpha(root.theme.text, 0.25)
            }
        }
    }
    Component {
        id: submenu
        Menu {
            id: inner
            property var rows: []
            property string identifier
            objectName: identifier.length > 0 ? identifier : "submenu-" + title
            Instantiator {
                model: inner.rows
                delegate: ObjectMenuItem {
                    theme: root.theme
                    runner: root.runner
                    symbolShown: false
                }
                onObjectAdded: function(index, object) { inner.insertItem(index, object) }
                onObjectRemoved: function(index, object) { inner.removeItem(object) }
            }
        }
    }
}
