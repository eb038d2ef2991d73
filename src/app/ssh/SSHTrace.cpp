/*
 * Writes trace lines to descriptor 2; both overloads consult one cached environment lookup, and
 * the callable one hands its built string to the other overload.
 */
#include "app/ssh/SSHTrace.hpp"

#include <cstdlib>
#include <unistd.h>

namespace tolvan {

bool sshDebugEnabled() {
    static const bool enabled = std::getenv("TOLVAN_SSH_DEBUG") != nullptr;
    return enabled;
}

void sshDebug(const std::string& message) {
    if (!sshDebugEnabled())
        return;
    std::string line = "ssh: " + message + "\n";
    (void)!::write(2, line.data(), line.size());
}

void sshDebug(const std::function<std::string()>& message) {
    if (sshDebugEnabled())
        sshDebug(message());
}

} // namespace tolvan
