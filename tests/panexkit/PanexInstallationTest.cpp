/*
 * Tests the installer with a feed held in memory instead of the network and with real files in a
 * temporary directory. The path under test is: use an executable that already exists, otherwise
 * fetch the manifest, check the address and checksum it gives, fetch the download, compare its
 * hash and put it in place. The feed logs each request, so a test can tell at which step an
 * install stopped as well as that it failed. Directory entries are counted afterwards to catch
 * leftover temporary files.
 */
#include "panexkit/PanexInstallation.hpp"
#include "panexkit/PanexJSON.hpp"
#include "platform/Digest.hpp"
#include "platform/Files.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace install = panex::PanexInstallation;
using panex::PanexJSON;
using panex::testing::TempDir;

namespace {

// The default manifest hashes this string, so manifest and download stay in step if it changes.
const std::string binary = "#!/bin/sh\necho panex\n";
const std::string assetURL =
    "https://github.com/panexdev/panex/releases/download/v0.9.5/panex-linux-x86_64";

// The defaults describe a valid release, and a test overrides the one part it wants to spoil. The
// key is used in both maps, so a different key removes the address and the checksum together.
std::string manifest(const std::string& url = assetURL,
                     const std::string& digest = tolvan::sha256Hex(binary),
                     const std::string& key = "linux-x86_64") {
    return PanexJSON::object({{"version", "0.9.5"},
                              {"assets", PanexJSON::object({{key, url}})},
                              {"sha256", PanexJSON::object({{key, digest}})}})
        .serialized();
}

/// A feed in memory: it records every URL asked for.
struct Feed {
    std::string manifestText = manifest();
    std::string download = binary;
    std::vector<std::string> requested;

    // The returned function holds a pointer to this Feed, so the Feed must outlive it. Changes to
    // manifestText or download after this call still take effect.
    install::Fetch fetch() {
        return [this](const std::string& url) {
            // Recorded before the address is looked at, so requests that fail are counted too.
            requested.push_back(url);
            if (url == install::Settings{}.manifestURL)
                return manifestText;
            if (url == assetURL)
                return download;
            throw install::InstallationError(
                "Could not download panex. Check your internet connection and try again.");
        };
    }
};

std::string installFrom(Feed& feed, const std::string& directory) {
    // The platform key is fixed so that the result does not depend on the machine running the
    // tests.
    return install::ensureInstalled(std::nullopt, directory, feed.fetch(), {}, {}, "linux-x86_64");
}

// Catches std::exception and not just InstallationError, because a damaged manifest may fail with
// another type.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// Counts hidden files as well, and throws if the folder does not exist.
std::size_t entriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

} // namespace

TEST(PanexInstallation, PlatformKeyFollowsTheFeedsNames) {
    EXPECT_EQ(install::platformKey("x86_64"), "linux-x86_64");
    EXPECT_EQ(install::platformKey("aarch64"), "linux-aarch64");
    EXPECT_EQ(install::platformKey("arm64"), "linux-aarch64");
    // Without an argument the key depends on the running machine, so only the prefix is checked;
    // rfind with position 0 matches at the start alone.
    EXPECT_EQ(install::platformKey().rfind("linux-", 0), 0u);
}

TEST(PanexInstallation, InstallsAVerifiedDownload) {
    TempDir dir;
    Feed feed;
    // Neither "local" nor "bin" exists yet, so the installer has to create both levels.
    std::string folder = dir / "local/bin";
    std::string path = installFrom(feed, folder);
    EXPECT_EQ(path, folder + "/panex");
    EXPECT_EQ(tolvan::readFile(path), binary);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(entriesIn(folder), 1u); // no temporary file left behind
    EXPECT_EQ(feed.requested,
              (std::vector<std::string>{install::Settings{}.manifestURL, assetURL}));
}

TEST(PanexInstallation, ExistingExecutablesWinWithoutTheNetwork) {
    TempDir dir;
    Feed feed;
    std::string tool = dir / "tool";
    tolvan::writeFileAtomically(tool, binary, 0755);
    // The given path wins even though the install directory does not exist.
    EXPECT_EQ(install::ensureInstalled(tool, dir / "bin", feed.fetch()), tool);
    tolvan::createDirectories(dir / "bin");
    tolvan::writeFileAtomically(dir / "bin/panex", binary, 0755);
    // A given path that is missing is no error: the search goes on to the install directory. The
    // empty request list below covers both calls.
    EXPECT_EQ(install::ensureInstalled(dir / "missing", dir / "bin", feed.fetch()),
              dir / "bin/panex");
    EXPECT_TRUE(feed.requested.empty());
}

TEST(PanexInstallation, NonExecutableTargetIsLeftAlone) {
    TempDir dir;
    Feed feed;
    tolvan::writeFileAtomically(dir / "panex", "mine", 0644);
    // The refusal comes before the manifest is fetched, and the user's file keeps its content.
    EXPECT_EQ(failureOf([&] { installFrom(feed, dir.path()); }),
              "The existing panex file is not executable: " + (dir / "panex"));
    EXPECT_EQ(tolvan::readFile(dir / "panex"), "mine");
    EXPECT_TRUE(feed.requested.empty());
}

