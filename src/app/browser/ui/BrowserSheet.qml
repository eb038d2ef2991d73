// The in-app browser: a sheet over the main window while the link router shows a page. Top bar
// with Done, the address and Reload; the page with its status note; bottom bar with navigation,
// the system browser, the pick target and Review; the page review over it once captured.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: sheet
    required property var session
    required property var theme
    property string stopped: ""
    // The page's web view while one shows.
    QtObject { id: page; property var item: null }
    // A text button of the bars: flat, its words in `tint`.
    component BarButton: Button {
        id: barButton
        property color tint: sheet.theme.secondary
        flat: true
        font.pixelSize: sheet.theme.textSize + 1
        contentItem: Text {
            text: barButton.text
            font: barButton.font
            color: barButton.tint
            opacity: barButton.enabled ? 1 : 0.4
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
    visible: sheet.session.open
    color: theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: top.implicitHeight + 20
            color: Qt.darker(sheet.theme.background, 1.08)
            RowLayout {
                id: top
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                BarButton { text: "Done"; objectName: "browser-done"; tint: sheet.theme.accent; font.pixelSize: sheet.theme.textSize; onClicked: sheet.session.done() }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    spacing: 1
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: sheet.session.title
                        color: sheet.theme.text
                        font.pixelSize: sheet.theme.textSize
                        font.bold: true
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: sheet.width - 220
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        visible: sheet.session.through.length > 0
                        text: "through " + sheet.session.through
                        color: sheet.theme.secondary
                        font.pixelSize: sheet.theme.textSize - 3
                    }
                }
                Item { Layout.fillWidth: true }
                BarButton {
                    objectName: "browser-reload"
                    text: "↻"
                    tint: sheet.theme.accent
                    font.pixelSize: sheet.theme.textSize + 4
                    Accessible.name: "Reload"
                    enabled: page.item !== null
                    onClicked: page.item.reload()
                }
            }
        }

        Item {
            id: pageArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The page's view, made again for a page with another address (a new window for
            // it, with its machine's profile from the start).
            Repeater {
                model: sheet.session.open && sheet.session.engineProblem === "" && sheet.stopped === ""
                       ? [sheet.session.url] : []
                delegate: WebPageView {
                    objectName: "browser-page"
                    width: parent ? parent.width : 0
                    height: parent ? parent.height : 0
                    browser: sheet.session
                    onEngineStopped: function (why) { sheet.stopped = why }
                    Component.onCompleted: page.item = this
                    Component.onDestruction: if (page.item === this) page.item = null
                }
            }
            Text {
                objectName: "browser-unavailable"
                anchors.centerIn: parent
                width: parent.width - 80
                visible: sheet.session.engineProblem !== "" || sheet.stopped !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: sheet.theme.secondary
                font.pixelSize: sheet.theme.textSize + 1
                text: (sheet.session.engineProblem !== "" ? sheet.session.engineProblem : sheet.stopped)
                      + ". Open the page in the system browser."
            }
            // The note slides down from the page's top edge as it fades in, and back as it goes.
            Rectangle {
                id: noteBanner
                objectName: "browser-note"
                readonly property bool shown: sheet.session.note.length > 0
                // The last words stay while it leaves.
                property string words: ""
                onShownChanged: if (noteBanner.shown) noteBanner.words = sheet.session.note
                Connections {
                    target: sheet.session
                    function onStateChanged() { if (noteBanner.shown) noteBanner.words = sheet.session.note }
                }
                visible: opacity > 0
                opacity: shown ? 1 : 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: shown ? 10 : -height
                Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                Behavior on anchors.topMargin { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                width: noteText.implicitWidth + 28
                height: noteText.implicitHeight + 16
                radius: height / 2
                color: Qt.darker(sheet.theme.background, 1.15)
                Text {
                    id: noteText
                    anchors.centerIn: parent
                    text: noteBanner.words
                    color: sheet.theme.text
                    font.pixelSize: sheet.theme.textSize - 1
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bottom.implicitHeight + 20
            color: Qt.darker(sheet.theme.background, 1.08)
            RowLayout {
                id: bottom
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 22
                BarButton {
                    text: "Back"
                    enabled: sheet.session.canGoBack && page.item !== null
                    onClicked: page.item.goBack()
                }
                BarButton {
                    text: "Forward"
                    enabled: sheet.session.canGoForward && page.item !== null
                    onClicked: page.item.goForward()
                }
                BarButton {
                    objectName: "browser-system-browser"
                    text: "Open in System Browser"
                    onClicked: sheet.session.openInSystemBrowser()
                    // A page that opened nowhere is said here, where it was asked for.
                    ToolTip {
                        objectName: "browser-system-browser-problem"
                        visible: sheet.session.systemBrowserProblem.length > 0
                        text: sheet.session.systemBrowserProblem
                        delay: 0
                    }
                }
                BarButton {
                    objectName: "browser-share"
                    text: "Share"
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: "Copy the page's link"
                    onClicked: sheet.session.shareLink()
                }
                Item { Layout.fillWidth: true }
                BarButton {
                    objectName: "browser-pick-target"
                    text: sheet.session.targeted ? "Targeted" : "Target"
                    font.bold: true
                    enabled: page.item !== null
                    onClicked: { sheet.session.startPicking(); page.item.pick() }
                }
                // The review: white words on an accent capsule.
                Button {
                    id: reviewButton
                    objectName: "browser-review"
                    text: "Review"
                    font.bold: true
                    font.pixelSize: sheet.theme.textSize + 1
                    leftPadding: 18
                    rightPadding: 18
                    topPadding: 10
                    bottomPadding: 10
                    contentItem: Text {
                        text: reviewButton.text
                        font: reviewButton.font
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        objectName: "browser-review-capsule"
                        radius: height / 2
                        color: sheet.theme.accent
                        opacity: reviewButton.down ? 0.8 : 1
                    }
                    // Without a web view, what the window shows there is the capture.
                    onClicked: sheet.session.captureReview(page.item !== null ? page.item : pageArea)
                }
            }
        }
    }

    // The page review: the captured page, its target and errors, the user's words, and the
    // verdict sent to the page's agent.
    Rectangle {
        objectName: "browser-review-panel"
        anchors.fill: parent
        visible: sheet.session.reviewing
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 900)
            height: Math.min(parent.height - 40, 700)
            radius: 10
            color: sheet.theme.background
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Text {
                    text: "Review " + sheet.session.reviewAddress
                    color: sheet.theme.text
                    font.pixelSize: sheet.theme.textSize + 1
                    font.bold: true
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                Image {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    fillMode: Image.PreserveAspectFit
                    source: sheet.session.reviewImage
                    cache: false
                }
                Text {
                    text: (sheet.session.reviewTarget.length > 0 ? "Target: " + sheet.session.reviewTarget
                                                                 : "No target picked")
                          + " · " + sheet.session.errorCount + " page errors"
                          + (sheet.session.reviewRecipient.length > 0 ? " · to " + sheet.session.reviewRecipient : "")
                    color: sheet.theme.secondary
                    font.pixelSize: sheet.theme.textSize - 1
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                TextArea {
                    id: words
                    objectName: "browser-review-words"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80
                    placeholderText: "What should the agent change?"
                    wrapMode: TextEdit.Wrap
                }
                Text {
                    visible: sheet.session.reviewError.length > 0
                    text: sheet.session.reviewError
                    color: "#d9534f"
                    font.pixelSize: sheet.theme.textSize - 1
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Button { text: "Cancel"; onClicked: sheet.session.closeReview() }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "browser-review-markup"
                        text: "Mark up…"
                        onClicked: sheet.session.markUpReview()
                    }
                    Button { text: "Reject"; onClicked: sheet.session.sendReview("reject", words.text) }
                    Button { text: "Comment"; onClicked: sheet.session.sendReview("comment", words.text) }
                    Button {
                        objectName: "browser-review-send"
                        text: "Approve"
                        onClicked: sheet.session.sendReview("approve", words.text)
                    }
                }
            }
        }
    }
}
