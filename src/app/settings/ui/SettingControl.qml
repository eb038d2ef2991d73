pragma ComponentBehavior: Bound
// The editor of one setting: the control its kind calls for (slider, picker, theme row, switch,
// text field, background picture row, colour, comma-separated list), then its help text. Layout
// and bindings only: the row says what to show, and every change goes to the settings
// view-model, which saves it and hands back the stored value.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Settings

Column {
    id: control
    required property SettingsViewModel settings
    required property var entry
    required property var theme
    readonly property string kind: entry.control || ""
    objectName: entry.identifier || ""
    spacing: 2
    bottomPadding: 8

    component Title: Text {
        color: control.theme.text
        font.pixelSize: control.theme.textSize
        Layout.alignment: Qt.AlignVCenter
    }

    // Fields take the window's control palette: a bordered face, readable text and placeholder.
    // A value longer than its field shows its beginning while it is only read: the caret Qt
    // leaves after the text would show the end alone, its first letters cut at the left edge.
    component Field: TextField {
        Component.onCompleted: cursorPosition = 0
        onTextChanged: if (!activeFocus) cursorPosition = 0
        onActiveFocusChanged: if (!activeFocus) cursorPosition = 0
    }

    RowLayout {
        visible: control.kind === "number"
        width: parent.width
        spacing: 10
        Title { text: control.entry.title || "" }
        Slider {
            objectName: control.kind === "number" ? control.objectName + "-slider" : ""
            Layout.fillWidth: true
            from: control.entry.minimum || 0
            to: control.entry.maximum || 0
            stepSize: control.entry.step || 0
            value: control.entry.number || 0
            onMoved: control.settings.setNumber(control.entry.key, value)
        }
        Text {
            Layout.preferredWidth: 54
            horizontalAlignment: Text.AlignRight
            text: control.entry.label || ""
            color: control.theme.text
            font.pixelSize: control.theme.textSize
            font.family: control.theme.monoFont || "monospace"
        }
    }

    RowLayout {
        visible: control.kind === "choice"
        width: parent.width
        Title {
            id: choiceTitle
            text: control.entry.title || ""
        }
        Item { Layout.fillWidth: true }
        ComboBox {
            objectName: control.kind === "choice" ? control.objectName + "-picker" : ""
            // Narrower beside a long title in a narrow page, so its edge and arrow stay inside it.
            Layout.preferredWidth: Math.min(200, Math.max(80, parent.width - choiceTitle.implicitWidth - 2 * parent.spacing))
            model: control.entry.choices || []
            currentIndex: control.entry.choiceIndex || 0
            onActivated: function(index) { control.settings.setChoice(control.entry.key, index) }
        }
    }

    // The theme row opens the gallery.
    Item {
        visible: control.kind === "theme"
        objectName: visible ? "theme-choice" : ""
        width: parent.width
        height: themeRow.implicitHeight + 8
        RowLayout {
            id: themeRow
            anchors.fill: parent
            Title { text: "Theme" }
            Item { Layout.fillWidth: true }
            Text {
                text: control.entry.themeName || ""
                color: control.theme.secondary
                font.pixelSize: control.theme.textSize
            }
            Glyph {
                name: "chevron.right"
                color: control.theme.faint
                font.pixelSize: control.theme.textSize - 2
            }
        }
        TapHandler { onTapped: control.settings.pickingTheme = true }
    }

    Switch {
        id: toggle
        visible: control.kind === "toggle"
        objectName: control.kind === "toggle" ? control.objectName + "-switch" : ""
        text: control.entry.title || ""
        checked: control.entry.on === true
        onToggled: control.settings.save(control.entry.key, checked)
        // On is the accent with the knob at the right, off a grey track with it at the left, so
        // the state reads at a glance in every theme.
        indicator: Rectangle {
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            implicitWidth: 38
            implicitHeight: 20
            radius: 10
            color: toggle.checked ? control.theme.accent : Qt.rgba(0.5, 0.5, 0.5, 0.35)
            border.width: toggle.visualFocus ? 2 : 1
            border.color: toggle.visualFocus ? control.theme.controls.highlight : Qt.rgba(0.5, 0.5, 0.5, 0.6)
            opacity: toggle.enabled ? 1 : 0.5
            Rectangle {
                width: 16
                height: 16
                radius: 8
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: "white"
                border.color: Qt.rgba(0, 0, 0, 0.25)
            }
        }
    }

    RowLayout {
        visible: control.kind === "text" || control.kind === "image"
        width: parent.width
        spacing: 8
        Title { text: control.entry.title || "" }
        Field {
            objectName: control.kind === "text" || control.kind === "image" ? control.objectName + "-field" : ""
            Layout.fillWidth: true
            text: control.entry.text || ""
            onTextEdited: if (control.kind === "text" || control.kind === "image") control.settings.save(control.entry.key, text)
        }
        Button {
            visible: control.kind === "image"
            text: "Choose…"
            onClicked: control.settings.chooseImage(control.entry.key)
        }
        Button {
            visible: control.kind === "image" && control.entry.clearable === true
            objectName: visible ? control.objectName + "-clear" : ""
            text: "Clear"
            onClicked: control.settings.save(control.entry.key, "")
        }
    }

    // A key, shown and typed as the desktop writes it; saved when the field is done with.
    RowLayout {
        visible: control.kind === "shortcut"
        width: parent.width
        spacing: 8
        Title { text: control.entry.title || "" }
        Field {
            objectName: control.kind === "shortcut" ? control.objectName + "-field" : ""
            Layout.fillWidth: true
            text: control.entry.text || ""
            onEditingFinished: {
                if (control.kind === "shortcut" && text !== control.entry.text)
                    control.settings.setShortcut(control.entry.key, text)
                text = Qt.binding(function() { return control.entry.text || "" })
            }
        }
    }

    RowLayout {
        visible: control.kind === "color"
        width: parent.width
        spacing: 8
        Title { text: control.entry.title || "" }
        Item { Layout.fillWidth: true }
        Rectangle {
            objectName: control.kind === "color" ? control.objectName + "-well" : ""
            implicitWidth: 34
            implicitHeight: control.theme.textSize + 8
            radius: 4
            color: control.entry.colour || "white"
            border.width: 1
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.6)
            TapHandler { onTapped: control.settings.pickColour(control.entry.key) }
        }
        // The hexadecimal text, saved when the field is done with (Return or leaving it); a
        // refused text goes back to the stored colour.
        Field {
            objectName: control.kind === "color" ? control.objectName + "-field" : ""
            Layout.preferredWidth: 110
            font.family: control.theme.monoFont || "monospace"
            text: control.entry.text || ""
            onEditingFinished: {
                if (control.kind === "color" && text !== control.entry.text)
                    control.settings.save(control.entry.key, text)
                text = Qt.binding(function() { return control.entry.text || "" })
            }
        }
    }

    ColumnLayout {
        visible: control.kind === "list"
        width: parent.width
        spacing: 4
        Title { text: control.entry.title || "" }
        Field {
            objectName: control.kind === "list" ? control.objectName + "-field" : ""
            Layout.fillWidth: true
            placeholderText: "comma separated"
            text: control.entry.text || ""
            onEditingFinished: {
                if (control.kind === "list" && text !== control.entry.text)
                    control.settings.setList(control.entry.key, text)
                text = Qt.binding(function() { return control.entry.text || "" })
            }
        }
    }

    Text {
        visible: control.kind.length > 0 && text.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: control.entry.help || ""
        color: control.theme.faint
        font.pixelSize: control.theme.textSize - 2
    }
}
