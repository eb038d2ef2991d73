#include "StatusReport.hpp"

#include "Cli.hpp"
#include "SimError.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace panexsim {
namespace {

// A report goes on being tried while the process that started the agent lives: a server that
// starts a thousand panes before it listens can take minutes on a busy machine, and a report lost
// then leaves its pane without an agent for good. When the server is gone the agent is orphaned
// (its terminal's session leader ends with it), and a cap bounds the rest.
constexpr auto patience = std::chrono::minutes(10);

} // namespace

bool sendStatusReport(const std::string& socketPath, const std::string& method,
                      const panex::PanexJSON& params) {
    static const pid_t starter = ::getppid();
    const auto end = std::chrono::steady_clock::now() + patience;
    for (int attempt = 0;; ++attempt) {
        try {
            callServer(socketPath, method, params, 10000);
            return true;
        } catch (const SimError&) {
            // A busy server can hold the reply past the deadline, and when many agents start
            // at once its listening queue is full and connecting fails at once: back off so
            // the queue drains before the next try.
            if (::getppid() != starter || std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(1000, 50 << std::min(attempt, 5))));
        }
    }
}

} // namespace panexsim
