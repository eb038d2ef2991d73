// The artifact's page, loaded only where Qt WebEngine can draw. It runs in the page's own
// profile (see SecureArtifactPage): no channel into the app, no scripts of the app's, no new
// windows, no downloads, no permissions, no file picker; every navigation is judged first.
import QtQuick
import QtWebEngine

WebEngineView {
    id: view
    required property var page
    objectName: "artifact-web-view"
    profile: page.profile
    url: page.startUrl

    settings.javascriptEnabled: true
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.javascriptCanPaste: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    settings.pluginsEnabled: false
    settings.screenCaptureEnabled: false
    settings.allowWindowActivationFromJavaScript: false
    settings.autoLoadIconsForPage: false

    onNavigationRequested: function (request) {
        if (page.allowsNavigation(request.url, request.isMainFrame))
            request.accept()
        else
            request.reject()
    }
    // A link or script that asks for a new window gets none.
    onNewWindowRequested: function (request) {}
    onFeaturePermissionRequested: function (origin, feature) {
        view.grantFeaturePermission(origin, feature, false)
    }
    onFileDialogRequested: function (request) {
        request.accepted = true
        request.dialogReject()
    }
    onContextMenuRequested: function (request) { request.accepted = true }
}
