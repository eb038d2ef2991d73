// The real app on a real X display (a private Xvfb), as a desktop user starts it: panex-sim with an
// agent asking a question, tolvand on a private socket, and tolvan linked to it, each started as
// the demo starts it. The window draws its frames, the attention bell's emoji among them, and the
// app keeps running, on a display with OpenGL and on one without. (A sanitizer's report of the
// app lands where the test executable's end reads it, and fails the run there too.)

#ifdef TOLVAN_WITH_APP

#include "app/shell/AppScene.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace tolvan;

namespace apponx {

/// The frames the app's activity log says it swapped.
int framesDrawn(const std::string& log) {
    std::ifstream in(log);
    int frames = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame ", 0) == 0)
            ++frames;
    return frames;
}

/// Whether the program still runs; once it has ended, `ended` says how (a signal or a status).
bool running(pid_t pid, std::string* ended = nullptr) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0)
        return true;
    if (ended && ended->empty())
        *ended = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                     : "status " + std::to_string(WEXITSTATUS(status));
    return false;
}

} // namespace apponx

TEST(AppOnDisplay, DrawsItsWindowAndKeepsRunningOnDisplaysWithAndWithoutOpenGL) {
    if (!std::filesystem::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    e2e::Scratch scene;
    appscene::Servers servers;
    ASSERT_TRUE(appscene::startAsking(scene.path(), servers));

    const struct {
        const char* display;
        std::map<std::string, std::string> env;
    } displays[] = {
        // Xvfb's OpenGL is Mesa's, in software, as a desktop without a driver of its own has.
        {"with OpenGL", {}},
        // A remote or virtual desktop that offers no OpenGL at all.
        {"without OpenGL", {{"QT_XCB_GL_INTEGRATION", "none"}}},
    };
    for (const auto& kind : displays) {
        SCOPED_TRACE(std::string("an X display ") + kind.display);
        simtest::PrivateDisplay display("1320x900x24");
        ASSERT_FALSE(display.x.display.empty()) << "Xvfb did not start";
        const std::string dir = scene.path() + "/app";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/runtime");
        ::chmod((dir + "/runtime").c_str(), 0700);
        const std::string log = scene.path() + "/activity.log";
        std::filesystem::remove(log);
        const std::string errors = scene.path() + "/app-errors.log";
        std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "xcb"},
                                               {"DISPLAY", ":" + display.x.display},
                                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                                               {"TOLVAN_BACKGROUND_CONTROL", "1"},
                                               {"TOLVAN_ACTIVITY_LOG", log},
                                               // Qt's X11 event thread is not built with
                                               // ThreadSanitizer: its hand-overs look like races.
                                               {"TSAN_OPTIONS", "report_bugs=0"}};
        env.insert(kind.env.begin(), kind.env.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        simtest::Reaper app{simtest::spawnProcess(
            {appscene::script(), scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN}, env,
            &actions)};
        posix_spawn_file_actions_destroy(&actions);

        // The user walks to the question; the window draws it, the header's bell with it.
        bool walked = false;
        std::string ended;
        simtest::waitUntil(
            [&] {
                if (!apponx::running(app.pid, &ended))
                    return true;
                std::optional<JSON> next =
                    e2e::controlRequest(dir + "/app.sock", "next", JSON::Object{});
                const JSON* shown = next ? next->member("result") : nullptr;
                walked = shown && shown->stringMember("kind") &&
                         *shown->stringMember("kind") == "question";
                return walked;
            },
            std::chrono::seconds(60));
        const int before = apponx::framesDrawn(log);
        const bool drew = walked && simtest::waitUntil(
                                        [&] {
                                            return !apponx::running(app.pid, &ended) ||
                                                   apponx::framesDrawn(log) >= before + 2;
                                        },
                                        std::chrono::seconds(30));
        // Some more frames' time for what the drawing does wrong to show.
        simtest::waitUntil([&] { return !apponx::running(app.pid, &ended); },
                           std::chrono::seconds(2));
        const bool alive = apponx::running(app.pid, &ended);
        simtest::endProcess(app.pid);
        app.pid = -1;
        const std::string said = e2e::readFile(errors);
        EXPECT_TRUE(walked) << "the app never showed the question\n" << said;
        EXPECT_TRUE(drew) << "the window drew no frame after the walk\n" << said;
        EXPECT_TRUE(alive) << "the app ended by itself (" << ended << ")\n" << said;
        EXPECT_EQ(said.find("Failed to initialize graphics backend"), std::string::npos) << said;
    }
}

#endif
