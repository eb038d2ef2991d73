// Grabs a global key combination on the X display in DISPLAY, presses it through the XTest
// extension as a keyboard would, and exits 0 once the hot key's action ran (1 after 5 s without,
// 2 when no X11 session or no grab). The app's tests run it against a private Xvfb server.

#include "app/shell/ui/GlobalHotKey.hpp"

#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>

// The session bus library Qt's xcb platform loads keeps a buffer until the process ends; it is
// not this program's leak.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const char* spec = argc > 1 ? argv[1] : "ctrl+shift+j";
    int pressed = 0;
    auto key = tolvan::GlobalHotKey::make(spec, [&] {
        ++pressed;
        app.quit();
    });
    if (!key || !key->grabbed()) {
        std::fprintf(stderr, "no grab of %s\n", spec);
        return 2;
    }
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11->display();
    auto press = [display](KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, 0);
    };
    QTimer::singleShot(100, [&] {
        press(XK_Control_L, true);
        press(XK_Shift_L, true);
        press(XK_j, true);
        press(XK_j, false);
        press(XK_Shift_L, false);
        press(XK_Control_L, false);
        XFlush(display);
    });
    QTimer::singleShot(5000, [&] { app.quit(); });
    app.exec();
    std::printf("pressed %d\n", pressed);
    return pressed == 1 ? 0 : 1;
}
