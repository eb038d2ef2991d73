// The local end of a tunnel as a machine meets it: ssh refused, so nothing listens, and the
// reason is said from the lines that ended ssh, in one sentence with what to do.

#include "app/ssh/TunnelOpener.hpp"
#include "app/ssh/SSHBridgeError.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tolvan;

namespace {

struct Folder {
    std::string path =
        std::filesystem::temp_directory_path() / ("tolvan-tunnel-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

std::string openError(const TunnelOpener& opener) {
    try {
        opener.open(1);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(opened)";
}

} // namespace

TEST(TunnelOpener, ASocketNobodyListensOnShowsWhatSshSaidLast) {
    Folder folder;
    const std::string socket = folder.path + "/box.sock";
    const std::string log = folder.path + "/ssh-box.log";
    TunnelOpener opener(socket, log);
    // No log yet: the socket's own error.
    EXPECT_NE(openError(opener).find("cannot connect to " + socket), std::string::npos);

    std::ofstream(log) << "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
                          "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                          "Host key for box has changed and you have requested strict checking.\n"
                          "Host key verification failed.\r\n\n";
    EXPECT_EQ(openError(opener),
              "The host key of box has changed since this computer last trusted it: check with "
              "whoever runs it that the new key is right before you remove the old one "
              "(ssh-keygen -R box).");
    // The machine's name given: the reasons name it.
    EXPECT_EQ(openError(TunnelOpener(socket, log, "me@box.lan")),
              "The host key of me@box.lan has changed since this computer last trusted it: check "
              "with whoever runs it that the new key is right before you remove the old one "
              "(ssh-keygen -R box).");
    // Control characters from the far side never reach the machine's row.
    std::ofstream(log) << "ssh: connect to host box port 22: \x1b[31mConnection refused\n";
    EXPECT_EQ(openError(opener),
              "box refused the connection: check that its SSH server runs and that the port is "
              "right.");
    std::ofstream(log) << "mux_client_request_session: \x1b[31msession request failed\x07\n";
    EXPECT_EQ(openError(opener), "mux_client_request_session: [31msession request failed");
    std::ofstream(log, std::ios::trunc) << "\n\n";
    EXPECT_NE(openError(opener).find("cannot connect to"), std::string::npos);

    // Once ssh listens, the channel opens whatever the log says.
    auto listener = LineSocket::listen(socket);
    std::ofstream(log) << "Host key verification failed.\n";
    EXPECT_EQ(openError(opener), "(opened)");
}

TEST(TunnelOpener, TheLogOfATunnelIsNamedAfterItsSocket) {
    const std::string log = TunnelOpener::logPath("/some/where/machines/box.lan.sock");
    EXPECT_TRUE(log.ends_with("/logs/ssh-box.lan.log")) << log;
}
