// The app run from a build tree by a new user: a fresh home, no TOLVAND_PATH or PANEX_BIN_PATH,
// and the multiplexer's program only on PATH. The app must find that program and the tree's own
// tolvand (src/tolvand beside its src/app/shell/ui), start the daemon, and its set-up checklist
// must then say that panex is installed, where, and that the hub started.

#ifdef TOLVAN_WITH_APP

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tolvan;

namespace buildtreestarttest {

/// The checklist rows, by id, as the app's control socket gives them; nothing when it did not
/// answer.
std::optional<std::map<std::string, JSON>> checks(const std::string& socket) {
    std::optional<JSON> reply = e2e::controlRequest(socket, "setup", JSON::Object{{"show", false}});
    const JSON* result = reply ? reply->member("result") : nullptr;
    const JSON* rows = result ? result->member("checks") : nullptr;
    if (!rows || !rows->asArray())
        return std::nullopt;
    std::map<std::string, JSON> byID;
    for (const JSON& row : *rows->asArray())
        if (const auto* id = row.stringMember("id"))
            byID.emplace(*id, row);
    return byID;
}

std::string field(const JSON& row, const char* name) {
    const auto* text = row.stringMember(name);
    return text ? *text : "";
}

bool answers(const std::string& socket) {
    try {
        DaemonClient(socket).call("ping", JSON::Object{}, 2);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace buildtreestarttest

TEST(BuildTreeStart, TheAppFindsPanexOnPathAndTheTreesOwnDaemon) {
    using namespace buildtreestarttest;
    e2e::System system({e2e::PaneSpec{"quiet", {"/bin/sh", "-c", "sleep 600"}}}, 1);
    e2e::Scratch scene;
    const std::string dir = scene.path();
    for (const char* folder : {"/home", "/runtime", "/bin", "/data"})
        std::filesystem::create_directories(dir + folder);
    ::chmod((dir + "/runtime").c_str(), 0700);
    // The user's panex: only on PATH, under its own name.
    std::filesystem::create_symlink(PANEX_SIM_BIN, dir + "/bin/panex");
    const std::string appSocket = dir + "/app.sock";
    const std::string daemonSocket = dir + "/tolvand.sock";
    ASSERT_FALSE(answers(daemonSocket));

    pid_t app =
        simtest::spawnProcess({"/usr/bin/env", "-u", "TOLVAN_CONFIG", "-u", "TOLVAN_UI_TEST", "-u",
                               "TOLVAND_PATH", "-u", "PANEX_BIN_PATH", TOLVAN_APP_BIN},
                              {{"HOME", dir + "/home"},
                               {"PATH", dir + "/bin:/usr/bin:/bin"},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                               {"XDG_CONFIG_HOME", dir + "/home/.config"},
                               {"TOLVAN_BACKGROUND_CONTROL", "1"},
                               {"TOLVAND_SOCKET", daemonSocket},
                               {"PANEX_SOCKET_PATH", system.sim().socket()},
                               {"TOLVAN_RECORDS_HOME", system.recordsHome()},
                               {"TOLVAN_DATA_DIR", dir + "/data"},
                               {"TOLVAN_APP_SOCKET", appSocket},
                               {"TSAN_OPTIONS", "report_bugs=0"}});
    struct Ended {
        pid_t pid;
        ~Ended() { simtest::endProcess(pid); }
    } ended{app};

    std::map<std::string, JSON> rows;
    bool started = simtest::waitUntil(
        [&] {
            auto now = checks(appSocket);
            if (!now)
                return false;
            rows = *now;
            auto panex = rows.find("panex");
            return panex != rows.end() && field(panex->second, "status") == "ok" &&
                   !rows.contains("startup") && answers(daemonSocket);
        },
        std::chrono::seconds(120));
    std::string seen;
    for (const auto& [id, row] : rows)
        seen += id + ": " + field(row, "title") + " (" + field(row, "status") + ") " +
                field(row, "detail") + "\n";
    ASSERT_TRUE(started) << seen;
    EXPECT_EQ(field(rows.at("panex"), "detail"), dir + "/bin/panex") << seen;
}

#endif
