// One row of an object's menu: its title, dimmed while it cannot run, in the destructive colour
// when it closes something; choosing it runs the row through the view-model that built it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

MenuItem {
    id: item
    required property var modelData
    required property var theme
    required property var runner
    // What the menu shows in this row's place when it is a submenu or a line.
    property var standIn: null
    objectName: "menu-" + modelData.title
    text: modelData.title
    enabled: modelData.enabled
    // Whether the row shows its symbol before its title (a submenu's own rows show the title
    // alone).
    property bool symbolShown: true
    // The symbol, the title, and beside it the window's key that does the same, as the menu bar
    // writes it.
    contentItem: RowLayout {
        spacing: 24
        ObjectMenuSymbol {
            visible: item.symbolShown
            name: item.modelData.symbol || ""
            title: item.text
            font: item.font
            color: item.highlighted ? item.palette.highlightedText : item.theme.text
            opacity: item.enabled ? 1 : 0.45
            Layout.leftMargin: item.indicator && item.indicator.visible ? item.indicator.width + item.spacing : 0
            Layout.rightMargin: -16
        }
        Text {
            Layout.fillWidth: true
            text: item.text
            font: item.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: item.highlighted ? item.palette.highlightedText
                 : item.modelData.destructive ? "#d9534f"
                 : item.theme.text
            opacity: item.enabled ? 1 : 0.45
        }
        Text {
            objectName: "menu-key-" + item.text
            visible: text.length > 0
            text: item.modelData.shortcut || ""
            font: item.font
            verticalAlignment: Text.AlignVCenter
            color: item.highlighted ? item.palette.highlightedText : item.theme.text
            opacity: item.enabled ? 0.7 : 0.45
        }
    }
    onTriggered: runner.runMenu(modelData.run)
}
