/*
 * Drives TolvanConfig mostly against real files in a temporary folder, checking both the bytes on
 * disk and the copy in memory. In these cases loading reports what is wrong through problems and
 * keeps defaults, while a refused change throws: TOMLError for a bad value or file text,
 * std::system_error when the platform refuses. Many tests write text, construct a config, change
 * it, then construct another from the same path to show that file and memory agree. The last tests
 * cover typed readers, path expansion and flattening.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "ConfigFixtures.hpp"
#include "core/config/QuestionMarkers.hpp"
#include "core/config/TolvanConfig.hpp"

namespace tolvan {
namespace {

using testing::readText;
using testing::TempFolder;
using testing::writeText;

TEST(TolvanConfigLoad, MissingFileGivesTheDefaultsSilently) {
    TempFolder folder;
    const TolvanConfig config(folder.file("config.toml"));
    EXPECT_TRUE(config.problems.empty());
    // This counts the known settings, each present with its default, so adding or removing a
    // setting changes the number.
    EXPECT_EQ(config.values.size(), 75u);
    EXPECT_EQ(config["sounds.volume"], JSON(0.35));
    EXPECT_EQ(config.palette().id, "one-dark-darker");
    // An unknown key reads as JSON null; the config is const, so the lookup cannot add an entry.
    EXPECT_EQ(config["no.such"], JSON(nullptr));
}

TEST(TolvanConfigLoad, ThemeBringsItsColoursUnlessTheFileSetsThem) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    writeText(path, "[appearance]\ntheme = \"dracula\"\n");
    TolvanConfig themed(path);
    EXPECT_EQ(themed["appearance.theme"], JSON("dracula"));
    // The file names neither colour, so accent and background both come from the dracula palette.
    EXPECT_EQ(themed["appearance.accent"], JSON("#bd93f9"));
    EXPECT_EQ(themed["appearance.background"], JSON("#282a36"));
    EXPECT_EQ(themed.palette().id, "dracula");

    writeText(path, "[appearance]\ntheme = \"dracula\"\naccent = \"#010203\"\n");
    EXPECT_EQ(TolvanConfig(path)["appearance.accent"], JSON("#010203"));

    writeText(path, "appearance.theme = \"Dracula\"\n");
    const TolvanConfig invalid(path);
    // A rejected theme leaves the default theme in force, so the accent is the default one and not
    // dracula's #bd93f9.
    EXPECT_EQ(invalid["appearance.accent"], JSON("#56b6c2"));
    EXPECT_EQ(invalid.problems.size(), 1u);
}

TEST(TolvanConfigLoad, EachInvalidValueOrUnknownKeyIsOneProblem) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    // Three faults and one good line: 3 is above the volume limit of 1.0, mystery.key is unknown,
    // and muted_panes is text where a list is needed. The valid terminal.lines must still take
    // effect.
    writeText(path, "[sounds]\nvolume = 3\n[mystery]\nkey = 1\n[notifications]\n"
                    "muted_panes = \"m/p1\"\n[terminal]\nlines = 120\n");
    const TolvanConfig config(path);
    std::vector<std::string> problems = config.problems;
    // Sorting keeps the check independent of the order in which problems are reported.
    std::sort(problems.begin(), problems.end());
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "notifications.muted_panes must be a list of text",
                            "sounds.volume must be between 0.0 and 1.0",
                            "unknown setting mystery.key",
                        }));
    EXPECT_EQ(config["sounds.volume"], JSON(0.35));
    // An unknown key is reported but never enters values.
    EXPECT_EQ(config.values.count("mystery.key"), 0u);
    EXPECT_TRUE(config.list("notifications.muted_panes").empty());
    // The file holds the integer 120, which the double reader accepts as well.
    EXPECT_EQ(config.doubleValue("terminal.lines"), 120);
}

TEST(TolvanConfigLoad, ASyntaxErrorKeepsEveryDefault) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    writeText(path, "[sounds]\nvolume = 0.5\n\nnot a key line\n");
    const TolvanConfig config(path);
    // Lines count from one and blank lines count too: the table is 1, volume 2, the blank 3 and
    // the bad text 4.
    EXPECT_EQ(config.problems, std::vector<std::string>{"config line 4: expected key = value"});
    // The volume of 0.5 stands before the error and is still dropped: a file applies as a whole or
    // not at all.
    EXPECT_EQ(config["sounds.volume"], JSON(0.35));
}

TEST(TolvanConfigLoad, AFileThatExistsButCannotBeReadIsAProblem) {
    TempFolder folder;
    const std::string notText = folder.file("latin1.toml");
    // A lone 0xE9 byte is a letter in Latin-1, but in UTF-8 it must be followed by continuation
    // bytes, and here a quote follows.
    writeText(notText, "[general]\npanex_session = \"caf\xe9\"\n");
    const TolvanConfig latin1(notText);
    EXPECT_EQ(latin1.problems,
              std::vector<std::string>{"cannot read " + notText + ": not UTF-8 text"});
    EXPECT_EQ(latin1["general.panex_session"], JSON(""));

    const std::string folderPath = folder.file("dir.toml");
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0700), 0);
    EXPECT_EQ(TolvanConfig(folderPath).problems,
              std::vector<std::string>{"cannot read " + folderPath + ": not a regular file"});

    if (::geteuid() != 0) { // root reads whatever the mode says
        const std::string locked = folder.file("locked.toml");
        writeText(locked, "[sounds]\nvolume = 0.5\n");
        ::chmod(locked.c_str(), 0);
        // The tail of the message is the system's own text for the failed open.
        EXPECT_EQ(TolvanConfig(locked).problems,
                  std::vector<std::string>{"cannot read " + locked + ": Permission denied"});
    }

    // A plain open of a FIFO for reading waits for a writer. None ever comes here, so a load that
    // opened it that way would hang the test instead of failing it.
    const std::string fifo = folder.file("fifo.toml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(TolvanConfig(fifo).problems.size(), 1u); // refused without blocking
}

TEST(TolvanConfigSet, RewritesTheWholeFileAndReloadsTheSame) {
    TempFolder folder;
    // Neither folder exists yet, so set has to make both before it can write.
    const std::string path = folder.file("nested/deeper/config.toml");
    TolvanConfig config(path);
    config.set("sounds.volume", JSON(0.5));
    // Only the setting that was set is written, not the other defaults. A blank line precedes a
    // table header even at the top of the file.
    EXPECT_EQ(readText(path), "\n[sounds]\nvolume = 0.5\n");
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("nested").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // a new file is the user's alone
    ::chmod(path.c_str(), 0640);           // a rewrite keeps the mode the user gave it
    writeText(path,
              "# mine\nzeta = 1\n[sounds]\nvolume = 0.5 # quiet\n[mystery]\nkept = \"yes\"\n");
    // The config was loaded before this text was written, so zeta and mystery.kept can survive
    // only if set starts from the file as it is now, not from its copy in memory.
    config.set("attention.question_markers", JSON::array({"a\\nb", "q\"x"}));
    // Top-level keys come first, then tables by name. Unknown settings are kept and comments are
    // lost. Backslashes and quotes gain an escape: the four characters a\nb are written as a\\nb
    // and must read back as four.
    EXPECT_EQ(readText(path),
              "zeta = 1\n\n[attention]\nquestion_markers = [\"a\\\\nb\", "
              "\"q\\\"x\"]\n\n[mystery]\nkept = \"yes\"\n\n[sounds]\nvolume = 0.5\n");
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    const TolvanConfig reloaded(path);
    EXPECT_EQ(reloaded.list("attention.question_markers"),
              (std::vector<std::string>{"a\\nb", "q\"x"}));
    EXPECT_EQ(reloaded["sounds.volume"], JSON(0.5));
    // Comparing all values shows that set refreshed the whole copy in memory, not just the key it
    // was given.
    EXPECT_EQ(reloaded.values, config.values);
}

TEST(TolvanConfigSet, ChoosingAThemeDropsExplicitColours) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    writeText(path, "[appearance]\naccent = \"#111111\"\nbackground = \"#222222\"\n"
                    "text_size = 15\n");
    TolvanConfig config(path);
    config.set("appearance.theme", JSON("nord"));
    // Both colour lines are gone, since left in place they would override nord's own. The
    // unrelated text_size stays.
    EXPECT_EQ(readText(path), "\n[appearance]\ntext_size = 15\ntheme = \"nord\"\n");
    EXPECT_EQ(config["appearance.accent"], JSON("#88c0d0"));
    EXPECT_EQ(config["appearance.background"], JSON("#2e3440"));
    EXPECT_EQ(TolvanConfig(path).values, config.values);
}

TEST(TolvanConfigSet, AFailedSetLeavesTheFileBytesUnchanged) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    const std::string original = "# comment kept\n[sounds]\nvolume = 0.2\n";
    writeText(path, original);
    TolvanConfig config(path);
    // The exception is caught by hand because its line and message are checked, which EXPECT_THROW
    // does not allow.
    try {
        config.set("sounds.volume", JSON("loud"));
        ADD_FAILURE() << "no error";
    } catch (const TOMLError& error) {
        EXPECT_EQ(error.line(), 0);
        EXPECT_EQ(error.message(), "sounds.volume must be a number");
    }
    EXPECT_EQ(config["sounds.volume"], JSON(0.2));
    EXPECT_THROW(config.set("no.such", JSON(1)), TOMLError);
    // A successful set drops comments, so the surviving comment shows that the file was not
    // rewritten even with equal settings.
    EXPECT_EQ(readText(path), original);

    // A file that no longer parses is refused, not replaced by the one new setting.
    const std::string broken = "[sounds]\nvolume = 0.2\n[[oops]]\n";
    writeText(path, broken);
    EXPECT_THROW(config.set("sounds.enabled", JSON(false)), TOMLError);
    EXPECT_EQ(readText(path), broken);
    const std::string latin1 = "[general]\npanex_session = \"caf\xe9\"\n";
    writeText(path, latin1);
    // Loading only notes such a file as a problem; set must throw, or rewriting would lose the
    // text it could not read.
    EXPECT_THROW(config.set("sounds.enabled", JSON(false)), TOMLError);
    EXPECT_EQ(readText(path), latin1);
    // No temporary sibling left behind; the writers' lock file stays for the next writer.
    std::set<std::string> names;
    // Directory order is unspecified, so the names are gathered in a sorted set.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"config.toml", "config.toml.lock"}));
}

TEST(TolvanConfigSet, AnUnwritablePlaceIsThePlatformsError) {
    // No folder can be made under /proc, not even by root.
    TolvanConfig config("/proc/self/tolvan-config-test/config.toml");
    // A path whose folders do not exist counts as a missing file, which is no problem until
    // something is written.
    EXPECT_TRUE(config.problems.empty());
    EXPECT_THROW(config.set("sounds.volume", JSON(0.5)), std::system_error);
    // The copy in memory still agrees with the file it could not write.
    EXPECT_EQ(config["sounds.volume"], JSON(0.35));
}

TEST(TolvanConfigSet, ALinkedFileKeepsItsLinkAndItsTargetIsRewritten) {
    TempFolder folder;
    ASSERT_EQ(::mkdir(folder.file("dotfiles").c_str(), 0700), 0);
    const std::string real = folder.file("dotfiles/config.toml");
    writeText(real, "[sounds]\nvolume = 0.25\n");
    // A relative link to a link to the file, as dotfile managers make them.
    ASSERT_EQ(::symlink("dotfiles/config.toml", folder.file("middle.toml").c_str()), 0);
    // The chain is config.toml to middle.toml to dotfiles/config.toml. The first link is absolute,
    // and the second resolves against the folder it lies in.
    ASSERT_EQ(::symlink(folder.file("middle.toml").c_str(), folder.file("config.toml").c_str()), 0);
    TolvanConfig config(folder.file("config.toml"));
    config.set("sounds.enabled", JSON(false));

    for (const char* link : {"config.toml", "middle.toml"}) {
        struct stat info {};
        // lstat looks at the link itself; stat would follow it and hide a link replaced by a
        // regular file.
        ASSERT_EQ(::lstat(folder.file(link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
    }
    // Reading by the real path, without the links, shows that the target received the change and
    // kept its volume.
    const TolvanConfig reloaded(real);
    EXPECT_EQ(reloaded["sounds.volume"], JSON(0.25));
    EXPECT_EQ(reloaded["sounds.enabled"], JSON(false));
    EXPECT_EQ(TolvanConfig(folder.file("config.toml")), TolvanConfig(folder.file("config.toml")));

    // A dangling link gets its file made where it points.
    ASSERT_EQ(::symlink("dotfiles/new.toml", folder.file("dangling.toml").c_str()), 0);
    TolvanConfig fresh(folder.file("dangling.toml"));
    fresh.set("sounds.volume", JSON(0.5));
    EXPECT_EQ(TolvanConfig(folder.file("dotfiles/new.toml"))["sounds.volume"], JSON(0.5));

    // A loop of links is refused and nothing is written.
    ASSERT_EQ(::symlink("loop-b.toml", folder.file("loop-a.toml").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a.toml", folder.file("loop-b.toml").c_str()), 0);
    // Constructing over the loop does not throw; the error comes only from set.
    TolvanConfig looped(folder.file("loop-a.toml"));
    EXPECT_THROW(looped.set("sounds.volume", JSON(0.5)), std::system_error);
}

TEST(TolvanConfigSet, TwoWritersOfDifferentKeysLoseNothing) {
    // Each writer holds its own copy, as the daemon and the command line do; both rewrite the
    // same file at the same time, round after round.
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    writeText(path, "[general]\npanex_session = \"main\"\n");
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        // Values differ in each round, volume from 0.01 to 0.40 and lines from 10 to 400, so a
        // value left from an earlier round cannot pass for a fresh one. All volumes stay within
        // the allowed 0.0 to 1.0.
        const double volume = 0.01 * (round + 1);
        const double lines = 10.0 * (round + 1);
        std::atomic<int> ready{0};
        auto writer = [&](const char* key, const JSON& value) {
            // Each writer loads before it reports ready, so neither copy holds the other's change
            // of this round. Writing back that copy alone would undo the other's work.
            TolvanConfig mine(path);
            ready.fetch_add(1);
            // Spinning until both are ready makes the two calls to set overlap as closely as
            // possible.
            while (ready.load() < 2) {
            }
            mine.set(key, value);
        };
        std::thread a(writer, "sounds.volume", JSON(volume));
        std::thread b(writer, "terminal.lines", JSON(lines));
        a.join();
        b.join();
        const TolvanConfig after(path);
        ASSERT_EQ(after["sounds.volume"], JSON(volume)) << "round " << round;
        ASSERT_EQ(after["terminal.lines"], JSON(lines)) << "round " << round;
        // The setting neither writer touches must survive every rewrite too.
        ASSERT_EQ(after["general.panex_session"], JSON("main"));
    }
}

TEST(TolvanConfigSetAppearance, WritesTheValuesAndReloads) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    writeText(path, "[sounds]\nvolume = 0.2\n");
    TolvanConfig config(path);
    // A colour given together with the theme wins over the theme's own, so accent is #123456,
    // while background, not given, comes from dracula.
    config.setAppearance(
        {{"appearance.theme", JSON("dracula")}, {"appearance.accent", JSON("#123456")}});
    EXPECT_EQ(config["appearance.accent"], JSON("#123456"));
    EXPECT_EQ(config["appearance.background"], JSON("#282a36"));
    EXPECT_EQ(config["sounds.volume"], JSON(0.2));
    EXPECT_TRUE(config.problems.empty());
}

TEST(TolvanConfigRead, TypedReadersFallBack) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    writeText(path, "[attention]\norder = \"oldest\"\nmuted_agents = [\"x\", \"y\"]\n"
                    "finished_after_seconds = 90\n[panex]\nwindow_title = true\n");
    const TolvanConfig config(path);
    // A value of another type gives the reader's neutral result (false, empty text or 0) rather
    // than an error.
    EXPECT_FALSE(config.boolValue("attention.order"));
    EXPECT_EQ(config.stringValue("sounds.volume"), "");
    EXPECT_EQ(config.doubleValue("attention.order"), 0);
    // Only window_title is set in the file; the other options come from the defaults.
    EXPECT_EQ(config.panexMirror(), (PanexMirrorOptions{true, true, true}));

    const QueueOptions options = config.queueOptions();
    EXPECT_EQ(options.order, "oldest");
    EXPECT_TRUE(options.includeFinished);
    EXPECT_EQ(options.finishedAfterSeconds, 90);
    EXPECT_EQ(options.questionMarkers, defaultQuestionMarkers());
    EXPECT_TRUE(options.mutedPanes.empty());
    // The list becomes a set, so order and repeats in the file do not matter.
    EXPECT_EQ(options.mutedAgentNames, (std::set<std::string>{"x", "y"}));
    EXPECT_TRUE(options.askingFromRecords);
    EXPECT_TRUE(options.checkIdleScreens);
}

TEST(TolvanConfigPaths, DefaultPathAndExpansion) {
    const char* savedConfig = std::getenv("TOLVAN_CONFIG");
    // The text is copied because a later setenv may invalidate the pointer from getenv; afterwards
    // the pointer is only tested for null.
    const std::string saved = savedConfig ? savedConfig : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("TOLVAN_CONFIG", "/elsewhere/c.toml", 1);
    EXPECT_EQ(TolvanConfig::defaultPath(), "/elsewhere/c.toml");
    ::setenv("TOLVAN_CONFIG", "", 1);
    // An empty variable counts as unset, so the path is built from HOME.
    EXPECT_EQ(TolvanConfig::defaultPath(), "/home/someone/.config/tolvan/config.toml");
    if (savedConfig)
        ::setenv("TOLVAN_CONFIG", saved.c_str(), 1);

    EXPECT_EQ(TolvanConfig::expand("~/x/y.sock"), "/home/someone/x/y.sock");
    // Only a leading "~/" is expanded; a bare tilde and another user's form stay as written.
    EXPECT_EQ(TolvanConfig::expand("~"), "~");
    EXPECT_EQ(TolvanConfig::expand("~other/x"), "~other/x");
    EXPECT_EQ(TolvanConfig::expand("/abs/path"), "/abs/path");
}

TEST(TolvanConfigFlatten, JoinsTablePathsWithDots) {
    // The table empty.inner holds no keys and so yields no setting, while d under a.c becomes
    // a.c.d.
    const TOMLDocument document = TOML::parse("top = 1\n[a]\nb = 2\n[a.c]\nd = 3\n[empty.inner]\n");
    EXPECT_EQ(TolvanConfig::flatten(document),
              (SettingValues{{"a.b", JSON(2)}, {"a.c.d", JSON(3)}, {"top", JSON(1)}}));
}

} // namespace
} // namespace tolvan
