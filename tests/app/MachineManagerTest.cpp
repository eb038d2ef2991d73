// The machine manager against real programs: it starts tolvand as its child when nothing answers
// on the daemon socket (the multiplexer already runs), reports a hub that cannot start, and stops
// its child at the end.

#ifdef TOLVAN_WITH_APP

#include "app/shell/MachineManager.hpp"
#include "app/ScriptedDaemon.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>

using namespace tolvan;

namespace {

/// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::optional<std::string> startHub(MachineManager& manager, std::optional<std::string> panex) {
    std::promise<std::optional<std::string>> done;
    manager.startHub(std::move(panex),
                     [&](std::optional<std::string> error) { done.set_value(error); });
    return done.get_future().get();
}

} // namespace

TEST(MachineManager, StartsTolvandAsItsChildAndStopsItAtTheEnd) {
    apptest::TempDir dir;
    simtest::SimProcess sim;
    std::ofstream(dir.path() + "/config.toml") << "";
    const std::string socket = dir.path() + "/d.sock";
    ScopedEnvironment environment({{"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAND_SOCKET", socket},
                                   {"TOLVAND_PATH", TOLVAND_BIN},
                                   {"PANEX_SOCKET_PATH", sim.socket()}});
    ASSERT_FALSE(MachineManager::pingDaemon(socket, 0.5));
    {
        MachineManager manager;
        // A slow machine may take longer than the start's own wait (about 4 s) for tolvand to
        // answer; the start then reports it, and the child keeps starting.
        std::optional<std::string> first = startHub(manager, std::string(PANEX_SIM_BIN));
        if (first) {
            EXPECT_EQ(*first, "Tolvan's local daemon did not start.");
        }
        EXPECT_TRUE(simtest::waitUntil([&] { return MachineManager::pingDaemon(socket, 2); },
                                       std::chrono::seconds(60)));
        // A second start finds everything running and starts nothing more.
        EXPECT_EQ(startHub(manager, std::string(PANEX_SIM_BIN)), std::nullopt);
        manager.stop();
        EXPECT_FALSE(MachineManager::pingDaemon(socket, 0.5));
        // Once stopped, a start is refused.
        EXPECT_EQ(startHub(manager, std::string(PANEX_SIM_BIN)), "cancelled");
    }
}

TEST(MachineManager, AHubWhoseMultiplexerCannotStartReportsWhy) {
    apptest::TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    ScopedEnvironment environment({{"TOLVAN_CONFIG", dir.path() + "/config.toml"},
                                   {"TOLVAN_DATA_DIR", dir.path() + "/data"},
                                   {"TOLVAND_SOCKET", dir.path() + "/d.sock"},
                                   {"PANEX_SOCKET_PATH", dir.path() + "/panex.sock"}});
    MachineManager manager;
    std::optional<std::string> error = startHub(manager, dir.path() + "/no-such-panex");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(MachineManager::pingDaemon(dir.path() + "/d.sock", 0.5));
}

#endif
