// The settings screen: the list of categories beside the page of the chosen one, whose rows are
// section headers, one editor per setting, the sound previews and the footer with the last error
// and the configuration file's place. Layout and bindings only; the rows and every change go
// through the settings view-model.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Administration
import Tolvan.Settings

Rectangle {
    id: page
    required property AdministrationViewModel administration
    required property SettingsViewModel settings
    objectName: "settings"
    required property var theme
    color: theme.background

    ListView {
        id: categoryList
        objectName: "settings-categories"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 10
        width: 190
        clip: true
        spacing: 2
        model: page.settings.categories
        delegate: Rectangle {
            id: categoryRow
            required property var modelData
            readonly property bool current: modelData.name === page.settings.category
            objectName: "settings-category-" + modelData.name
            x: 8
            width: categoryList.width - 16
            height: page.theme.textSize + 14
            radius: 6
            color: "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name
            // The current category on the highlight, one under the pointer shaded.
            Rectangle {
                anchors.fill: parent
                radius: 6
                visible: categoryRow.current || categoryHover.hovered
                color: categoryRow.current ? page.theme.controls.highlight : page.theme.controls.button
            }
            HoverHandler { id: categoryHover }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 10
                spacing: 8
                Glyph {
                    width: page.theme.textSize + 2
                    horizontalAlignment: Text.AlignHCenter
                    name: categoryRow.modelData.symbol
                    color: categoryRow.current ? page.theme.controls.highlightedText : page.theme.secondary
                    font.pixelSize: page.theme.textSize
                }
                Text {
                    text: categoryRow.modelData.name
                    color: categoryRow.current ? page.theme.controls.highlightedText : page.theme.text
                    font.pixelSize: page.theme.textSize
                    font.weight: categoryRow.current ? Font.DemiBold : Font.Normal
                }
            }
            TapHandler { onTapped: page.settings.category = categoryRow.modelData.name }
        }
    }

    Rectangle {
        id: divider
        anchors.left: categoryList.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
    }

    ListView {
        id: rowsView
        objectName: "settings-page"
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.bottomMargin: saveError.visible ? saveError.implicitHeight : 0
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        clip: true
        model: page.settings.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The gap above the first row is a margin, not a header: a bound header is one Qt 6.4
        // cannot make.
        topMargin: 14
        // The page ends with where the file is stored (scrolled to with the rows, never laid over
        // them), and the multiplexer's page with one section per machine. Made from its own
        // file: a bound footer is one Qt 6.4 cannot make.
        footer: Qt.createComponent("SettingsPageEnd.qml")
        Binding {
            target: rowsView.footerItem
            property: "page"
            value: page
            when: rowsView.footerItem !== null
        }
        Binding {
            target: rowsView.footerItem
            property: "width"
            value: rowsView.width
            when: rowsView.footerItem !== null
        }
        // A row reads its roles by name: the whole `model` of a row being taken away is gone
        // before the row's bindings have let go of it.
        delegate: Column {
            id: rowItem
            required property int index
            required property var type
            required property var title
            required property var key
            required property var identifier
            required property var control
            required property var help
            required property var minimum
            required property var maximum
            required property var step
            required property var number
            required property var label
            required property var choices
            required property var choiceIndex
            required property var on
            required property var text
            required property var colour
            required property var clearable
            required property var themeName
            required property var previews
            required property var previewsEnabled
            width: rowsView.width

            Text {
                visible: rowItem.type === "header"
                objectName: visible ? "settings-section-" + rowItem.title : ""
                topPadding: rowItem.index === 0 ? 0 : 18
                bottomPadding: 6
                text: rowItem.title || ""
                color: page.theme.secondary
                font.pixelSize: page.theme.textSize
                font.weight: Font.DemiBold
            }
            // The companion app section's one row: the pairing tutorial again.
            RowLayout {
                visible: rowItem.type === "tutorial"
                width: parent.width
                spacing: 12
                Text {
                    text: "Connect a companion app"
                    color: page.theme.text
                    font.pixelSize: page.theme.textSize
                    Layout.fillWidth: true
                }
                Button {
                    objectName: rowItem.type === "tutorial" ? "settings-replay-tutorial" : ""
                    text: "Replay Tutorial"
                    onClicked: page.settings.replayTutorial()
                }
            }
            SettingControl {
                visible: rowItem.type === "control"
                width: parent.width
                entry: rowItem
                theme: page.theme
                settings: page.settings
            }
            Flow {
                visible: rowItem.type === "previews"
                width: parent.width
                spacing: 8
                bottomPadding: 8
                Repeater {
                    model: rowItem.type === "previews" ? rowItem.previews : []
                    delegate: Button {
                        required property var modelData
                        objectName: modelData.identifier
                        enabled: rowItem.previewsEnabled === true
                        text: "♪  " + modelData.title
                        onClicked: page.settings.preview(modelData.cue)
                    }
                }
            }
        }
    }

    // The error of the last failed save stays in sight under the rows, wherever the page is
    // scrolled to.
    Text {
        id: saveError
        objectName: "settings-error"
        visible: text.length > 0
        anchors.left: rowsView.left
        anchors.right: rowsView.right
        anchors.bottom: parent.bottom
        topPadding: 8
        bottomPadding: 12
        wrapMode: Text.Wrap
        text: page.settings.error
        color: page.theme.blocked
        font.pixelSize: page.theme.textSize - 1
    }

    Binding { target: page.administration; property: "shown"; value: page.visible && page.settings.category === "panex" }

    ThemePickerSheet { theme: page.theme; settings: page.settings }
}
