// The app as a login item: the autostart entry it writes, rewrites for a moved app, removes, and
// the failures it keeps for the checklist.

#ifdef TOLVAN_WITH_APP

#include "app/ScriptedDaemon.hpp"
#include "app/shell/DaemonService.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using tolvan::DaemonService::LoginItem;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The service mode applies only without a private configuration or socket.
struct WithoutPrivateSetup {
    std::optional<std::string> config, socket;
    WithoutPrivateSetup() {
        if (const char* v = std::getenv("TOLVAN_CONFIG"))
            config = v;
        if (const char* v = std::getenv("TOLVAND_SOCKET"))
            socket = v;
        ::unsetenv("TOLVAN_CONFIG");
        ::unsetenv("TOLVAND_SOCKET");
    }
    ~WithoutPrivateSetup() {
        if (config)
            ::setenv("TOLVAN_CONFIG", config->c_str(), 1);
        if (socket)
            ::setenv("TOLVAND_SOCKET", socket->c_str(), 1);
    }
};

} // namespace

TEST(LoginItem, TheEntryRunsThisProgramQuotedAndFollowsAMovedApp) {
    WithoutPrivateSetup setup;
    apptest::TempDir dir;
    const std::string entry = dir.path() + "/autostart/tolvan.desktop";
    LoginItem item(entry, "/opt/my apps/tol\"van$1 100%\\bin");
    item.set(true);
    ASSERT_FALSE(item.error()) << *item.error();
    EXPECT_TRUE(item.enabled());
    const std::string text = fileText(entry);
    EXPECT_NE(text.find("\nExec=\"/opt/my apps/tol\\\\\"van\\\\$1 100%%\\\\\\\\bin\"\n"),
              std::string::npos)
        << text;
    // The desktop skips the entry once the program is gone (the package removed).
    EXPECT_NE(text.find("\nTryExec=/opt/my apps/tol\"van$1 100%\\\\bin\n"), std::string::npos)
        << text;

    // Another copy of the app wrote the entry: this one takes it over.
    LoginItem moved(entry, "/usr/local/bin/tolvan");
    EXPECT_FALSE(moved.enabled());
    moved.set(true);
    EXPECT_TRUE(moved.enabled());
    EXPECT_NE(fileText(entry).find("Exec=\"/usr/local/bin/tolvan\"\n"), std::string::npos);

    moved.set(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(moved.error());
}

TEST(LoginItem, AFailureIsKeptAndTheNextCallTriesAgain) {
    WithoutPrivateSetup setup;
    apptest::TempDir dir;
    const std::string blocked = dir.path() + "/autostart";
    std::ofstream(blocked) << "a file where the folder should be";
    LoginItem item(blocked + "/tolvan.desktop", "/usr/bin/tolvan");
    item.set(true);
    ASSERT_TRUE(item.error());
    EXPECT_FALSE(item.enabled());
    std::filesystem::remove(blocked);
    item.set(true);
    EXPECT_FALSE(item.error());
    EXPECT_TRUE(item.enabled());
}

TEST(LoginItem, AProgramInABuildTreeNeverStartsAtLogin) {
    WithoutPrivateSetup setup;
    apptest::TempDir dir;
    const std::string tree = dir.path() + "/build/sanitize";
    std::filesystem::create_directories(tree + "/src/app/shell/ui");
    std::ofstream(tree + "/CMakeCache.txt") << "";
    const std::string program = tree + "/src/app/shell/ui/tolvan";
    EXPECT_TRUE(LoginItem::inBuildTree(program));
    EXPECT_FALSE(LoginItem::inBuildTree(dir.path() + "/build/tolvan"));
    EXPECT_FALSE(LoginItem::inBuildTree("/usr/bin/tolvan"));

    // An entry an earlier run of the build wrote is removed; nothing is written, and the
    // checklist hears why.
    const std::string entry = dir.path() + "/autostart/tolvan.desktop";
    std::filesystem::create_directories(dir.path() + "/autostart");
    std::ofstream(entry) << LoginItem::entryText(program);
    LoginItem item(entry, program);
    item.set(true);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item.enabled());
    ASSERT_TRUE(item.error());
    EXPECT_NE(item.error()->find("build folder"), std::string::npos) << *item.error();
    // Another copy's entry (an installed one) is left alone.
    std::ofstream(entry) << LoginItem::entryText("/usr/bin/tolvan");
    LoginItem again(entry, program);
    again.set(true);
    EXPECT_EQ(fileText(entry), LoginItem::entryText("/usr/bin/tolvan"));
}

TEST(LoginItem, APrivateConfigurationLeavesTheDesktopAlone) {
    apptest::TempDir dir;
    const char* old = std::getenv("TOLVAN_CONFIG");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TOLVAN_CONFIG", (dir.path() + "/config.toml").c_str(), 1);
    LoginItem item(dir.path() + "/autostart/tolvan.desktop", "/usr/bin/tolvan");
    item.set(true);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/autostart"));
    if (saved)
        ::setenv("TOLVAN_CONFIG", saved->c_str(), 1);
    else
        ::unsetenv("TOLVAN_CONFIG");
}

#endif
