#pragma once
// tolvand as a service of the user's systemd instance, so that it keeps running after the app
// quits: whether that mode applies, starting the service, bringing its program up to date, and the
// daemon's state for the set-up checklist. The unit is the one the project ships
// (contrib/systemd/tolvand.service), running ~/.local/bin/tolvand.
//
// Every operation but usesService() may block: it runs systemctl or pings tolvand. They run on
// the machine manager's hub queue, or in the checklist's pass.

#include <optional>
#include <string>

namespace tolvan {

namespace DaemonService {

/// False when TOLVAN_CONFIG or TOLVAND_SOCKET is set and not empty: the app then runs tolvand as
/// its own child on that configuration or socket.
bool usesService();
/// The user unit's file: ~/.config/systemd/user/tolvand.service.
std::string unitPath();
/// The program the unit runs: ~/.local/bin/tolvand.
std::string installedProgram();
/// True when the user has installed the unit.
bool serviceInstalled();
/// `systemctl --user <verb> tolvand.service`; whether it exited with status 0.
bool systemctl(const std::string& verb);
/// When the tolvand answering on `socket` is not `program` (its "binary" identity differs) and
/// the unit is installed, copies `program` over the installed one and restarts the service;
/// whether it did.
bool refreshIfStale(const std::string& socket, const std::string& program);

enum class State { running, starting, runningWhileAppOpen, failed };
struct Status {
    State state = State::failed;
    std::string detail;
};
/// The daemon's state as the checklist shows it.
Status status(const std::string& socket);

/// The app as a login item: an XDG autostart entry ("$XDG_CONFIG_HOME/autostart/tolvan.desktop",
/// else under ~/.config) that runs this program at the start of a desktop session. The entry
/// names the program's path, so an app that moved rewrites it.
class LoginItem {
public:
    LoginItem(std::string entryPath, std::string program);
    /// The entry of the user's desktop session for the running program.
    static LoginItem forThisApp();

    /// Applies the setting; nothing when the service mode does not apply (a private
    /// configuration or socket) or the value was applied last time. A program in a build tree
    /// is not written (its entry is removed) and says why in `error()`. A failure is kept in
    /// `error()` and the next call tries again.
    void set(bool enabled);
    /// Whether the entry exists and runs this program.
    bool enabled() const;
    const std::optional<std::string>& error() const { return error_; }
    /// The entry's text for `program`.
    static std::string entryText(const std::string& program);
    /// Whether `program` lies in a build tree (a folder above it holds a CMakeCache.txt): such
    /// a program is never written into the entry.
    static bool inBuildTree(const std::string& program);

private:
    std::string entryPath_;
    std::string program_;
    std::optional<bool> applied_;
    std::optional<std::string> error_;
};

} // namespace DaemonService

} // namespace tolvan
