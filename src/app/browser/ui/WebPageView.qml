// The page itself, loaded only where Qt WebEngine is installed. The page scripts run in the
// browser's isolated world, and the channel to the app is offered in that world alone.
import QtQuick
import QtWebEngine
import QtWebChannel

WebEngineView {
    id: view
    required property var browser
    signal engineStopped(string why)

    profile: browser.profile
    url: browser.url
    webChannel: channel
    webChannelWorld: view.browser.scriptWorld

    WebChannel { id: channel }

    function pick() { view.runJavaScript(view.browser.pickScript, view.browser.scriptWorld) }

    Component.onCompleted: {
        channel.registerObject("tolvan", browser.channel)
        const lib = WebEngine.script()
        lib.name = "qwebchannel"
        lib.sourceUrl = "qrc:///qtwebchannel/qwebchannel.js"
        lib.injectionPoint = WebEngineScript.DocumentCreation
        lib.worldId = view.browser.scriptWorld
        lib.runsOnSubFrames = true
        view.userScripts.insert(lib)
        const errors = WebEngine.script()
        errors.name = "tolvanErrors"
        errors.sourceCode = browser.errorScript
        errors.injectionPoint = WebEngineScript.DocumentCreation
        errors.worldId = view.browser.scriptWorld
        errors.runsOnSubFrames = true
        view.userScripts.insert(errors)
    }
    // A new address is a new document (a fragment change too: the pick is dropped rather than
    // kept for a page that may have changed).
    onUrlChanged: browser.committed(view.url.toString(), view.canGoBack, view.canGoForward)
    onLoadingChanged: function (info) {
        if (info.status !== WebEngineView.LoadStartedStatus)
            browser.finished(view.url.toString(), view.canGoBack, view.canGoForward)
    }
    onJavaScriptConsoleMessage: function (level, message, line, source) {
        browser.consoleMessage(level, message, line, source)
    }
    onRenderProcessTerminated: function (status, code) {
        engineStopped("The page stopped (its renderer ended with " + code + ")")
    }
}
