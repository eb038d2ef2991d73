// What the conversation costs, read back as a user's tool reads it: the real app under the
// offscreen platform, linked to tolvand on panex-sim with an agent that asks a question, walks to
// it ("next"), and its control socket's "counters" then count the conversation's view made, its
// list shown and its rows built, and the sidebar's projection of the machine's spaces (its inputs
// looked over, built) and the pane views drawn (the layout, its cells, their title strips).

#ifdef TOLVAN_WITH_APP

#include "app/shell/AppScene.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tolvan;

TEST(ConversationCounters, TheControlSocketCountsTheViewItsListAndItsRows) {
    e2e::Scratch scene;
    const std::vector<e2e::PaneSpec> panes{
        e2e::agentPane("asker", simtest::scenario("question.json"))};
    const std::string layout = scene.path() + "/layout.json";
    e2e::writeFile(layout, e2e::layoutJSON(panes, scene.path() + "/work", 4));
    appscene::Servers servers;
    ASSERT_TRUE(appscene::start(scene.path(), layout, servers));

    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    const std::string socket = dir + "/app.sock";
    simtest::Reaper app{simtest::spawnProcess(
        {appscene::script(), scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
        {{"QT_QPA_PLATFORM", "offscreen"},
         {"XDG_RUNTIME_DIR", dir + "/runtime"},
         {"TOLVAN_BACKGROUND_CONTROL", "1"},
         {"TSAN_OPTIONS", "report_bugs=0"}})};

    // The user walks to the question: its pane's conversation is on screen.
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<JSON> next = e2e::controlRequest(socket, "next", JSON::Object{});
            const JSON* shown = next ? next->member("result") : nullptr;
            return shown && shown->stringMember("kind") &&
                   *shown->stringMember("kind") == "question";
        },
        std::chrono::seconds(60)));

    const auto count = [](const JSON* counters, const char* name) {
        const auto value = counters ? counters->intMember(name) : std::nullopt;
        return value ? static_cast<long long>(*value) : 0LL;
    };
    std::optional<JSON> reply;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            reply = e2e::controlRequest(socket, "counters", JSON::Object{});
            const JSON* counters = reply ? reply->member("result") : nullptr;
            return count(counters, "conv.body") > 0 && count(counters, "conv.appear") > 0 &&
                   count(counters, "row.built") > 0;
        },
        std::chrono::seconds(60)))
        << (reply ? reply->serialized() : "no reply");
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            reply = e2e::controlRequest(socket, "counters", JSON::Object{});
            const JSON* counters = reply ? reply->member("result") : nullptr;
            return count(counters, "sidebar.workspace_projection_input_scan") > 0 &&
                   count(counters, "sidebar.workspace_projection_build") > 0 &&
                   count(counters, "view.pane_layout") > 0 &&
                   count(counters, "view.pane_cell") > 0 &&
                   count(counters, "view.pane_titlebar") > 0;
        },
        std::chrono::seconds(60)))
        << (reply ? reply->serialized() : "no reply");

    // "reset" gives them and starts them again from nothing.
    std::optional<JSON> reset =
        e2e::controlRequest(socket, "counters", JSON::Object{{"reset", true}});
    ASSERT_TRUE(reset && reset->member("result"));
    EXPECT_GT(count(reset->member("result"), "row.built"), 0);
    std::optional<JSON> after = e2e::controlRequest(socket, "counters", JSON::Object{});
    ASSERT_TRUE(after && after->member("result"));
    EXPECT_LE(count(after->member("result"), "conv.appear"),
              count(reset->member("result"), "conv.appear"));
}

#endif