TEST(PanexInstallation, RefusesUnverifiedDownloadsBeforeFetchingThem) {
    const std::string refusal =
        "panex's release manifest has no verified download for this computer.";
    std::string good = tolvan::sha256Hex(binary);
    // Used by the last case: a checksum in capital letters must still match.
    std::string upper = good;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In the address with "@", "github.com" is only the user part and the host is example.com, so
    // a check of the first characters alone would be fooled. Dropping one digit leaves a
    // 63-character checksum; adding "g" restores the length of 64 but not a hexadecimal value, so
    // length and digits both need checking.
    struct Case {
        std::string manifest;
        std::string expected;
    } cases[] = {
        {manifest("http://github.com/panexdev/panex/releases/download/v1/panex"), refusal},
        {manifest("https://example.com/panexdev/panex/releases/download/v1/panex"), refusal},
        {manifest("https://github.com@example.com/panexdev/panex/releases/download/v1/panex"),
         refusal},
        {manifest("https://github.com/someone/else/releases/download/v1/panex"), refusal},
        {manifest(assetURL, good.substr(1)), refusal},
        {manifest(assetURL, good.substr(1) + "g"), refusal},
        {manifest(assetURL, good, "linux-riscv64"), refusal},
        {manifest(assetURL, upper), "ok"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, since an executable installed by one would end the next
        // before its manifest was read.
        TempDir dir;
        Feed feed;
        feed.manifestText = c.manifest;
        std::string outcome = failureOf([&] { installFrom(feed, dir.path()); });
        EXPECT_EQ(outcome == "no error" ? "ok" : outcome, c.expected) << c.manifest;
        if (c.expected != "ok") {
            EXPECT_EQ(feed.requested.size(), 1u); // only the manifest
        }
    }
}

TEST(PanexInstallation, FailuresLeaveNothingBehind) {
    // Shared by all the blocks, so the single count at the end covers every failure.
    TempDir dir;
    {
        Feed feed;
        // The manifest still carries the checksum of the original bytes, so the mismatch shows
        // only after the download.
        feed.download = "tampered";
        EXPECT_EQ(failureOf([&] { installFrom(feed, dir.path()); }),
                  "panex's download did not match its release checksum. Try again.");
    }
    {
        Feed feed;
        feed.manifestText = R"({"assets":{}})";
        // The wording of the decoding error is left open; it just has to name the missing field.
        EXPECT_NE(failureOf([&] { installFrom(feed, dir.path()); }).find("sha256"),
                  std::string::npos);
    }
    {
        Feed feed;
        // This address has an accepted form but the feed does not serve it, so the fetch itself
        // fails.
        feed.manifestText = manifest("https://github.com/panexdev/panex/releases/download/v0/gone");
        EXPECT_EQ(failureOf([&] { installFrom(feed, dir.path()); }),
                  "Could not download panex. Check your internet connection and try again.");
    }
    {
        Feed feed;
        // With a callback that returns true the install must fail; the message is not pinned.
        EXPECT_NE(failureOf([&] {
                      install::ensureInstalled(
                          std::nullopt, dir.path(), feed.fetch(), {}, [] { return true; },
                          "linux-x86_64");
                  }),
                  "no error");
    }
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(PanexInstallation, AnotherInstallerGettingThereFirst) {
    TempDir dir;
    {
        // The other installer's executable is accepted.
        Feed feed;
        // Writes the rival file while the download is being returned: after the installer has
        // found no existing file, and before it can put its own in place.
        auto fetch = [&](const std::string& url) {
            std::string bytes = feed.fetch()(url);
            if (url == assetURL)
                tolvan::writeFileAtomically(dir / "panex", "theirs", 0755);
            return bytes;
        };
        EXPECT_EQ(install::ensureInstalled(std::nullopt, dir.path(), fetch, {}, {}, "linux-x86_64"),
                  dir / "panex");
        // "theirs" does not match the manifest's checksum, so an executable that got there first
        // is kept as it is, not replaced or compared.
        EXPECT_EQ(tolvan::readFile(dir / "panex"), "theirs");
        EXPECT_EQ(entriesIn(dir.path()), 1u);
        ::unlink((dir / "panex").c_str());
    }
    {
        Feed feed;
        auto fetch = [&](const std::string& url) {
            std::string bytes = feed.fetch()(url);
            if (url == assetURL)
                tolvan::writeFileAtomically(dir / "panex", "theirs", 0644);
            return bytes;
        };
        EXPECT_EQ(failureOf([&] {
                      install::ensureInstalled(std::nullopt, dir.path(), fetch, {}, {},
                                               "linux-x86_64");
                  }),
                  "Could not install panex at " + (dir / "panex"));
        // The one entry is the rival's file, so the installer's temporary file is gone even though
        // the install failed.
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}
