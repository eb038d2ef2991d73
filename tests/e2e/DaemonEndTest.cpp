// tolvand told to end (the service stopped, the package removed, Ctrl+C in a terminal) removes
// the socket it served, so that no client, nor the app's next start, finds a file that nothing
// answers. A socket file that another daemon has bound at the same path since is not its own and
// stays.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tolvan;

namespace daemonende2e {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

/// Binds a fresh socket at `path` in place of whatever was there, as a second daemon would;
/// returns its descriptor.
int bindAnother(const std::string& path) {
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace daemonende2e

TEST(DaemonEnd, TheDaemonRemovesItsOwnSocketWhenToldToEnd) {
    using namespace daemonende2e;
    struct Case {
        const char* name;
        int signal;
        bool replaced; // another daemon bound the path after this one
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGTERM after another bound the path", SIGTERM, true},
    };
    e2e::System system({e2e::PaneSpec{"quiet", {"/bin/sh", "-c", "sleep 600"}}}, 1);
    e2e::Daemon& daemon = system.daemon();
    for (const Case& c : cases) {
        ASSERT_NO_THROW(daemon.start()) << c.name << "\n" << daemon.log();
        ASSERT_TRUE(exists(daemon.socket())) << c.name;
        int other = c.replaced ? bindAnother(daemon.socket()) : -1;
        if (c.replaced)
            ASSERT_GE(other, 0) << c.name;
        daemon.stop(c.signal);
        EXPECT_EQ(exists(daemon.socket()), c.replaced) << c.name << "\n" << daemon.log();
        if (other >= 0) {
            ::close(other);
            ::unlink(daemon.socket().c_str());
        }
    }
    for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        EXPECT_EQ(daemon.log().find(fault), std::string::npos) << daemon.log();
}
