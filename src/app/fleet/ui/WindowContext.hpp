#pragma once
// What a window's view-models reach besides their own state: the fleet, the remembered values,
// the drafts, the saved library, and the two things of the window they share (its notice line and
// the composer). The shell's window models provide it, so a feature's view-model never needs the
// shell that owns it.
//
// Threads: main thread only, like the fleet.

#include <QString>

namespace tolvan {

class DraftStore;
class Fleet;
class SavedLibraryController;
class UserDefaults;

class WindowContext {
public:
    virtual ~WindowContext() = default;
    virtual Fleet& fleet() = 0;
    virtual UserDefaults& defaults() = 0;
    virtual DraftStore& drafts() = 0;
    /// The saved library; nothing when it could not be opened.
    virtual SavedLibraryController* library() = 0;
    /// Shows a line in the window's notice.
    virtual void setNotice(const QString& text) = 0;
    /// Asks the composer to read the selected pane's draft again.
    virtual void refreshComposer() = 0;
};

} // namespace tolvan
