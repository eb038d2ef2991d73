#pragma once
// A tolvand child process for the end-to-end tests of the daemon, on a private socket and data
// folder beside a panex-sim of the test's own, and the reading of its pushes. Header only:
// daemon_tests builds SimProcess.cpp.

#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace tolvan {

/// A tolvand child process on a private socket and data folder.
class DaemonProcess {
public:
    DaemonProcess(const std::string& dir, const std::string& panexSocket, std::string records,
                  const std::string& name = "d", const std::string& machine = "testbox")
        : dir_(dir), records_(std::move(records)), socket_(dir + "/" + name + ".sock"),
          log_(dir + "/" + name + ".log") {
        pid_ = simtest::spawnProcess(
            {TOLVAND_BIN, "--socket", socket_, "--machine", machine, "--log", log_},
            environment(panexSocket));
        simtest::waitUntil([&] {
            try {
                DaemonClient(socket_).call("ping", {}, 2);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
    }
    ~DaemonProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    std::map<std::string, std::string> environment(const std::string& panexSocket) const {
        return {{"PANEX_SOCKET_PATH", panexSocket},
                {"PANEX_BIN_PATH", PANEX_SIM_BIN},
                {"TOLVAN_DATA_DIR", dir_ + "/data"},
                {"TOLVAN_CONFIG", dir_ + "/config.toml"},
                {"TOLVAN_RECORDS_HOME", records_}};
    }

    const std::string& socket() const { return socket_; }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string dir_;
    std::string records_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
};

/// The transcript of the next conversation push a subscribed `socket` reads, other events passed
/// over; nothing once the socket closed, or when no push came within its read timeout (then a
/// failure says so).
inline std::optional<JSON> nextConversationPush(LineSocket& socket) {
    for (;;) {
        std::optional<JSON> event;
        try {
            event = socket.readJSON();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "no push for 30 s: " << error.what();
        }
        if (!event)
            return std::nullopt;
        const auto* name = event->stringMember("event");
        const JSON* transcript = event->member("transcript");
        if (name && *name == "conversation" && transcript)
            return *transcript;
    }
}

/// The id of the stand-in's pane labelled so, once it lists it (within 20 s); "" when it never
/// does.
inline std::string simPaneLabelled(simtest::SimProcess& sim, const std::string& labelled) {
    std::string pane;
    simtest::waitUntil(
        [&] {
            panex::PanexJSON panes = sim.call("pane.list", panex::PanexJSON::object({}));
            for (const auto& p : *panes.member("panes")->asArray())
                if (const panex::PanexJSON* label = p.member("label");
                    label && label->asString() && *label->asString() == labelled)
                    pane = *p.member("pane_id")->asString();
            return !pane.empty();
        },
        std::chrono::seconds(20));
    return pane;
}

/// A connection to the daemon subscribed to its pushes and watching the pane's conversation
/// (its last 50 entries), reads timing out after 30 s.
inline std::shared_ptr<LineSocket> watchConversation(const std::string& daemonSocket,
                                                     const std::string& pane) {
    auto socket = LineSocket::connect(daemonSocket);
    socket->setReadTimeout(30);
    socket->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
    socket->writeJSON(JSON::Object{{"id", 2},
                                   {"method", "conversation.watch"},
                                   {"params", JSON::Object{{"pane", pane}, {"limit", "50"}}}});
    return socket;
}

} // namespace tolvan
