pragma ComponentBehavior: Bound
// The command palette as a sheet over the main window: a search field over the entries it finds
// (agents, spaces, app actions, multiplexer commands, plugin actions), or the form of the
// multiplexer command chosen. Layout and bindings only: the query, the highlight, the keys and
// what choosing does are the palette model's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Palette

Popup {
    id: sheet
    required property PaletteModel commandPalette
    objectName: "command-palette"
    property var theme: AppWindow.theme
    modal: true
    dim: true
    focus: true
    // Escape goes to the palette, which steps back from a form before it closes.
    closePolicy: Popup.CloseOnPressOutside
    parent: Overlay.overlay
    // The palette hangs from the top of the window, 380 to 460 high as the window allows (a
    // little over half of what lies below it on a tall screen), so the reply strip's choices and
    // follow-ups near the bottom stay in view under the dimmed backdrop.
    readonly property real area: parent ? parent.height : 600
    readonly property real room: Math.round(Math.min(460, Math.max(380, (area - y) * 0.55), area - y - 8))
    // The list face ends at a row's end: a row cut in half at the bottom edge reads as the last
    // one, with nothing below it to scroll to.
    readonly property real rowHeight: entries.count > 0 ? entries.contentHeight / entries.count : 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: Math.round(Math.max(48, area * 0.1))
    width: Math.min(640, Math.max(320, (parent ? parent.width : 640) - 80))
    height: sheet.commandPalette.face === "list" && rowHeight > 0 && room > entries.y + rowHeight
            ? Math.ceil(entries.y + Math.floor((room - entries.y) / rowHeight) * rowHeight) : room
    padding: 0
    visible: sheet.commandPalette.open
    onOpened: queryField.forceActiveFocus()
    onClosed: sheet.commandPalette.open = false
    // What lies behind the open palette is dimmed: the palette stands out from the window it covers.
    Overlay.modal: SheetBackdrop { objectName: "palette-backdrop" }
    background: Rectangle {
        objectName: "palette-frame"
        radius: 12
        color: Qt.lighter(sheet.theme.background, 1.06)
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }

    // A form's scrolling body that brings a new answer, done or refused, to its top. The answer
    // has only just been shown and its place is still being laid out: the scroll follows it for
    // a moment.
    component AnswerScroll: ScrollView {
        id: answerScroll
        // The answer's section, and the column of the body that holds it.
        required property Item answer
        required property Item fields
        property bool followAnswer: false
        function follow() {
            followAnswer = true
            stopFollowing.restart()
            Qt.callLater(showAnswer)
        }
        function showAnswer() {
            const flick = answerScroll.contentItem
            scrollAnimation.to = Math.max(0, Math.min(answerScroll.answer.y + answerScroll.fields.y,
                                                      flick.contentHeight - flick.height))
            scrollAnimation.restart()
        }
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        contentWidth: availableWidth
        Connections {
            target: answerScroll.contentItem
            function onContentHeightChanged() { if (answerScroll.followAnswer) answerScroll.showAnswer() }
        }
        Connections {
            target: answerScroll.answer
            function onYChanged() { if (answerScroll.followAnswer) answerScroll.showAnswer() }
            function onHeightChanged() { if (answerScroll.followAnswer) answerScroll.showAnswer() }
        }
        Timer { id: stopFollowing; interval: 400; onTriggered: answerScroll.followAnswer = false }
        NumberAnimation {
            id: scrollAnimation
            target: answerScroll.contentItem
            property: "contentY"
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: (event) => { event.accepted = sheet.commandPalette.escape() }

        // The list face.
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            visible: sheet.commandPalette.face === "list"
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
                    text: sheet.commandPalette.query
                    onTextEdited: sheet.commandPalette.query = text
                    onAccepted: sheet.commandPalette.submit()
                    Keys.onUpPressed: (event) => { event.accepted = sheet.commandPalette.up() }
                    Keys.onDownPressed: (event) => { event.accepted = sheet.commandPalette.down() }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: sheet.theme.secondary; opacity: 0.4 }
            ListView {
                id: entries
                objectName: "palette-entries"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: sheet.commandPalette.rows
                currentIndex: sheet.commandPalette.selection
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
                        visible: entry.index === sheet.commandPalette.selection
                        color: sheet.theme.accent
                        opacity: 0.25
                    }
                    MouseArea { anchors.fill: parent; onClicked: sheet.commandPalette.click(entry.index) }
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

        // The multiplexer command form face: the header with Back, the command and its machine
        // and Run; the confirmation note; one row per field; the answer of the last run.
        ColumnLayout {
            id: commandForm
            objectName: "panex-command-form"
            anchors.fill: parent
            spacing: 0
            visible: sheet.commandPalette.face === "command"
            readonly property var form: sheet.commandPalette.command
            readonly property bool running: form.running === true
            readonly property real monoSize: sheet.theme.textSize - 1
            Shortcut {
                sequences: ["Ctrl+Return", "Ctrl+Enter"]
                enabled: commandForm.visible && !commandForm.running
                onActivated: sheet.commandPalette.runCommand()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 10
                Button {
                    objectName: "panex-command-back"
                    flat: true
                    text: "‹"
                    font.pixelSize: sheet.theme.textSize + 6
                    palette.buttonText: sheet.theme.accent
                    Accessible.name: "Back"
                    onClicked: sheet.commandPalette.back()
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text {
                        objectName: "panex-command-title"
                        text: commandForm.form.title || ""
                        color: sheet.theme.text
                        font.pixelSize: sheet.theme.textSize + 3
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "panex-command-subtitle"
                        text: commandForm.form.subtitle || ""
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize - 2
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
                Button {
                    id: runButton
                    objectName: "panex-command-run"
                    enabled: !commandForm.running
                    text: commandForm.form.runLabel || "Run"
                    Accessible.name: commandForm.running ? "Running" : text
                    readonly property color tint: commandForm.form.runDestructive === true ? sheet.theme.blocked : sheet.theme.accent
                    contentItem: Item {
                        implicitWidth: Math.max(runLabel.implicitWidth, 18)
                        implicitHeight: Math.max(runLabel.implicitHeight, 18)
                        Text {
                            id: runLabel
                            anchors.centerIn: parent
                            visible: !commandForm.running
                            text: runButton.text
                            color: "white"
                            font.pixelSize: sheet.theme.textSize
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            running: commandForm.running
                            visible: running
                            implicitWidth: 18
                            implicitHeight: 18
                        }
                    }
                    background: Rectangle {
                        implicitWidth: 64
                        implicitHeight: 28
                        radius: 6
                        color: runButton.tint
                        opacity: runButton.enabled ? (runButton.down ? 0.8 : 1) : 0.5
                        border.width: runButton.visualFocus ? 2 : 0
                        border.color: sheet.theme.text
                    }
                    onClicked: sheet.commandPalette.runCommand()
                }
            }
            Text {
                objectName: "panex-command-confirm-note"
                visible: commandForm.form.confirming === true
                text: commandForm.form.confirmNote || ""
                color: sheet.theme.blocked
                font.pixelSize: sheet.theme.textSize - 1
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.bottomMargin: 10
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: sheet.theme.secondary; opacity: 0.4 }
            AnswerScroll {
                id: commandScroll
                objectName: "panex-command-content"
                answer: answerSection
                fields: fieldsColumn
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                Component.onCompleted: sheet.commandPalette.answerArrived.connect(commandScroll, commandScroll.follow)
                // A field the keyboard reaches (Tab) is brought into view.
                function reveal(item) {
                    const flick = commandScroll.contentItem
                    const top = item.mapToItem(fieldsColumn, 0, 0).y + fieldsColumn.y
                    const bottom = top + item.height
                    if (top < flick.contentY)
                        flick.contentY = Math.max(0, top - 8)
                    else if (bottom > flick.contentY + flick.height)
                        flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height + 8)
                }
                ColumnLayout {
                    id: fieldsColumn
                    x: 14
                    y: 14
                    width: commandScroll.availableWidth - 28
                    spacing: 12
                    Text {
                        visible: commandForm.form.nothingToFill === true
                        text: "Nothing to fill in."
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize
                    }
                    Repeater {
                        model: sheet.commandPalette.commandFields
                        delegate: ColumnLayout {
                            id: field
                            required property string name
                            required property string label
                            required property bool needed
                            required property string control
                            required property string value
                            required property string placeholder
                            required property string note
                            required property var entries
                            required property int entry
                            required property bool on
                            objectName: "panex-command-row-" + name
                            spacing: 4
                            Layout.fillWidth: true
                            RowLayout {
                                spacing: 4
                                Text { text: field.label; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize - 1 }
                                Text {
                                    visible: field.needed
                                    text: "needed"
                                    color: sheet.theme.secondary
                                    font.pixelSize: sheet.theme.textSize - 3
                                }
                            }
                            ComboBox {
                                objectName: "panex-command-field-" + field.name
                                visible: field.control === "choice"
                                Layout.fillWidth: true
                                model: field.entries
                                textRole: "text"
                                valueRole: "value"
                                currentIndex: field.entry
                                displayText: currentIndex < 0 ? "" : currentText
                                Accessible.name: field.label
                                onActivated: sheet.commandPalette.setField(field.name, currentValue)
                                onActiveFocusChanged: if (activeFocus) commandScroll.reveal(this)
                            }
                            Switch {
                                objectName: "panex-command-field-" + field.name
                                visible: field.control === "toggle"
                                checked: field.on
                                Accessible.name: field.label
                                onToggled: sheet.commandPalette.setField(field.name, checked ? "true" : "false")
                                onActiveFocusChanged: if (activeFocus) commandScroll.reveal(this)
                            }
                            TextField {
                                objectName: "panex-command-field-" + field.name
                                visible: field.control === "text" || field.control === "number"
                                Layout.fillWidth: true
                                text: field.value
                                placeholderText: field.placeholder
                                font.family: field.control === "number" ? (sheet.theme.monoFont || "monospace") : sheet.font.family
                                font.pixelSize: field.control === "number" ? commandForm.monoSize : sheet.theme.textSize
                                Accessible.name: field.label
                                onTextEdited: sheet.commandPalette.setField(field.name, text)
                                onActiveFocusChanged: if (activeFocus) commandScroll.reveal(this)
                            }
                            TextArea {
                                id: fieldArea
                                objectName: "panex-command-field-" + field.name
                                visible: field.control === "json" || field.control === "list"
                                readonly property bool json: field.control === "json"
                                Layout.fillWidth: true
                                // A list grows from one line to four; JSON starts a few lines tall.
                                readonly property real lineHeight: font.pixelSize * 1.35
                                Layout.minimumHeight: json ? 90 : lineHeight + topPadding + bottomPadding
                                Layout.maximumHeight: json ? Infinity : 4 * lineHeight + topPadding + bottomPadding
                                padding: 4
                                wrapMode: TextEdit.Wrap
                                text: field.value
                                placeholderText: field.placeholder
                                color: sheet.theme.text
                                font.family: json ? (sheet.theme.monoFont || "monospace") : sheet.font.family
                                font.pixelSize: json ? commandForm.monoSize : sheet.theme.textSize
                                Accessible.name: field.label
                                background: Rectangle {
                                    radius: 6
                                    color: fieldArea.json ? Qt.alpha(sheet.theme.secondary, 0.08) : "transparent"
                                    border.width: fieldArea.json ? 0 : 1
                                    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.5)
                                }
                                onTextChanged: if (text !== field.value) sheet.commandPalette.setField(field.name, text)
                                onActiveFocusChanged: if (activeFocus) commandScroll.reveal(this)
                                Keys.onReturnPressed: (event) => {
                                    if (event.modifiers & Qt.ControlModifier) {
                                        if (!commandForm.running) sheet.commandPalette.runCommand()
                                    } else {
                                        event.accepted = false
                                    }
                                }
                                // Tab walks the form's fields, as it does from a one-line field.
                                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            }
                            Text {
                                visible: field.note.length > 0
                                text: field.note
                                color: sheet.theme.secondary
                                font.pixelSize: sheet.theme.textSize - 3
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                    ColumnLayout {
                        id: answerSection
                        objectName: "panex-command-answer-section"
                        visible: (commandForm.form.answer || "").length > 0 || (commandForm.form.refused || "").length > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: sheet.theme.secondary; opacity: 0.4 }
                        RowLayout {
                            objectName: "panex-command-refused"
                            visible: (commandForm.form.refused || "").length > 0
                            Layout.fillWidth: true
                            spacing: 5
                            Glyph { name: "exclamationmark.triangle.fill"; color: sheet.theme.blocked; font.pixelSize: sheet.theme.textSize; Layout.alignment: Qt.AlignTop }
                            TextEdit {
                                readOnly: true
                                selectByMouse: true
                                text: commandForm.form.refused || ""
                                color: sheet.theme.blocked
                                font.pixelSize: sheet.theme.textSize
                                wrapMode: TextEdit.Wrap
                                Layout.fillWidth: true
                            }
                        }
                        TextEdit {
                            objectName: "panex-command-answer"
                            visible: (commandForm.form.answer || "").length > 0
                            readOnly: true
                            selectByMouse: true
                            text: commandForm.form.answer || ""
                            color: sheet.theme.text
                            font.family: sheet.theme.monoFont || "monospace"
                            font.pixelSize: commandForm.monoSize
                            wrapMode: TextEdit.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    // Room below a short answer, so that its top can meet the top of the view.
                    Item {
                        implicitHeight: answerSection.visible ? Math.max(2, commandScroll.height - answerSection.height) : 2
                    }
                }
            }
        }

        // The new-task form face.
        ColumnLayout {
            id: taskForm
            objectName: "new-task-form"
            anchors.fill: parent
            spacing: 0
            visible: sheet.commandPalette.face === "newTask"
            readonly property var task: sheet.commandPalette.newTask
            readonly property bool running: task.running === true
            Shortcut {
                sequences: ["Ctrl+Return", "Ctrl+Enter"]
                enabled: taskForm.visible && !taskForm.running
                onActivated: sheet.commandPalette.startTask()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                spacing: 10
                // The chevron alone, in the accent colour; a screen reader says "Back".
                AbstractButton {
                    id: taskBackButton
                    objectName: "new-task-back"
                    implicitWidth: 24
                    implicitHeight: 24
                    focusPolicy: Qt.TabFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Back"
                    Keys.onReturnPressed: clicked()
                    Keys.onSpacePressed: clicked()
                    FocusRing {}
                    contentItem: Glyph {
                        objectName: "new-task-back-symbol"
                        name: "chevron.left"
                        color: sheet.theme.accent
                        opacity: taskBackButton.pressed ? 0.6 : 1
                        font.pixelSize: sheet.theme.textSize + 6
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: sheet.commandPalette.taskBack()
                }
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
                // While the task runs the button's label is its progress; it keeps its width.
                Button {
                    id: startButton
                    objectName: "new-task-start"
                    text: "Start"
                    enabled: !taskForm.running
                    onClicked: sheet.commandPalette.startTask()
                    TextMetrics { id: startMetrics; font: startButton.font; text: startButton.text }
                    contentItem: Item {
                        implicitWidth: startMetrics.width
                        implicitHeight: startMetrics.height
                        Text {
                            objectName: "new-task-start-label"
                            anchors.centerIn: parent
                            visible: !taskForm.running
                            text: startButton.text
                            font: startButton.font
                            color: startButton.palette.buttonText
                        }
                        BusyIndicator {
                            objectName: "new-task-start-progress"
                            anchors.centerIn: parent
                            running: taskForm.running
                            visible: running
                            width: Math.min(parent.height + 6, 22)
                            height: width
                        }
                    }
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
            AnswerScroll {
                id: taskScroll
                objectName: "new-task-content"
                answer: taskOutcome
                fields: taskFields
                Component.onCompleted: sheet.commandPalette.taskAnswerArrived.connect(taskScroll, taskScroll.follow)
                ColumnLayout {
                    id: taskFields
                    width: taskScroll.availableWidth - 28
                    x: 14
                    y: 14
                    spacing: 12
                    Text { text: "Branch"; color: sheet.theme.text; font.pixelSize: sheet.theme.textSize - 1 }
                    TextField {
                        objectName: "new-task-branch"
                        Layout.fillWidth: true
                        placeholderText: "Branch name"
                        enabled: !taskForm.running
                        text: taskForm.task.branch || ""
                        onTextEdited: sheet.commandPalette.setTaskField("branch", text)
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
                        onActivated: sheet.commandPalette.setTaskField("kind", currentValue)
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
                        onTextChanged: if (text !== (taskForm.task.prompt || "")) sheet.commandPalette.setTaskField("prompt", text)
                        Keys.onReturnPressed: (event) => {
                            if (event.modifiers & Qt.ControlModifier) sheet.commandPalette.startTask()
                            else event.accepted = false
                        }
                    }
                    ColumnLayout {
                        id: taskOutcome
                        objectName: "new-task-outcome"
                        visible: (taskForm.task.answer || "").length > 0 || (taskForm.task.refused || "").length > 0
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: sheet.theme.secondary; opacity: 0.4 }
                        RowLayout {
                            objectName: "new-task-refused"
                            visible: (taskForm.task.refused || "").length > 0
                            Layout.fillWidth: true
                            spacing: 5
                            Glyph { name: "exclamationmark.triangle.fill"; color: "#d0453a"; font.pixelSize: sheet.theme.textSize }
                            TextEdit {
                                objectName: "new-task-refused-text"
                                readOnly: true
                                selectByMouse: true
                                text: taskForm.task.refused || ""
                                color: "#d0453a"
                                font.pixelSize: sheet.theme.textSize
                                wrapMode: TextEdit.Wrap
                                Layout.fillWidth: true
                            }
                        }
                        TextEdit {
                            objectName: "new-task-answer"
                            visible: (taskForm.task.answer || "").length > 0
                            readOnly: true
                            selectByMouse: true
                            text: taskForm.task.answer || ""
                            color: sheet.theme.text
                            // The theme's monospaced font where it is installed: a missing
                            // family would fall back to a proportional one.
                            font.family: Qt.fontFamilies().indexOf(sheet.theme.monoFont) >= 0 ? sheet.theme.monoFont : "monospace"
                            font.pixelSize: sheet.theme.textSize - 1
                            wrapMode: TextEdit.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    // Room below a short outcome, so that its top can meet the top of the view.
                    Item {
                        implicitHeight: taskOutcome.visible ? Math.max(2, taskScroll.height - taskOutcome.height) : 2
                    }
                }
            }
        }
    }
}
