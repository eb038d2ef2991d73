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

} // namespace DaemonService

} // namespace tolvan
