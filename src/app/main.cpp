// tolvan: the desktop app. It keeps the local tolvand and the multiplexer running, links to every
// machine's tolvand, and shows the fleet's attention queue in its tray item and main window.

#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"
#include "app/settings/ui/ControlStyle.hpp"
#include "app/shell/ui/AppDelegate.hpp"
#include "app/terminal/ui/ScreenFonts.hpp"

#include <QApplication>
#if TOLVAN_WITH_WEBENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // Answered before Qt starts: a package check or a user asking which build is installed needs
    // no display, no window and no daemon.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvan %s\n", TOLVAN_VERSION);
        return 0;
    }
    int status = 0;
    {
#if TOLVAN_WITH_WEBENGINE
        // The web engine shares the window's graphics context: set up before the application,
        // and the artifacts' private scheme before the engine.
        tolvan::artifacts::SecureArtifactPage::registerScheme();
        QtWebEngineQuick::initialize();
#endif
        QApplication app(argc, argv);
        QApplication::setApplicationName("Tolvan");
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
