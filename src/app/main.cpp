// tolvan: the desktop app. It keeps the local tolvand and the multiplexer running, links to every
// machine's tolvand, and shows the fleet's attention queue in its tray item and main window.

#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"
#include "app/settings/ui/ControlStyle.hpp"
#include "app/shell/ui/AppDelegate.hpp"
#include "app/terminal/ui/ScreenFonts.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "platform/LargeBlocks.hpp"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#if TOLVAN_WITH_WEBENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class RunningApp { none, shown, silent };

// One app per user: a second start finds the first one's control socket answering, asks it to
// show its window and leaves, rather than taking the socket over (its clients would then reach
// the newcomer, and the newcomer's quit would delete the socket under the first).
RunningApp showRunningApp() {
    std::shared_ptr<tolvan::LineSocket> socket;
    try {
        socket = tolvan::LineSocket::connect(tolvan::TolvanPaths::appSocket(), 2);
    } catch (const std::exception&) {
        return RunningApp::none; // no socket, or one a crashed app left behind
    }
    try {
        socket->setReadTimeout(10);
        socket->writeJSON(tolvan::JSON::Object{
            {"id", 1}, {"method", "show"}, {"params", tolvan::JSON::Object{}}});
        std::optional<tolvan::JSON> reply = socket->readJSON();
        return reply && reply->member("result") ? RunningApp::shown : RunningApp::silent;
    } catch (const std::exception&) {
        return RunningApp::silent;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A conversation's long messages arrive again and again (a reply rewritten in place): each
    // form let go of is given back, not kept in the heap beside the newest.
    tolvan::mapLargeBlocksApart();
    // Answered before Qt starts: a package check or a user asking which build is installed needs
    // no display, no window and no daemon.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvan %s\n", TOLVAN_VERSION);
        return 0;
    }
    switch (showRunningApp()) {
    case RunningApp::none:
        break;
    case RunningApp::shown:
        std::printf("Tolvan is already running; its window is shown.\n");
        return 0;
    case RunningApp::silent:
        std::fprintf(stderr,
                     "tolvan: Tolvan is already running (%s answers connections) but "
                     "did not answer; quit it before starting another.\n",
                     tolvan::TolvanPaths::appSocket().c_str());
        return 1;
    }
    int status = 0;
    {
#if TOLVAN_WITH_WEBENGINE
        // The web engine shares the window's graphics context: set up before the application,
        // and the artifacts' private scheme before the engine.
        tolvan::artifacts::SecureArtifactPage::registerScheme();
        QtWebEngineQuick::initialize();
#endif
        // Drawn by Qt Quick's software renderer unless the user names another: on OpenGL this
        // Qt's text drawing writes past its glyph buffer for the colour emoji font's glyphs (the
        // attention bell is one, drawn in the first frame), and on a display without OpenGL
        // (a remote or virtual desktop) the window could not be made and the app aborted.
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
            qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QApplication app(argc, argv);
        QApplication::setApplicationName("Tolvan");
        QApplication::setApplicationVersion(TOLVAN_VERSION);
        // The tray item keeps the app running when its last window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        tolvan::ControlStyle::use();
        tolvan::ScreenFonts::install();
        tolvan::AppDelegate delegate(app);
        delegate.launch();
        status = QApplication::exec();
        delegate.terminate();
    }
    // Everything durable is written by now. One-shot calls to daemons (the prompt mirror's, a
    // search's) may still be finishing on their own threads; the static destructors a normal
    // exit runs would take their libraries' state (the JSON parser's) away beneath them.
    std::fflush(nullptr);
    std::_Exit(status);
}
