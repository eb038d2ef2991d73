// tolvan: the desktop app. It keeps the local tolvand and the multiplexer running, links to every
// machine's tolvand, and shows the fleet's attention queue in its tray item and main window.

#include "app/shell/AppDelegate.hpp"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tolvan");
    // The tray item keeps the app running when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    tolvan::AppDelegate delegate(app);
    delegate.launch();
    int status = QApplication::exec();
    delegate.terminate();
    return status;
}
