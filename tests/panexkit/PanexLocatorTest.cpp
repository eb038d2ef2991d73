/*
 * Checks how PanexLocator turns a session, an environment and HOME into paths, how it picks the
 * executable, and how it builds the scripts run on a remote machine; a last test compares the
 * bundled schema with its source file. The PANEX_ and XDG_ variables and PATH are passed in as a
 * map, while HOME comes from the process, so tests that depend on it create a ScopedHome on a
 * TempDir first. The executable tests put real files with chosen modes into that folder. Quoting
 * is checked twice, as text and by running it through a shell.
 */
#include "panexkit/PanexLocator.hpp"
#include "panexkit/PanexSchema.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace locator = panex::PanexLocator;
using panex::testing::TempDir;

namespace {

/// Points HOME at a private folder for the test's lifetime.
class ScopedHome {
public:
    // The old value is copied before setenv(), which may invalidate the pointer from getenv(). The
    // change holds for the whole process, so two of these must not overlap on different threads.
    explicit ScopedHome(const std::string& home) {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    // A HOME that was not set is removed again; restoring it as an empty string would be a
    // different state.
    ~ScopedHome() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

} // namespace

// A named session wins over PANEX_SOCKET_PATH: "work" with /run/x.sock gives the path under
// sessions/work. Empty strings count as not given, for the argument and the variables alike. The
// name "default" gets no folder under sessions, and PANEX_CONFIG_PATH moves the socket into the
// folder of the configuration file.
TEST(PanexLocator, SocketPathRules) {
    TempDir home;
    ScopedHome scoped(home.path());
    std::string h = home.path();
    struct Case {
        std::optional<std::string> session;
        tolvan::Environment environment;
        std::string expected;
    } cases[] = {
        {std::nullopt, {}, h + "/.config/panex/panex.sock"},
        {std::nullopt, {{"PANEX_SOCKET_PATH", "/run/x.sock"}}, "/run/x.sock"},
        {"work",
         {{"PANEX_SOCKET_PATH", "/run/x.sock"}},
         h + "/.config/panex/sessions/work/panex.sock"},
        {std::nullopt, {{"PANEX_SESSION", "work"}}, h + "/.config/panex/sessions/work/panex.sock"},
        {std::nullopt, {{"PANEX_SESSION", "default"}}, h + "/.config/panex/panex.sock"},
        {std::nullopt, {{"PANEX_SESSION", ""}}, h + "/.config/panex/panex.sock"},
        {std::nullopt,
         {{"PANEX_SOCKET_PATH", ""}, {"PANEX_SESSION", "w"}},
         h + "/.config/panex/sessions/w/panex.sock"},
        {std::nullopt, {{"PANEX_CONFIG_PATH", "/tmp/x/config.toml"}}, "/tmp/x/panex.sock"},
        {"", {}, h + "/.config/panex/panex.sock"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(locator::socketPath(c.session, c.environment), c.expected) << c.expected;
}

TEST(PanexLocator, ConfigurationAndSessionNames) {
    TempDir home;
    ScopedHome scoped(home.path());
    tolvan::Environment custom{{"PANEX_CONFIG_PATH", "/tmp/x/config.toml"}};
    EXPECT_EQ(locator::configPath(custom), "/tmp/x/config.toml");
    EXPECT_EQ(locator::configDirectory(custom), "/tmp/x");
    EXPECT_EQ(locator::configPath({}), home.path() + "/.config/panex/config.toml");
    // An empty variable falls back to the folder in HOME and is not taken as a path.
    EXPECT_EQ(locator::configDirectory({{"PANEX_CONFIG_PATH", ""}}),
              home.path() + "/.config/panex");
    // An empty name that is passed in still counts as a choice: it gives "default" and
    // PANEX_SESSION is not consulted. With nullopt the variable decides.
    EXPECT_EQ(locator::sessionName(std::string(""), {{"PANEX_SESSION", "x"}}), "default");
    EXPECT_EQ(locator::sessionName(std::nullopt, {{"PANEX_SESSION", "x"}}), "x");
    EXPECT_EQ(locator::sessionName(std::nullopt, {}), "default");
    EXPECT_EQ(locator::attentionPopupScript(),
              home.path() + "/.config/panex/scripts/attention-popup");
    EXPECT_EQ(locator::attentionPopupLastPickPath({{"XDG_STATE_HOME", "/s"}}),
              "/s/panex/attention-popup-last");
    EXPECT_EQ(locator::attentionPopupLastPickPath({{"XDG_STATE_HOME", ""}}),
              "/panex/attention-popup-last");
    EXPECT_EQ(locator::attentionPopupLastPickPath({}),
              home.path() + "/.local/state/panex/attention-popup-last");
}

TEST(PanexLocator, ExecutableSkipsWhatCannotRun) {
    TempDir home;
    ScopedHome scoped(home.path());
    std::string notExecutable = home / "plain";
    // Mode 0644 has no execute bit, so this file exists but cannot be run.
    tolvan::writeFileAtomically(notExecutable, "#!/bin/sh\n", 0644);
    std::string installed = home.path() + "/.local/bin/panex";
    tolvan::createDirectories(home.path() + "/.local/bin");
    tolvan::writeFileAtomically(installed, "#!/bin/sh\n", 0755);
    std::string chosen = home / "chosen";
    tolvan::writeFileAtomically(chosen, "#!/bin/sh\n", 0755);

    EXPECT_EQ(locator::executable({{"PANEX_BIN_PATH", chosen}}), chosen);
    // An override that cannot run is passed over without an error, and the search goes on to the
    // installed program.
    EXPECT_EQ(locator::executable({{"PANEX_BIN_PATH", notExecutable}}), installed);
    EXPECT_EQ(locator::executable({{"PANEX_BIN_PATH", ""}}), installed);
}

TEST(PanexLocator, ExecutableIsLookedForOnPathAfterTheKnownPlaces) {
    TempDir home;
    ScopedHome scoped(home.path());
    tolvan::createDirectories(home / "empty");
    tolvan::createDirectories(home / "tree");
    tolvan::createDirectories(home / "plain");
    // The / of TempDir binds tighter than +, so this is (home / "tree") + "/panex".
    tolvan::writeFileAtomically(home / "tree" + "/panex", "#!/bin/sh\n", 0755);
    tolvan::writeFileAtomically(home / "plain" + "/panex", "#!/bin/sh\n", 0644);
    const std::string tree = home / "tree" + "/panex";
    struct Case {
        std::string path;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {home / "empty" + ":" + home / "tree", tree},
        {home / "plain" + "::" + home / "tree" + ":", tree}, // not executable; empty entries
        {home / "empty", std::nullopt},
        {"tree:" + home / "empty", std::nullopt}, // a relative folder is never tried
    };
    // Only when no known place holds one (this machine may have a panex in /usr/bin).
    if (locator::executable({}))
        GTEST_SKIP() << "a panex is installed in a known place";
    // Reached when no known place holds a panex, so what is found here can come from PATH alone.
    for (const Case& c : cases)
        EXPECT_EQ(locator::executable({{"PATH", c.path}}), c.found) << c.path;
    // Now both places hold a runnable panex, and the one in HOME must win although PATH names the
    // other.
    const std::string installed = home.path() + "/.local/bin/panex";
    tolvan::createDirectories(home.path() + "/.local/bin");
    tolvan::writeFileAtomically(installed, "#!/bin/sh\n", 0755);
    EXPECT_EQ(locator::executable({{"PATH", home / "tree"}}), installed);
}

TEST(PanexLocator, SubprocessEnvironmentDropsThePanesOwnVariables) {
    tolvan::Environment base{
        {"PANEX_ACTIVE_PANE_ID", "p1"}, {"PANEX_SESSION", "work"}, {"PATH", "/bin"}};
    auto environment = locator::subprocessEnvironment(base, "/s.sock", std::nullopt);
    // The whole map is compared, so a variable too many fails as well. The active pane is gone,
    // the session stays, the socket is added, and without a program path there is no
    // PANEX_BIN_PATH.
    EXPECT_EQ(environment,
              (tolvan::Environment{
                  {"PANEX_SESSION", "work"}, {"PATH", "/bin"}, {"PANEX_SOCKET_PATH", "/s.sock"}}));
    EXPECT_EQ(locator::subprocessEnvironment({}, "/s.sock", "/bin/panex").at("PANEX_BIN_PATH"),
              "/bin/panex");
}

TEST(PanexLocator, RemoteScriptsQuoteEveryArgument) {
    // The remote shell tries each place in turn, and exec replaces it with the first that is
    // executable; exit 1 is reached when none is. The tilde stands outside the quotes because a
    // quoted one would not be expanded.
    const std::string head =
        "for h in \"$PANEX_BIN_PATH\" ~/.local/bin/panex /opt/homebrew/bin/panex "
        "/usr/local/bin/panex; do [ -x \"$h\" ] && exec \"$h\" ";
    EXPECT_EQ(locator::remoteExecScript({"server"}), head + "'server'; done; exit 1");
    // A quote inside an argument closes the quoted text, adds an escaped quote and opens it again,
    // so it's becomes 'it'\''s'. The rm stays plain text inside one word.
    EXPECT_EQ(locator::remoteExecScript({"--session", "a b", "x'; rm -rf ~; '"}),
              head + "'--session' 'a b' 'x'\\''; rm -rf ~; '\\'''; done; exit 1");
    // With a && b || c the last part also runs when the first cat fails, so the default file is
    // printed both for an empty variable and for a named file that cannot be read.
    EXPECT_EQ(locator::remoteConfigScript(),
              "test -n \"$PANEX_CONFIG_PATH\" && cat \"$PANEX_CONFIG_PATH\" || cat "
              "~/.config/panex/config.toml");
}

TEST(PanexLocator, QuotedArgumentsReachTheProgramUnchanged) {
    // Run the quoting through a real shell: every argument must arrive as one unchanged word.
    std::vector<std::string> arguments = {"plain", "a b", "it's", "$(touch /tmp/tv-pwned)",
                                          "`x`",   "\\",  ""};
    // Every word follows a space, after "set --", which makes them the shell's positional
    // arguments even if one began with a dash. The brackets printed around each make an empty
    // argument visible as [] and show a word that was split.
    std::string script;
    for (const auto& argument : arguments)
        script += " " + locator::shellQuoted(argument);
    // The quoted words are parsed by a second shell, as the remote shell would.
    tolvan::Process remote(
        "/bin/sh",
        {"-c", "set --" + script + "; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done"});
    // Has to come before start(), so that the output goes into the pipe that is read below.
    remote.setStandardOutput(tolvan::Process::Output::pipe);
    remote.start();
    std::string expected;
    for (const auto& argument : arguments)
        expected += "[" + argument + "]\n";
    EXPECT_EQ(remote.readAllOutput(), expected);
    // The file would exist if the shell had run the $(...) argument as a command.
    EXPECT_FALSE(tolvan::fileExists("/tmp/tv-pwned"));
}

TEST(PanexSchema, BundledDocumentMatchesTheSourceFile) {
    std::string source =
        std::string(TOLVAN_SOURCE_DIR) + "/src/panexkit/schema/panex-api.schema.json";
    auto data = panex::PanexSchema::bundledData();
    // Without the source file there must be no bundled document either; the test then ends here as
    // passed.
    if (!tolvan::fileExists(source)) {
        EXPECT_FALSE(data);
        return;
    }
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, tolvan::readFile(source));
    EXPECT_EQ(panex::PanexSchema::bundledData()->data(), data->data()); // the same bytes every time
}
