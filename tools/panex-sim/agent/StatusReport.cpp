#include "StatusReport.hpp"

#include "Cli.hpp"
#include "SimError.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace panexsim {
namespace {

// About 35 s of pauses in all: a server launching many panes at once can leave its
// listening queue full for that long, and a report lost then is lost for good.
constexpr int attempts = 40;

} // namespace

bool sendStatusReport(const std::string& socketPath, const std::string& method,
                      const panex::PanexJSON& params) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            callServer(socketPath, method, params, 10000);
            return true;
        } catch (const SimError&) {
            // A busy server can hold the reply past the deadline, and when many agents start
            // at once its listening queue is full and connecting fails at once: back off so
            // the queue drains before the next try.
            if (attempt + 1 < attempts)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min(1000, 50 << attempt)));
        }
    }
    return false;
}

} // namespace panexsim
