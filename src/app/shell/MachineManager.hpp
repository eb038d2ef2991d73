#pragma once
// The processes the app itself keeps running on this computer: the multiplexer's server and the
// local tolvand (as a systemd user service when one is installed, else as the app's child with
// its log file). It brings them up at launch, checks them every 5 seconds, and stops the tolvand
// child when the app quits (the multiplexer server keeps running, as does a tolvand the service
// manager runs).
//
// Threads: the start, the watchdog ticks and the stop run on the serial queue "tolvan.local-hub",
// never on the main thread; `lock_` guards the shared fields for short reads and writes and is
// never held while a process runs or a ping waits.

#include "platform/Process.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Timer.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tolvan {

class MachineManager {
public:
    MachineManager();
    ~MachineManager();

    /// Queues the local hub start; `completion` runs once on the hub queue with nothing on
    /// success or the error's text.
    void startHub(std::optional<std::string> panex,
                  std::function<void(std::optional<std::string>)> completion);
    /// Pings the multiplexer; starts its server when it does not answer and waits for it
    /// (40 tries). Throws PanexError "panex_start" when it never answers.
    void ensurePanexServer(const std::optional<std::string>& panex);
    /// Makes sure tolvand answers on the daemon socket: through the service manager when the app
    /// uses one, else as a child; returns when it answers or after giving up.
    void ensureDaemon();
    /// Stops the watchdog and every child (not the multiplexer server); waits on the hub queue.
    void stop();

    /// The daemon socket as a fresh configuration names it.
    static std::string daemonSocket();
    /// Whether tolvand answers a ping within `timeout` seconds.
    static bool pingDaemon(const std::string& socket, double timeout);
    /// A log file of the data folder's "logs" folder, created when missing.
    static std::string logFile(const std::string& name);
    /// The tolvand program: the one beside the app's executable, else TOLVAND_PATH.
    static std::optional<std::string> daemonProgram();

private:
    bool stopping();

    SerialQueue hubQueue_;
    std::mutex lock_;
    bool stopping_ = false;                                     // lock_
    std::map<std::string, std::unique_ptr<Process>> processes_; // lock_
    std::unique_ptr<Process> panexServer_;                      // hub queue only
    std::unique_ptr<Timer> hubTimer_;                           // lock_
};

} // namespace tolvan
