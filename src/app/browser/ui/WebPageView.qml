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
    // A load that began and then a new address is a new document; an address changed without
    // a load (a fragment, a page's own route) is the same document, its errors and pick kept.
    onUrlChanged: browser.addressChanged(view.url.toString(), view.canGoBack, view.canGoForward)
    onLoadingChanged: function (info) {
        if (info.status === WebEngineView.LoadStartedStatus)
            browser.loadStarted(info.url.toString())
        else
            browser.finished(view.url.toString(), view.canGoBack, view.canGoForward)
    }
    onJavaScriptConsoleMessage: function (level, message, line, source) {
        browser.consoleMessage(level, message, line, source)
    }
    onRenderProcessTerminated: function (status, code) {
        engineStopped("The page stopped (its renderer ended with " + code + ")")
    }
}
