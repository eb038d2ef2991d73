#pragma once
// Opens the main window where MainWindowPlacement puts it, from the size and state the user
// defaults remember, and keeps those up to date as the user resizes or maximises the window.
//
// Threads: main thread only.

class QWindow;

namespace tolvan {

class UserDefaults;

namespace MainWindowFrame {

/// Places `window` inside its screen's work area at the remembered size (maximised when it was
/// at quit) and remembers its later sizes and state in `defaults`, which must outlive the
/// window's connections (they go with the window).
void attach(QWindow& window, UserDefaults& defaults);

} // namespace MainWindowFrame

} // namespace tolvan
