#include "StatusReport.hpp"

#include "Cli.hpp"
#include "SimError.hpp"

namespace panexsim {

bool sendStatusReport(const std::string& socketPath, const std::string& method,
                      const panex::PanexJSON& params) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            callServer(socketPath, method, params, 10000);
            return true;
        } catch (const SimError&) {
            // A busy machine can hold the reply past the deadline; a server that is gone
            // refuses the connection at once, so the retries cost nothing then.
        }
    }
    return false;
}

} // namespace panexsim
