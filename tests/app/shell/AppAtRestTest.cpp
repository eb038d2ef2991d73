// The real app at rest, under the offscreen platform: panex-sim with agents that finished their
// turn and one that asks a question, tolvand on a private socket, and tolvan linked to it, each
// started as the demo starts it, with the app writing what it does on its own to an activity log
// (frames its window swaps, timers its main thread wakes for). Once the user has walked to the
// question and nothing changes any more, the app draws no frame and wakes for no timer.

#ifdef TOLVAN_WITH_APP

#include "app/shell/AppScene.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace tolvan;

namespace appatrest {

long long monotonicMicros() {
    timespec clock{};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return static_cast<long long>(clock.tv_sec) * 1000000 + clock.tv_nsec / 1000;
}

/// One line of the activity log: its kind ("frame", "timer", "machines"), its stamp and what it
/// names.
struct Activity {
    std::string kind;
    long long at = 0;
    std::string what;
};

std::vector<Activity> readActivity(const std::string& path) {
    std::vector<Activity> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Activity activity;
        if (!(fields >> activity.kind >> activity.at))
            continue; // a line still being written
        std::getline(fields >> std::ws, activity.what);
        lines.push_back(std::move(activity));
    }
    return lines;
}

/// What the app did from `from` on, counted by kind and what it names.
std::string tally(const std::vector<Activity>& lines, long long from) {
    std::map<std::string, int> counts;
    for (const Activity& line : lines)
        if (line.at >= from)
            ++counts[line.kind + " " + line.what];
    std::string text;
    for (const auto& [what, count] : counts)
        text += std::to_string(count) + " x " + what + "\n";
    return text;
}

TEST(AppAtRest, DrawsNoFrameAndWakesForNoTimerWhileNothingChanges) {
    e2e::Scratch scene;
    e2e::writeFile(scene.path() + "/done.json",
                   R"({"agent":"claude","title":"Waiting","steps":[{"do":"finish"}]})");
    std::vector<e2e::PaneSpec> panes{e2e::agentPane("asker", simtest::scenario("question.json"))};
    for (int i = 0; i < 11; ++i)
        panes.push_back(e2e::agentPane("agent " + std::to_string(i), scene.path() + "/done.json"));
    const std::string layout = scene.path() + "/layout.json";
    e2e::writeFile(layout, e2e::layoutJSON(panes, scene.path() + "/work", 4));
    appscene::Servers servers;
    ASSERT_TRUE(appscene::start(scene.path(), layout, servers));

    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    const std::string socket = dir + "/app.sock";
    const std::string log = scene.path() + "/activity.log";
    simtest::Reaper app{simtest::spawnProcess(
        {appscene::script(), scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
        {{"QT_QPA_PLATFORM", "offscreen"},
         {"XDG_RUNTIME_DIR", dir + "/runtime"},
         {"TOLVAN_BACKGROUND_CONTROL", "1"},
         {"TOLVAN_ACTIVITY_LOG", log},
         {"TSAN_OPTIONS", "report_bugs=0"}})};

    // The app shows the question; the user walks to it ("next", as the tray and the hot key do),
    // and the window draws the asking agent's pane with its prompt mirror reading it.
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<JSON> next = e2e::controlRequest(socket, "next", JSON::Object{});
            const JSON* shown = next ? next->member("result") : nullptr;
            return shown && shown->stringMember("kind") &&
                   *shown->stringMember("kind") == "question";
        },
        std::chrono::seconds(60)));
    const long long walked = monotonicMicros();
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            for (const Activity& line : readActivity(log))
                if (line.kind == "frame" && line.at > walked)
                    return true;
            return false;
        },
        std::chrono::seconds(20)))
        << tally(readActivity(log), 0);

    // Then nothing changes: within 80 seconds the app falls quiet for 11 seconds together, no
    // frame drawn and no timer woken in them (what the walk and the start set going has ended by
    // then). A timer that ticks for its own sake, every ten seconds at the slowest, never lets
    // it. The prompt mirror's passes alone go on (the main queue's one-shot waits between them):
    // the user may type into the agent's own terminal at any time, and the composer's draft
    // follows what stands there.
    constexpr long long quiet = 11'000'000;
    long long lastSeen = walked;
    std::vector<Activity> lines;
    const bool fellQuiet = simtest::waitUntil(
        [&] {
            lines = readActivity(log);
            for (const Activity& line : lines)
                if (line.kind == "frame" ||
                    (line.kind == "timer" && line.what.rfind("QSingleShotTimer", 0) != 0))
                    lastSeen = std::max(lastSeen, line.at);
            return monotonicMicros() - lastSeen >= quiet;
        },
        std::chrono::seconds(80));
    EXPECT_TRUE(fellQuiet) << "what the app did in its last 11 seconds:\n"
                           << tally(lines, monotonicMicros() - quiet);
}

} // namespace appatrest

#endif
