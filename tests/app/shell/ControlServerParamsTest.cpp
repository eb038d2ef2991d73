// The control methods' parameters as a careless or hostile client sends them: texts far past
// their use, keys that would reach an agent's terminal, and picture paths that lead somewhere the
// app must not write.

#include "app/shell/ControlServerParams.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/shell/ControlServer.hpp"
#include "core/editor/DaemonError.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Call> std::string refusal(Call call) {
    try {
        call();
    } catch (const DaemonError& error) {
        return error.message();
    } catch (const ControlError& error) {
        return error.message();
    }
    return "(accepted)";
}

std::size_t entries(const std::string& folder) {
    std::size_t count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace

TEST(ControlServerParams, TextsAreBoundedAndKeysThatWouldReachATerminalAreRefused) {
    using namespace ControlServerParams;
    JSON params = JSON::Object{{"query", std::string(maxQuery + 1, 'q')},
                               {"short", "fine"},
                               {"long", std::string(maxText + 1, 'x')},
                               {"many", JSON::Array(maxItems + 1, JSON("a"))}};
    EXPECT_EQ(refusal([&] { text(params, "query", maxQuery); }),
              "invalid parameter: query: longer than 4096 bytes");
    EXPECT_EQ(text(params, "short"), std::optional<std::string>("fine"));
    EXPECT_EQ(text(params, "absent"), std::nullopt);
    EXPECT_EQ(refusal([&] { text(params, "long"); }),
              "invalid parameter: long: longer than 16384 bytes");
    EXPECT_EQ(refusal([&] { texts(params, "many"); }),
              "invalid parameter: many: more than 256 members");

    struct Case {
        std::string text;
        bool allowLines;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"plain words, ünïcode", false, false},
        {"two\nlines\tand a tab", true, false},
        {"two\nlines", false, true},
        {"escape \x1b[2J", true, true},
        {"bell \x07", true, true},
        {"ctrl-c \x03", true, true},
        {"ctrl-d \x04", true, true},
        {"delete \x7f", true, true},
        {"C1 CSI \xc2\x9b"
         "2J",
         true, true},
        {"C1 NEL \xc2\x85", true, true},
        {"just past C1 \xc2\xa0", true, false},
        {std::string("nul \0 inside", 12), true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { refuseControls(c.text, "message", c.allowLines); }) != "(accepted)",
                  c.refused)
            << c.text;
    EXPECT_EQ(refusal([&] { refuseControls(std::string("\x1b"), "message", true); }),
              "invalid parameter: message: holds control characters");
}

TEST(ControlServerParams, PicturePathsAreAbsoluteAndWholeAndOnlyNewOrRegularFilesAreWritten) {
    using namespace ControlServerParams;
    apptest::TempDir dir;
    const std::string folder = dir.path();
    EXPECT_EQ(refusal([&] { picturePath(JSON::Object{}); }), "missing parameter: path");
    EXPECT_EQ(refusal([&] {
                  picturePath(JSON::Object{{"path", "shot.png"}});
              }),
              "invalid parameter: path: not an absolute path: shot.png");
    EXPECT_EQ(refusal([&] {
                  picturePath(JSON::Object{{"path", folder + std::string("/a.png\0.txt", 10)}});
              }),
              "invalid parameter: path: holds a NUL");
    EXPECT_EQ(picturePath(JSON::Object{{"path", folder + "/a.png"}}), folder + "/a.png");

    // A new file, then the same name again: replaced whole.
    writePicture(folder + "/new.png", "first");
    writePicture(folder + "/new.png", "second");
    EXPECT_EQ(slurp(folder + "/new.png"), "second");

    // A link is not followed: its target keeps its bytes.
    std::ofstream(folder + "/target") << "precious";
    ASSERT_EQ(::symlink((folder + "/target").c_str(), (folder + "/link.png").c_str()), 0);
    EXPECT_EQ(refusal([&] { writePicture(folder + "/link.png", "png"); }),
              "could not write " + folder + "/link.png: it is a symbolic link");
    EXPECT_EQ(slurp(folder + "/target"), "precious");

    // A FIFO is refused without being opened (an open would wait for a reader for ever), and
    // so are folders and devices.
    ASSERT_EQ(::mkfifo((folder + "/fifo.png").c_str(), 0600), 0);
    EXPECT_EQ(refusal([&] { writePicture(folder + "/fifo.png", "png"); }),
              "could not write " + folder + "/fifo.png: not a regular file");
    EXPECT_EQ(refusal([&] { writePicture(folder, "png"); }),
              "could not write " + folder + ": not a regular file");
    EXPECT_EQ(refusal([&] { writePicture("/dev/null", "png"); }),
              "could not write /dev/null: not a regular file");
    // A kernel file looks regular, but its folder takes no new file: nothing is written.
    const std::string comm = slurp("/proc/self/comm");
    EXPECT_NE(refusal([&] { writePicture("/proc/self/comm", "png"); }), "(accepted)");
    EXPECT_EQ(slurp("/proc/self/comm"), comm);
    // No temporary sibling stays behind after a refusal or a write.
    EXPECT_EQ(entries(folder), 4u); // new.png, target, link.png, fifo.png
}
