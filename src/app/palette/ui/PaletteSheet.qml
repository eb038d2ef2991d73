// The command palette as a sheet over the main window: a search field over the entries it finds
// (agents, spaces, app actions, multiplexer commands, plugin actions), or the form of the
// multiplexer command chosen. Layout and bindings only: the query, the highlight, the keys and
// what choosing does are the palette model's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common

Popup {
    id: sheet
    objectName: "command-palette"
    property var theme: window.theme
    modal: true
    dim: true
    focus: true
    // Escape goes to the palette, which steps back from a form before it closes.
    closePolicy: Popup.CloseOnPressOutside
    parent: Overlay.overlay
    // The palette hangs from the top of the window and takes at most a little over half of what
    // lies below that, so the reply strip's choices and follow-ups near the bottom stay in view
    // under the dimmed backdrop.
    readonly property real area: parent ? parent.height : 600
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: Math.round(Math.max(48, area * 0.1))
    width: Math.min(640, Math.max(320, (parent ? parent.width : 640) - 80))
    height: Math.round(Math.min(460, Math.max(240, (area - y) * 0.55)))
    padding: 0
    visible: commandPalette.open
    onOpened: queryField.forceActiveFocus()
    onClosed: commandPalette.open = false
    // What lies behind the open palette is dimmed: the palette stands out from the window it covers.
    Overlay.modal: Rectangle {
        objectName: "palette-backdrop"
        color: Qt.rgba(0, 0, 0, 0.5)
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
    background: Rectangle {
        objectName: "palette-frame"
        radius: 12
        color: Qt.lighter(sheet.theme.background, 1.06)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: (event) => { event.accepted = commandPalette.escape() }

        // The list face.
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: commandPalette.face === "list"
            onVisibleChanged: if (visible) queryField.forceActiveFocus()

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Glyph { name: "magnifyingglass"; color: sheet.theme.secondary; font.pixelSize: sheet.theme.textSize + 3 }
                TextField {
                    id: queryField
                    objectName: "palette-query"
                    Layout.fillWidth: true
                    focus: true
                    background: Item {}
                    placeholderText: "Agents, spaces, machines, actions…"
                    font.pixelSize: sheet.theme.textSize + 3
                    color: sheet.theme.text
                    text: commandPalette.query
                    onTextEdited: commandPalette.query = text
                    onAccepted: commandPalette.submit()
                    Keys.onUpPressed: (event) => { event.accepted = commandPalette.up() }
                    Keys.onDownPressed: (event) => { event.accepted = commandPalette.down() }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: sheet.theme.secondary; opacity: 0.4 }
            ListView {
                id: entries
                objectName: "palette-entries"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: commandPalette.rows
                currentIndex: commandPalette.selection
                highlightFollowsCurrentItem: false
                onCurrentIndexChanged: if (currentIndex >= 0 && currentIndex < count) positionViewAtIndex(currentIndex, ListView.Contain)
                delegate: Rectangle {
                    id: entry
                    required property int index
                    required property string title
                    required property string subtitle
                    required property string symbol
                    required property string icon
                    objectName: "palette-row-" + index
                    width: ListView.view.width
                    implicitHeight: texts.implicitHeight + 4 + 8
                    color: "transparent"
                    Rectangle {
                        anchors.fill: parent
                        visible: entry.index === commandPalette.selection
                        color: sheet.theme.accent
                        opacity: 0.25
                    }
                    MouseArea { anchors.fill: parent; onClicked: commandPalette.click(entry.index) }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 10
                        Glyph {
                            name: entry.icon
                            color: sheet.theme.accent
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: sheet.theme.textSize + 1
                            Layout.preferredWidth: 18
                        }
                        ColumnLayout {
                            id: texts
                            spacing: 1
                            Layout.fillWidth: true
                            Text {
                                text: entry.title
                                color: sheet.theme.text
                                font.pixelSize: sheet.theme.textSize
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                            Text {
                                text: entry.subtitle
                                color: sheet.theme.secondary
                                font.pixelSize: sheet.theme.textSize - 2
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        // The multiplexer command form face.
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            id: commandForm
            visible: commandPalette.face === "command"
            readonly property var form: commandPalette.command
            RowLayout {
                Layout.fillWidth: true
                Button { objectName: "palette-back"; text: "‹ Back"; onClicked: commandPalette.back() }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text { text: commandForm.form.title || ""; color: sheet.theme.text; font.bold: true; font.pixelSize: sheet.theme.textSize + 2 }
                    Text {
                        text: "panex · " + (commandForm.form.group || "") + " · " + (commandForm.form.machine || "")
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize - 2
                    }
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ColumnLayout {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: commandPalette.command.fields || []
                        delegate: ColumnLayout {
                            required property var modelData
                            spacing: 2
                            Layout.fillWidth: true
                            Text { text: modelData.label; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize - 1 }
                            TextField {
                                objectName: "palette-field-" + modelData.name
                                Layout.fillWidth: true
                                text: modelData.value
                                placeholderText: modelData.note
                                onTextEdited: commandPalette.setField(modelData.name, text)
                            }
                        }
                    }
                    Text {
                        visible: text.length > 0
                        text: commandPalette.command.refused || ""
                        color: sheet.theme.error || "#c0392b"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "palette-answer"
                        visible: text.length > 0
                        text: commandPalette.command.answer || ""
                        color: sheet.theme.text
                        font.family: "monospace"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                BusyIndicator { running: commandPalette.command.running === true; visible: running; implicitWidth: 24; implicitHeight: 24 }
                Button {
                    objectName: "palette-run"
                    text: commandPalette.command.confirming ? "Confirm" : "Run"
                    enabled: commandPalette.command.running !== true
                    onClicked: commandPalette.runCommand()
                }
            }
        }

        // The new-task form face.
        ColumnLayout {
            id: taskForm
            objectName: "new-task-form"
            anchors.fill: parent
            spacing: 0
            visible: commandPalette.face === "newTask"
            readonly property var task: commandPalette.newTask
            readonly property bool running: task.running === true
            Shortcut {
                sequences: ["Ctrl+Return", "Ctrl+Enter"]
                enabled: taskForm.visible && !taskForm.running
                onActivated: commandPalette.startTask()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 10
                Button { objectName: "new-task-back"; text: "‹ Back"; flat: true; onClicked: commandPalette.taskBack() }
                ColumnLayout {
                    spacing: 1
                    Text { text: "New Task"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize + 3 }
                    Text {
                        text: "Worktree, agent, and a first prompt · " + (taskForm.task.machine || "")
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize - 2
                    }
                }
                Item { Layout.fillWidth: true }
                BusyIndicator { running: taskForm.running; visible: running; implicitWidth: 24; implicitHeight: 24 }
                Button {
                    objectName: "new-task-start"
                    text: "Start"
                    enabled: !taskForm.running
                    onClicked: commandPalette.startTask()
                }
            }
            Text {
                objectName: "new-task-step"
                visible: taskForm.running && text.length > 1
                text: (taskForm.task.step || "") + "…"
                color: sheet.theme.secondary
                font.pixelSize: sheet.theme.textSize - 1
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.bottomMargin: 10
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: sheet.theme.secondary; opacity: 0.4 }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ColumnLayout {
                    width: taskForm.width - 28
                    x: 14
                    spacing: 12
                    Item { implicitHeight: 2 }
                    Text { text: "Branch"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize - 1 }
                    TextField {
                        objectName: "new-task-branch"
                        Layout.fillWidth: true
                        placeholderText: "Branch name"
                        enabled: !taskForm.running
                        text: taskForm.task.branch || ""
                        onTextEdited: commandPalette.setTaskField("branch", text)
                    }
                    Text { text: "Agent"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize - 1 }
                    Text {
                        visible: (taskForm.task.kinds || []).length === 0
                        text: "Loading what panex can start…"
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize - 2
                    }
                    ComboBox {
                        objectName: "new-task-kind"
                        visible: (taskForm.task.kinds || []).length > 0
                        enabled: !taskForm.running
                        model: taskForm.task.kinds || []
                        textRole: "label"
                        valueRole: "name"
                        currentIndex: indexOfValue(taskForm.task.kind || "")
                        onActivated: commandPalette.setTaskField("kind", currentValue)
                    }
                    Text { text: "First prompt"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize - 1 }
                    TextArea {
                        objectName: "new-task-prompt"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 3 * font.pixelSize * 1.4 + 16
                        Layout.maximumHeight: 8 * font.pixelSize * 1.4 + 16
                        placeholderText: "What should it do?"
                        background: Rectangle { color: "transparent"; radius: 4; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
                        wrapMode: TextEdit.Wrap
                        enabled: !taskForm.running
                        text: taskForm.task.prompt || ""
                        onTextChanged: if (text !== (taskForm.task.prompt || "")) commandPalette.setTaskField("prompt", text)
                        Keys.onReturnPressed: (event) => {
                            if (event.modifiers & Qt.ControlModifier) commandPalette.startTask()
                            else event.accepted = false
                        }
                    }
                    Text {
                        objectName: "new-task-refused"
                        visible: text.length > 0
                        text: taskForm.task.refused ? "⚠ " + taskForm.task.refused : ""
                        color: "#d0453a"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "new-task-answer"
                        visible: text.length > 0
                        text: taskForm.task.answer || ""
                        color: sheet.theme.text
                        font.family: "monospace"
                        font.pixelSize: sheet.theme.textSize - 1
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
