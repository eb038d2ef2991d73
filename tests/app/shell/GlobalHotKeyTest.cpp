// The global hot key: how key combinations are read, and a real press on a private X server
// reaching the action (skipped where Xvfb is not installed).

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/GlobalHotKey.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using tolvan::HotKeyCombo;

TEST(GlobalHotKey, CombinationsAreReadAsTheSettingsWriteThem) {
    using M = HotKeyCombo;
    const struct {
        const char* spec;
        std::optional<HotKeyCombo> combo;
    } cases[] = {
        {"cmd+j", HotKeyCombo{"j", M::command}},
        {"Cmd+Shift+J", HotKeyCombo{"j", M::command | M::shift}},
        {"cmd++j", HotKeyCombo{"j", M::command}},
        {"control+option+space", HotKeyCombo{"space", M::control | M::option}},
        {"alt+opt+Return", HotKeyCombo{"return", M::option}},
        {"hyper+j", HotKeyCombo{"j", 0}},
        {"ctrl+;", HotKeyCombo{";", M::control}},
        {"cmd+", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"cmd+1", std::nullopt},
        {"cmd+f5", std::nullopt},
        {"cmd+left", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotKeyCombo::parse(c.spec), c.combo) << c.spec;
}

TEST(GlobalHotKey, APressOnTheDisplayRunsTheActionOnce) {
    if (!std::filesystem::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const simtest::XServer x = simtest::startXvfb("640x480x24");
    const pid_t server = x.pid;
    const std::string& display = x.display;
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    int status = -1;
    // Qt's X11 event thread is not built with ThreadSanitizer: the events it hands to the main
    // thread look like races to it, so the probe reports nothing under it.
    const std::string out = simtest::runProgram(
        {HOTKEY_PROBE_BIN, "ctrl+shift+j"},
        {{"DISPLAY", ":" + display}, {"TSAN_OPTIONS", "report_bugs=0"}}, &status, true);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("pressed 1"), std::string::npos) << out;
}

#endif
