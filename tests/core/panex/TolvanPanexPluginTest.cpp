/*
 * Checks the plugin manifest's text, how it is written to disk, and how the plugin finds the pane
 * it is to act on. One constant holds the expected manifest and is compared with both the
 * generated text and the file read back. The tests that write files work in a temporary folder
 * that goes away with the test. Popup parameters and pane lookup belong together: the popup gets
 * its pane in TOLVAN_WATCH_PANE, the variable the lookup reads first.
 */
#include "core/panex/TolvanPanexPlugin.hpp"

#include "panexkit/generated/PanexCodersPlugin.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tolvan;

namespace {

// Compared byte for byte, so any change to the manifest has to be made here as well. The program
// path in the four command lines is the one the tests pass in.
constexpr const char* expectedManifest = R"(id = "ostrel.tolvan"
name = "Tolvan"
version = "1.0.0"
min_panex_version = "0.9.0"
description = "Tell Tolvan when a pane prints something; Tolvan alerts your computer, phone, and watch."
platforms = ["macos", "linux"]

[[actions]]
id = "watch"
title = "Tolvan: tell me when this pane prints…"
contexts = ["pane"]
command = ["/opt/tolvan/bin/tolvan", "panex-plugin", "open", "watch"]

[[actions]]
id = "watches"
title = "Tolvan: this pane's watches"
contexts = ["pane"]
command = ["/opt/tolvan/bin/tolvan", "panex-plugin", "open", "watches"]

[[panes]]
id = "watch"
title = "Tell Tolvan when this pane prints"
placement = "popup"
width = 70
height = 7
command = ["/opt/tolvan/bin/tolvan", "panex-plugin", "watch"]

[[panes]]
id = "watches"
title = "Tolvan watches"
placement = "popup"
width = 70
height = 14
command = ["/opt/tolvan/bin/tolvan", "panex-plugin", "watches"]
)";

class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp writes the final name over the six X characters, so it needs a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pmplugXXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

TEST(TolvanPanexPlugin, ManifestTextIsExact) {
    EXPECT_EQ(TolvanPanexPlugin::manifest("/opt/tolvan/bin/tolvan"), expectedManifest);
}

TEST(TolvanPanexPlugin, ThePathIsWrittenAsAJSONString) {
    // The path is /a "b"\c/Tolvan once C++ has read the literal. The raw strings below show it
    // with its quotes and backslash escaped again.
    std::string text = TolvanPanexPlugin::manifest("/a \"b\"\\c/Tolvan");
    EXPECT_NE(text.find(R"(command = ["/a \"b\"\\c/Tolvan", "panex-plugin", "watches"])"),
              std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = text.find(R"("/a \"b\"\\c/Tolvan")"); at != std::string::npos;
         at = text.find(R"("/a \"b\"\\c/Tolvan")", at + 1))
        ++count;
    // Two actions and two panes each carry the path once.
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(text.ends_with("\"watches\"]\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
}

TEST(TolvanPanexPlugin, WriteCreatesTheFolderAndReplacesTheFileWhole) {
    TemporaryFolder temporary;
    // Neither "a" nor "panex-plugin" exists yet, so write has to make both levels.
    std::filesystem::path folder = temporary.path() / "a" / "panex-plugin";
    TolvanPanexPlugin::write(folder, "/old/tolvan");
    // The second path is longer than the first. Text left from the old file would show in the
    // exact comparison.
    TolvanPanexPlugin::write(folder, "/opt/tolvan/bin/tolvan");
    EXPECT_EQ(readFile((folder / "panex-plugin.toml").string()), expectedManifest);
    // Only the manifest remains: no temporary sibling is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(TolvanPanexPlugin::directory("/home/me"), "/home/me/.config/tolvan/panex-plugin");
}

TEST(TolvanPanexPlugin, AManifestThatCannotBeReplacedThrows) {
    TemporaryFolder temporary;
    std::filesystem::path folder = temporary.path() / "plugin";
    // A non-empty folder stands where the manifest belongs, and a file cannot take its place.
    std::filesystem::create_directories(folder / "panex-plugin.toml" / "inside");
    EXPECT_THROW(TolvanPanexPlugin::write(folder, "/t"), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "panex-plugin.toml"));
}

TEST(TolvanPanexPlugin, AFolderThatCannotBeMadeThrows) {
    TemporaryFolder temporary;
    // A regular file in the parent's place makes it impossible to create the folder.
    writeFileAtomically((temporary.path() / "file").string(), "x");
    EXPECT_ANY_THROW(TolvanPanexPlugin::write(temporary.path() / "file" / "plugin", "/t"));
}

TEST(TolvanPanexPlugin, FindsThePaneFromItsEnvironment) {
    // The order is TOLVAN_WATCH_PANE, then the context JSON, then PANEX_PANE_ID. Inside the JSON,
    // focused_pane_id goes before pane_id, and pane.pane_id before target.pane_id. Empty text
    // counts as unset, and broken JSON or an id that is a number moves the search on to the next
    // source without an error.
    struct Row {
        std::map<std::string, std::string> environment;
        std::optional<std::string> pane;
    } rows[] = {
        {{}, std::nullopt},
        {{{"TOLVAN_WATCH_PANE", "p1"}, {"PANEX_PANE_ID", "p2"}}, "p1"},
        {{{"TOLVAN_WATCH_PANE", ""}, {"PANEX_PANE_ID", "p2"}}, "p2"},
        {{{"TOLVAN_WATCH_PANE", ""},
          {"PANEX_PLUGIN_CONTEXT_JSON", R"({"focused_pane_id": "p4", "pane_id": "p5"})"},
          {"PANEX_PANE_ID", "p2"}},
         "p4"},
        {{{"PANEX_PLUGIN_CONTEXT_JSON", R"({"pane_id": "", "target": {"pane_id": "p7"}})"}}, "p7"},
        {{{"PANEX_PLUGIN_CONTEXT_JSON",
           R"({"pane": {"pane_id": "p8"}, "target": {"pane_id": "p7"}})"}},
         "p8"},
        {{{"PANEX_PLUGIN_CONTEXT_JSON", "not json"}, {"PANEX_PANE_ID", "p2"}}, "p2"},
        {{{"PANEX_PLUGIN_CONTEXT_JSON", R"({"pane_id": 3})"}}, std::nullopt},
        {{{"PANEX_PANE_ID", ""}, {"HOME", "/h"}}, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TolvanPanexPlugin::pane(row.environment), row.pane);
}

TEST(TolvanPanexPlugin, PopupParametersNameOnlyWhatTheyNeed) {
    panex::PanexJSON params = panex::encode(TolvanPanexPlugin::popupParams("watches", "p3"));
    // The entry point must match a pane id in the manifest, and plugin_id the manifest's own id.
    // Optional members that are not set stay out of the text.
    EXPECT_EQ(
        params.serialized(),
        R"({"entrypoint":"watches","env":{"TOLVAN_WATCH_PANE":"p3"},"placement":"popup","plugin_id":"ostrel.tolvan"})");
}
