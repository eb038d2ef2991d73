pragma ComponentBehavior: Bound
// One machine's multiplexer section: its header, and while connected the version, the
// configuration, the live hand-off, agent detection, integrations, plugins and stopping the
// server, each with its failure in place. Destructive steps ask first.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tolvan.Common
import Tolvan.Administration

Column {
    id: section
    required property AdministrationViewModel administration
    required property var machine
    required property var theme
    readonly property string name: machine.name
    readonly property var handoff: machine.handoff
    objectName: "panex-settings-machine-" + name
    spacing: 12

    // Flat, so only its text shows: it takes the text's width, not the style's wide minimum,
    // which at the window's smallest size pushed a row's last button past the page's edge.
    component SmallButton: Button {
        flat: true
        font.pixelSize: section.theme.textSize - 1
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
    }
    component Busy: BusyIndicator {
        running: visible
        implicitWidth: section.theme.textSize + 6
        implicitHeight: section.theme.textSize + 6
    }

    // Header: the machine and whether it is connected.
    Row {
        spacing: 8
        Glyph {
            objectName: "panex-settings-header-mark-" + section.name
            name: section.machine.connected ? "checkmark.circle.fill" : "xmark.circle"
            color: section.machine.connected ? section.theme.success : section.theme.secondary
            font.pixelSize: section.theme.textSize + 1
        }
        Text {
            text: section.name
            color: section.theme.text
            font.pixelSize: section.theme.textSize + 1
            font.weight: Font.DemiBold
        }
    }
    WarningLine {
        objectName: "panex-settings-disconnected-" + section.name
        visible: !section.machine.connected
        theme: section.theme
        symbol: "bolt.slash"
        colour: section.theme.secondary
        text: "Not connected"
        size: section.theme.textSize
    }

    Column {
        id: content
        visible: section.machine.connected
        width: parent.width
        leftPadding: 10
        spacing: 14
        readonly property real inner: width - leftPadding

        // Version and protocol.
        Column {
            objectName: "panex-settings-version-" + section.name
            width: content.inner
            spacing: 4
            RowLayout {
                width: parent.width
                Text { text: "Version"; color: section.theme.text; font.pixelSize: section.theme.textSize }
                Item { Layout.fillWidth: true }
                Busy { visible: section.machine.version.loading }
                SmallButton {
                    objectName: "panex-settings-check-" + section.name
                    text: "Check now"
                    enabled: !section.machine.version.loading
                    onClicked: section.administration.checkNow(section.name)
                }
            }
            Text {
                visible: text.length > 0
                text: section.machine.version.line || ""
                color: section.theme.secondary
                font.pixelSize: section.theme.textSize - 1
            }
            WarningLine {
                width: parent.width
                theme: section.theme
                text: section.machine.version.line ? (section.machine.version.warning || "") : (section.machine.version.error || "")
            }
        }

        // Configuration: reload and its outcome.
        Column {
            objectName: "panex-settings-reload-config-" + section.name
            width: content.inner
            spacing: 4
            RowLayout {
                width: parent.width
                Text { text: "Config"; color: section.theme.text; font.pixelSize: section.theme.textSize }
                Item { Layout.fillWidth: true }
                Busy { visible: section.machine.config.reloading }
                SmallButton {
                    objectName: "panex-settings-reload-config-button-" + section.name
                    visible: !section.machine.config.reloading
                    text: "Reload config"
                    palette.buttonText: section.theme.accent
                    onClicked: section.administration.reloadConfig(section.name)
                }
            }
            WarningLine {
                objectName: "panex-config-diagnostic-" + section.name
                width: parent.width
                theme: section.theme
                size: section.theme.textSize - 1
                text: section.machine.config.diagnostic || ""
            }
            Text {
                objectName: "panex-config-reconnecting-" + section.name
                visible: section.machine.config.reconnecting === true
                text: "Reconnecting to panex; this warning may have changed."
                color: section.theme.secondary
                font.pixelSize: section.theme.textSize - 2
            }
            Text {
                objectName: "panex-settings-last-reload-" + section.name
                visible: text.length > 0
                text: section.machine.config.lastReload || ""
                color: section.theme.secondary
                font.pixelSize: section.theme.textSize - 1
            }
            Repeater {
                model: section.machine.config.diagnostics || []
                delegate: Text {
                    required property string modelData
                    width: content.inner
                    wrapMode: Text.Wrap
                    text: modelData
                    color: section.theme.secondary
                    font.pixelSize: section.theme.textSize - 2
                }
            }
            WarningLine { width: parent.width; theme: section.theme; text: section.machine.config.error || "" }
        }

        // Release notes and announcements; an entry opens in the reader.
        Column {
            objectName: "panex-updates-" + section.name
            width: content.inner
            spacing: 8
            Text { text: "What's new"; color: section.theme.text; font.pixelSize: section.theme.textSize }
            WarningLine {
                objectName: "panex-updates-status-" + section.name
                width: parent.width
                theme: section.theme
                size: section.theme.textSize - 1
                colour: section.theme.secondary
                symbol: section.machine.updates.statusSymbol || ""
                text: section.machine.updates.status
            }
            Repeater {
                model: section.machine.updates.rows
                delegate: ItemDelegate {
                    id: updateRow
                    required property var modelData
                    required property int index
                    objectName: "panex-update-" + modelData.kind + "-" + section.name
                    width: content.inner
                    padding: 2
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: modelData.title
                    onClicked: section.administration.openUpdate(section.name, updateRow.index)
                    contentItem: RowLayout {
                        spacing: 8
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: updateRow.modelData.title
                                color: section.theme.accent
                                font.pixelSize: section.theme.textSize - 1
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: updateRow.modelData.subtitle
                                color: section.theme.secondary
                                font.pixelSize: section.theme.textSize - 2
                            }
                        }
                        Glyph {
                            name: "chevron.right"
                            color: section.theme.secondary
                            font.pixelSize: section.theme.textSize - 1
                            Accessible.ignored: true
                        }
                    }
                    background: FocusRing { radius: 4 }
                }
            }
            WarningLine {
                width: parent.width
                theme: section.theme
                size: section.theme.textSize - 1
                colour: section.theme.secondary
                symbol: "clock"
                text: section.machine.updates.marking ? "Marking as read…" : ""
            }
            // The watch's own words as they came, without a warning's mark.
            Text {
                objectName: "panex-updates-error-" + section.name
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: section.machine.updates.error
                color: section.theme.blocked
                font.pixelSize: section.theme.textSize - 1
            }
        }

        // The live hand-off.
        Disclosure {
            objectName: "panex-handoff-" + section.name
            width: content.inner
            theme: section.theme
            open: section.machine.open.handoff
            onToggled: section.administration.toggleGroup(section.name, "handoff")
            title: "Running server"
            Column {
                width: content.inner - 14
                spacing: 10
                enabled: section.handoff.phase !== "running"
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Switch to an installed panex executable while keeping pane processes running. Clients briefly reconnect."
                    color: section.theme.secondary
                    font.pixelSize: section.theme.textSize - 1
                }
                Text { text: "Executable on " + section.name; color: section.theme.text; font.pixelSize: section.theme.textSize - 1 }
                TextField {
                    objectName: "panex-handoff-executable"
                    width: Math.min(parent.width, 420)
                    placeholderText: "Current executable"
                    text: section.handoff.executable
                    onTextEdited: section.administration.setHandoffText(section.name, "executable", text)
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Leave empty to use the running server's executable. This does not download an update."
                    color: section.theme.secondary
                    font.pixelSize: section.theme.textSize - 2
                }
                Text { text: "Expected version (optional)"; color: section.theme.text; font.pixelSize: section.theme.textSize - 1 }
                TextField {
                    objectName: "panex-handoff-version"
                    width: Math.min(parent.width, 420)
                    text: section.handoff.version
                    onTextEdited: section.administration.setHandoffText(section.name, "version", text)
                }
                Text { text: "Expected protocol (optional)"; color: section.theme.text; font.pixelSize: section.theme.textSize - 1 }
                TextField {
                    objectName: "panex-handoff-protocol"
                    width: Math.min(parent.width, 420)
                    text: section.handoff.protocol
                    onTextEdited: section.administration.setHandoffText(section.name, "protocol", text)
                }
                Row {
                    visible: section.handoff.phase === "running"
                    spacing: 6
                    Busy { visible: parent.visible }
                    Text { text: "Transferring the session…"; color: section.theme.secondary; font.pixelSize: section.theme.textSize - 1 }
                }
                WarningLine {
                    objectName: "panex-handoff-outcome-" + section.name
                    width: parent.width
                    theme: section.theme
                    size: section.theme.textSize - 1
                    visible: section.handoff.phase === "confirmed" || section.handoff.phase === "refused" || section.handoff.phase === "uncertain"
                    symbol: section.handoff.phase === "confirmed" ? "checkmark.circle"
                          : section.handoff.phase === "uncertain" ? "questionmark.circle"
                          : "exclamationmark.triangle"
                    colour: section.handoff.phase === "confirmed" ? section.theme.success : section.theme.blocked
                    text: section.handoff.phase === "confirmed" ? "panex confirmed the handoff." : section.handoff.phaseText
                }
                SmallButton {
                    objectName: "panex-handoff-review"
                    text: "Review handoff…"
                    enabled: section.handoff.canReview
                    palette.buttonText: section.theme.accent
                    onClicked: section.administration.reviewHandoff(section.name)
                }
                Text {
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: section.handoff.note
                    color: section.theme.secondary
                    font.pixelSize: section.theme.textSize - 1
                }
            }
        }

        // Agent detection.
        Disclosure {
            objectName: "panex-settings-manifests-" + section.name
            width: content.inner
            theme: section.theme
            open: section.machine.open.manifests
            onToggled: section.administration.toggleGroup(section.name, "manifests")
            title: section.machine.manifestsTitle
            Repeater {
                model: section.machine.manifests
                delegate: Column {
                    id: manifestRow
                    required property var modelData
                    width: content.inner - 14
                    spacing: 2
                    RowLayout {
                        width: parent.width
                        Text { text: manifestRow.modelData.agent; color: section.theme.text; font.pixelSize: section.theme.textSize - 1 }
                        Item { Layout.fillWidth: true }
                        Text { text: manifestRow.modelData.version; color: section.theme.secondary; font.pixelSize: section.theme.textSize - 1 }
                    }
                    Text { text: manifestRow.modelData.source; color: section.theme.faint; font.pixelSize: section.theme.textSize - 3 }
                    WarningLine { width: parent.width; theme: section.theme; size: section.theme.textSize - 3; text: manifestRow.modelData.warning }
                }
            }
            Row {
                spacing: 6
                Busy { visible: section.machine.manifestsReloading }
                SmallButton {
                    objectName: "panex-settings-reload-manifests-" + section.name
                    text: "Reload manifests"
                    enabled: !section.machine.manifestsReloading
                    onClicked: section.administration.reloadManifests(section.name)
                }
            }
            WarningLine { width: content.inner - 14; theme: section.theme; text: section.machine.manifestsError }
        }

        // Integrations.
        Disclosure {
            objectName: "panex-settings-integrations-" + section.name
            width: content.inner
            theme: section.theme
            open: section.machine.open.integrations
            onToggled: section.administration.toggleGroup(section.name, "integrations")
            title: section.machine.integrationsTitle
            Repeater {
                model: section.machine.integrations
                delegate: RowLayout {
                    id: integrationRow
                    required property var modelData
                    objectName: "panex-settings-integration-" + modelData.target
                    width: content.inner - 14
                    Column {
                        spacing: 2
                        Text { text: integrationRow.modelData.label; color: section.theme.text; font.pixelSize: section.theme.textSize - 1 }
                        Text { text: integrationRow.modelData.state; color: section.theme.secondary; font.pixelSize: section.theme.textSize - 3 }
                    }
                    Item { Layout.fillWidth: true }
                    Busy { visible: integrationRow.modelData.working }
                    Repeater {
                        model: integrationRow.modelData.working ? [] : integrationRow.modelData.buttons
                        delegate: SmallButton {
                            required property string modelData
                            objectName: "panex-settings-integration-" + integrationRow.modelData.target + "-" + modelData
                            text: modelData
                            palette.buttonText: modelData === "Uninstall" ? section.theme.blocked : section.theme.text
                            onClicked: modelData === "Uninstall"
                                       ? section.administration.askUninstall(section.name, integrationRow.modelData.target)
                                       : section.administration.install(section.name, integrationRow.modelData.target)
                        }
                    }
                }
            }
            WarningLine { width: content.inner - 14; theme: section.theme; text: section.machine.integrationsError }
        }

        // Plugins, their actions and command logs.
        Disclosure {
            objectName: "panex-settings-plugins-" + section.name
            width: content.inner
            theme: section.theme
            open: section.machine.open.plugins
            onToggled: section.administration.toggleGroup(section.name, "plugins")
            title: section.machine.pluginsTitle
            Repeater {
                model: section.machine.plugins
                delegate: Column {
                    id: pluginRow
                    required property var modelData
                    objectName: "panex-settings-plugin-" + modelData.id
                    width: content.inner - 14
                    spacing: 4
                    RowLayout {
                        width: parent.width
                        // A long name gives way to the switch, which stays whole.
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text { width: parent.width; elide: Text.ElideRight; text: pluginRow.modelData.name; color: section.theme.text; font.pixelSize: section.theme.textSize - 1 }
                            Text { width: parent.width; elide: Text.ElideRight; text: pluginRow.modelData.version; color: section.theme.secondary; font.pixelSize: section.theme.textSize - 3 }
                        }
                        Busy { visible: pluginRow.modelData.working }
                        Switch {
                            objectName: "panex-settings-plugin-enabled-" + pluginRow.modelData.id
                            visible: !pluginRow.modelData.working
                            checked: pluginRow.modelData.enabled
                            Accessible.name: "Enabled"
                            onToggled: section.administration.setPlugin(section.name, pluginRow.modelData.id, checked)
                        }
                    }
                    Repeater {
                        model: pluginRow.modelData.warnings
                        delegate: WarningLine {
                            required property string modelData
                            width: pluginRow.width
                            theme: section.theme
                            size: section.theme.textSize - 3
                            text: modelData
                        }
                    }
                    RowLayout {
                        width: parent.width
                        spacing: 14
                        SmallButton {
                            objectName: "panex-settings-plugin-log-" + pluginRow.modelData.id
                            font.pixelSize: section.theme.textSize - 2
                            text: "Log"
                            onClicked: section.administration.toggleLog(section.name, pluginRow.modelData.id)
                        }
                        SmallButton {
                            objectName: "panex-settings-plugin-actions-" + pluginRow.modelData.id
                            font.pixelSize: section.theme.textSize - 2
                            text: "Actions"
                            onClicked: section.administration.toggleActions(section.name, pluginRow.modelData.id)
                        }
                        Item { Layout.fillWidth: true }
                        SmallButton {
                            objectName: "panex-settings-plugin-unlink-" + pluginRow.modelData.id
                            font.pixelSize: section.theme.textSize - 2
                            text: "Unlink"
                            palette.buttonText: section.theme.blocked
                            onClicked: section.administration.askUnlink(section.name, pluginRow.modelData.id)
                        }
                    }
                    // The plugin's latest command logs, newest first.
                    Column {
                        objectName: "panex-plugin-logs-" + pluginRow.modelData.id
                        visible: pluginRow.modelData.logOpen
                        width: parent.width
                        spacing: 12
                        Row {
                            visible: pluginRow.modelData.logs.length === 0 && pluginRow.modelData.logLoading
                            spacing: 6
                            Busy { visible: parent.visible }
                            Text { text: "Loading log…"; color: section.theme.secondary; font.pixelSize: section.theme.textSize - 3 }
                        }
                        Text {
                            visible: pluginRow.modelData.logs.length === 0 && !pluginRow.modelData.logLoading
                            text: pluginRow.modelData.logFailed ? "Couldn't load log." : "No log entries."
                            color: pluginRow.modelData.logFailed ? section.theme.blocked : section.theme.secondary
                            font.pixelSize: section.theme.textSize - 3
                        }
                        Repeater {
                            model: pluginRow.modelData.logs
                            delegate: Column {
                                id: logEntry
                                required property var modelData
                                objectName: "panex-plugin-log-" + modelData.id
                                width: pluginRow.width
                                spacing: 6
                                component Block: Column {
                                    property string title
                                    property string body
                                    visible: body.length > 0
                                    width: logEntry.width
                                    spacing: 2
                                    Text { text: parent.title; color: section.theme.secondary; font.pixelSize: section.theme.textSize - 3 }
                                    TextEdit {
                                        width: parent.width
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: Text.WrapAnywhere
                                        text: parent.body
                                        color: section.theme.text
                                        font.family: section.theme.monoFont || "monospace"
                                        font.pixelSize: section.theme.textSize - 2
                                    }
                                }
                                TextEdit {
                                    width: parent.width
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: Text.WrapAnywhere
                                    text: logEntry.modelData.command
                                    color: section.theme.text
                                    font.family: section.theme.monoFont || "monospace"
                                    font.pixelSize: section.theme.textSize - 2
                                }
                                Text {
                                    text: logEntry.modelData.status
                                    color: logEntry.modelData.failed ? section.theme.blocked : section.theme.secondary
                                    font.pixelSize: section.theme.textSize - 3
                                }
                                WarningLine { width: parent.width; theme: section.theme; text: logEntry.modelData.error }
                                Block { title: "Error output"; body: logEntry.modelData.stderr }
                                Block { title: "Output"; body: logEntry.modelData.stdout }
                            }
                        }
                    }
                    Column {
                        visible: pluginRow.modelData.actionsOpen
                        width: parent.width
                        Text {
                            visible: pluginRow.modelData.actions.length === 0
                            text: "No actions."
                            color: section.theme.faint
                            font.pixelSize: section.theme.textSize - 3
                        }
                        Repeater {
                            model: pluginRow.modelData.actions
                            delegate: RowLayout {
                                id: actionRow
                                required property var modelData
                                width: pluginRow.width
                                Text { text: actionRow.modelData.title; color: section.theme.text; font.pixelSize: section.theme.textSize - 2 }
                                Item { Layout.fillWidth: true }
                                Busy { visible: actionRow.modelData.running }
                                SmallButton {
                                    objectName: "panex-settings-plugin-run-" + pluginRow.modelData.id + "-" + actionRow.modelData.id
                                    visible: !actionRow.modelData.running
                                    text: "Run"
                                    onClicked: section.administration.runAction(section.name, pluginRow.modelData.id, actionRow.modelData.id)
                                }
                            }
                        }
                    }
                }
            }
            WarningLine { width: content.inner - 14; theme: section.theme; text: section.machine.pluginsError }
        }

        // Stopping the server.
        Column {
            width: content.inner
            spacing: 4
            Row {
                spacing: 6
                Busy { visible: section.machine.stopping }
                SmallButton {
                    objectName: "panex-settings-stop-" + section.name
                    text: "Stop panex…"
                    enabled: !section.machine.stopping
                    palette.buttonText: section.theme.blocked
                    onClicked: section.administration.askStop(section.name)
                }
            }
            WarningLine { width: parent.width; theme: section.theme; text: section.machine.stopError }
        }
    }

    // The confirmations: a destructive step names itself beside "Cancel".
    component Confirmation: Dialog {
        id: dialog
        property string confirmText
        property string message
        signal confirmed
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(440, Overlay.overlay ? Overlay.overlay.width - 40 : 440)
        Label {
            width: dialog.availableWidth
            wrapMode: Text.Wrap
            text: dialog.message
        }
        footer: DialogButtonBox {
            Button {
                objectName: dialog.objectName + "-cancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: dialog.objectName + "-accept"
                text: dialog.confirmText
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: confirmed()
        onRejected: section.administration.cancelConfirmation(section.name)
    }
    Confirmation {
        objectName: "panex-uninstall-confirmation-" + section.name
        visible: section.machine.uninstallMessage.length > 0
        title: "Uninstall this integration?"
        message: section.machine.uninstallMessage
        confirmText: "Uninstall"
        onConfirmed: section.administration.confirmUninstall(section.name)
    }
    Confirmation {
        objectName: "panex-unlink-confirmation-" + section.name
        visible: section.machine.unlinkMessage.length > 0
        title: "Unlink this plugin?"
        message: section.machine.unlinkMessage
        confirmText: "Unlink"
        onConfirmed: section.administration.confirmUnlink(section.name)
    }
    Confirmation {
        objectName: "panex-stop-confirmation-" + section.name
        visible: section.machine.stopConfirming
        title: "Stop panex on " + section.name + "?"
        message: "This ends every pane on " + section.name + ". It can't be undone from Tolvan."
        confirmText: "Stop panex"
        onConfirmed: section.administration.confirmStop(section.name)
    }
    // The reader: an entry's Markdown, closed or marked read.
    Dialog {
        id: reader
        visible: section.machine.updates.reading
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.max(380, Math.min(640, Overlay.overlay ? Overlay.overlay.width - 40 : 640))
        height: Math.max(360, Math.min(560, Overlay.overlay ? Overlay.overlay.height - 40 : 560))
        title: section.machine.updates.readingTitle || ""
        // The notes stand in from the dialog's edges as its title and buttons do.
        padding: 16
        background: Rectangle { color: section.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4); radius: 8 }
        Flickable {
            objectName: "panex-update-reader"
            anchors.fill: parent
            contentHeight: readerContent.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            Column {
                id: readerContent
                width: reader.availableWidth
                spacing: 16
                Text {
                    objectName: "panex-update-reader-header"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: section.machine.updates.readingHeader || ""
                    color: section.theme.secondary
                    font.pixelSize: section.theme.textSize - 1
                }
                // The release's notes from panex's own project, not an agent's message: no pane to
                // route its links through nor a message menu to offer, so Qt's Markdown draws them.
                TextEdit {
                    id: notes
                    objectName: "panex-update-reader-body"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    textFormat: TextEdit.MarkdownText
                    text: section.machine.updates.readingBody || ""
                    color: section.theme.text
                    font.pixelSize: section.theme.textSize
                }
            }
        }
        // Return marks the entry read, as the default button would, only while it may.
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: reader.visible && section.machine.updates.canMarkRead === true
            onActivated: reader.accept()
        }
        footer: DialogButtonBox {
            Button {
                objectName: "panex-update-close"
                text: "Close"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "panex-update-mark-read"
                text: "Mark as read"
                enabled: section.machine.updates.canMarkRead === true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: section.administration.markUpdateRead(section.name)
        onRejected: section.administration.closeUpdate(section.name)
    }

    // The reviewed hand-off: the pinned values, confirmed or cancelled. Its words can be
    // selected and copied (a long executable's path), and they scroll in a short window.
    component SheetText: TextEdit {
        width: parent ? parent.width : 0
        readOnly: true
        selectByMouse: true
        wrapMode: Text.Wrap
        color: section.theme.text
        selectionColor: section.theme.accent
        font.pixelSize: section.theme.textSize
    }
    Dialog {
        id: handoffSheet
        objectName: "panex-handoff-sheet-" + section.name
        visible: section.handoff.confirming
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.max(300, Math.min(480, Overlay.overlay ? Overlay.overlay.width - 40 : 480))
        height: Math.max(260, Math.min(implicitHeight, Overlay.overlay ? Overlay.overlay.height - 40 : implicitHeight))
        title: "Server handoff"
        padding: 16
        background: Rectangle { color: section.theme.background; border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4); radius: 8 }
        Flickable {
            objectName: "panex-handoff-sheet-scroll"
            anchors.fill: parent
            implicitHeight: sheetContent.implicitHeight
            contentHeight: sheetContent.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; visible: size < 1 }
            Column {
                id: sheetContent
                width: handoffSheet.availableWidth
                spacing: 16
                SheetText {
                    text: "Replace running panex on " + section.name + "?"
                    font.pixelSize: section.theme.textSize + 2
                    font.weight: Font.DemiBold
                }
                SheetText { text: "Pane processes transfer to the replacement server. Clients briefly reconnect." }
                SheetText {
                    objectName: "panex-handoff-sheet-executable"
                    // A path breaks anywhere: it has no spaces to wrap at.
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    text: "Executable: " + (section.handoff.confirmExecutable || "")
                }
                SheetText { visible: (section.handoff.confirmVersion || "").length > 0; text: "Expected version: " + (section.handoff.confirmVersion || "") }
                SheetText { visible: (section.handoff.confirmProtocol || "").length > 0; text: "Expected protocol: " + (section.handoff.confirmProtocol || "") }
            }
        }
        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: handoffSheet.visible
            onActivated: handoffSheet.accept()
        }
        footer: DialogButtonBox {
            Button {
                objectName: "panex-handoff-cancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "panex-handoff-confirm"
                text: "Replace panex"
                palette.buttonText: section.theme.accent
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: section.administration.confirmHandoff(section.name)
        onRejected: section.administration.cancelHandoff(section.name)
    }
}
