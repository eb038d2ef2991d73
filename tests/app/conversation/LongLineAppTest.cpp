// The real app over tolvand on panex-sim, with a reply of five megabytes that holds no line
// break (a minified bundle, a base64 blob) written into the record of the pane the user has
// open: the app keeps answering its control socket at once while the reply comes in and shows,
// and takes memory of the order of the reply's size. Laid out whole on the main thread, 1.1 MB of
// it left the app unanswering for the whole of a 25 s watch, and 50 MB took it past 4 GB.

#ifdef TOLVAN_WITH_APP

#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

using namespace tolvan;

namespace longlineapp {

const JSON* result(const std::optional<JSON>& reply) {
    return reply ? reply->member("result") : nullptr;
}

/// The multiplexer on a layout, tolvand over it and the real app, each started by the demo
/// scene's script in the scene's folder and ended with the test; `socket` is the app's control
/// socket and `pane` the first agent's pane once the app lists it.
struct Started {
    simtest::Reaper server;
    simtest::Reaper daemon;
    simtest::Reaper app;
    std::string socket;
    std::string pane;
};

/// Starts the three in `scene` over `layout` (the multiplexer's agents at `speed`, none for
/// their own), each once the one before answers.
void startScene(const e2e::Scratch& scene, const std::string& layout,
                const std::map<std::string, std::string>& speed, Started& started) {
    const std::string sceneScript = std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
    started.server.pid =
        simtest::spawnProcess({sceneScript, scene.path(), "server", PANEX_SIM_BIN, layout}, speed);
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            return simtest::answers([&] {
                PanexClient(scene.path() + "/panex.sock").request("ping", JSON::Object{}, 2);
            });
        },
        std::chrono::seconds(60)));
    started.daemon.pid = simtest::spawnProcess(
        {sceneScript, scene.path(), "daemon", TOLVAND_BIN, PANEX_SIM_BIN}, {});
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            return simtest::answers(
                [&] { DaemonClient(scene.path() + "/tolvand.sock").call("ping", {}, 2); });
        },
        std::chrono::seconds(60)))
        << e2e::readFile(scene.path() + "/tolvand.log");
    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    started.socket = dir + "/app.sock";
    started.app.pid =
        simtest::spawnProcess({sceneScript, scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                               {"TOLVAN_BACKGROUND_CONTROL", "1"},
                               {"TSAN_OPTIONS", "report_bugs=0"}});
    std::optional<JSON> state;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            state = e2e::controlRequest(started.socket, "state", JSON::Object{});
            const JSON* document = result(state);
            const JSON::Array* agents = document ? document->arrayMember("agents") : nullptr;
            if (!agents || agents->empty())
                return false;
            started.pane = *agents->front().stringMember("pane_id");
            return true;
        },
        std::chrono::seconds(90)))
        << (state ? state->serialized() : "no state");
}

/// The process's resident set in bytes (0 once it is gone).
long long residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

/// The record file under `home` that holds `text` ("" when none does yet).
std::string recordHolding(const std::string& home, const std::string& text) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home, error))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl" &&
            e2e::readFile(entry.path()).find(text) != std::string::npos)
            return entry.path();
    return {};
}

/// The record's line that holds `text`, as another reply of the same session after the record's
/// last line: `reply` in place of `text`, and an identity of its own.
std::string replyAfter(const std::string& record, const std::string& text,
                       const std::string& reply) {
    std::string said, last;
    std::istringstream lines(e2e::readFile(record));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos)
            said = line;
        if (!line.empty())
            last = line;
    }
    JSON entry = JSON::parse(said);
    JSON::Object& fields = *entry.asObject();
    fields.insert_or_assign("parentUuid", *JSON::parse(last).member("uuid"));
    fields.insert_or_assign("uuid", "5c6e2d1a-long-line-reply");
    JSON::Object& message = *fields["message"].asObject();
    message.insert_or_assign("id", "msg_longline");
    message.insert_or_assign("content",
                             JSON::Array{JSON::Object{{"type", "text"}, {"text", JSON(reply)}}});
    return entry.serialized() + "\n";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LONG_LINE_SANITIZED 1
#endif
#endif
// What the app may take beside its memory before the reply: the reply's text, its runs and the
// documents of those in sight. The sanitizer's allocator keeps what is freed (up to 256 MB of
// quarantine) before it reuses it: there the app grew 250-340 MB over the reply, where laid out
// whole 50 MB of it took the app past 4 GB.
// The longest a ping may wait: a second. The sanitizers' builds run several times slower: there
// the slowest ping took 0.8-1.4 s on a shared machine and 4.3-10 s on two cores beside two busy
// loops (on the main thread most of it the reveal reading the whole reply's letters, not its
// layout), where laid out whole the reply left the app unanswering past a ping's own 30 s.
#ifdef LONG_LINE_SANITIZED
constexpr long long grownBound = 700LL << 20;
constexpr double pingBound = 20;
#else
constexpr long long grownBound = 150LL << 20;
constexpr double pingBound = 1;
#endif

} // namespace longlineapp

namespace longlineapp {

/// The real app over tolvand on panex-sim with the pane open whose record then gets `reply` (its
/// shown text starting with `shownStart`): every ping answered within pingBound until the reply
/// has shown and 10 s after, the app grown by less than grownBound; the window then captured to
/// `picture`.
void replyLeavesTheAppAnswering(const std::string& reply, const std::string& shownStart,
                                const std::string& picture) {
    using clock = std::chrono::steady_clock;
    e2e::Scratch scene;
    const std::string layout = scene.path() + "/layout.json";
    e2e::writeFile(
        layout,
        e2e::layoutJSON({e2e::agentPane("writer", simtest::scenario("works-and-finishes.json"))},
                        scene.path() + "/work", 1));
    Started started;
    startScene(scene, layout, {{"PANEX_SIM_SPEED", "4"}}, started);
    if (testing::Test::HasFatalFailure())
        return;
    const std::string& socket = started.socket;

    // The agent says its last words, and the user opens its pane: its conversation shows them.
    const std::string said =
        "The test now waits on a deadline instead of sleeping; all three timeout tests pass.";
    std::string pane;
    std::optional<JSON> state;
    const auto shownReply = [&]() -> std::string {
        state = e2e::controlRequest(socket, "state", JSON::Object{});
        const JSON* document = result(state);
        const JSON::Array* shown = document ? document->arrayMember("shown_panes") : nullptr;
        if (shown)
            for (const JSON& entry : *shown)
                if (entry.stringMember("pane_id") && *entry.stringMember("pane_id") == pane &&
                    entry.stringMember("last_reply"))
                    return *entry.stringMember("last_reply");
        return {};
    };
    pane = started.pane;
    std::string record;
    ASSERT_TRUE(simtest::waitUntil(
        [&] { return !(record = recordHolding(scene.path() + "/records", said)).empty(); },
        std::chrono::seconds(60)));
    ASSERT_TRUE(result(e2e::controlRequest(socket, "open", JSON::Object{{"pane", pane}})));
    ASSERT_TRUE(simtest::waitUntil([&] { return shownReply() == said; }, std::chrono::seconds(60)))
        << (state ? state->serialized() : "no state");

    const long long before = residentBytes(started.app.pid);
    {
        std::ofstream out(record, std::ios::app | std::ios::binary);
        out << replyAfter(record, said, reply);
    }
    // Every ping on a fresh connection, one after another, until the reply has shown and for a
    // while after (its runs laid out as they come into sight).
    double slowest = 0;
    long long most = before;
    int pings = 0;
    std::optional<clock::time_point> shownAt;
    const auto watch = [&] {
        const auto sent = clock::now();
        const bool answered =
            result(e2e::controlRequest(socket, "ping", JSON::Object{})) != nullptr;
        const double took = std::chrono::duration<double>(clock::now() - sent).count();
        ++pings;
        slowest = std::max(slowest, answered ? took : 1e9);
        most = std::max(most, residentBytes(started.app.pid));
        if (!shownAt && shownReply().starts_with(shownStart))
            shownAt = clock::now();
        return shownAt && clock::now() - *shownAt > std::chrono::seconds(10);
    };
    EXPECT_TRUE(simtest::waitUntil(watch, std::chrono::seconds(120)))
        << "the reply never showed: " << (state ? state->serialized().substr(0, 2000) : "");
    const long long grown = most - before;
    std::printf("%d pings, the slowest %.3f s; the app %lld MB, at most %lld MB after the reply\n",
                pings, slowest, before >> 20, most >> 20);
    EXPECT_LT(slowest, pingBound);
    EXPECT_LT(grown, grownBound) << (grown >> 20) << " MB";
    EXPECT_TRUE(result(e2e::controlRequest(socket, "capture", JSON::Object{{"path", picture}})));
    EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull());
}

} // namespace longlineapp

TEST(LongLineApp, AReplyOfFiveMegabytesWithoutALineBreakLeavesTheAppAnsweringAtOnce) {
    // Five megabytes without a break, as the agent's next reply.
    longlineapp::replyLeavesTheAppAnswering(
        "Here it is: " + std::string(5 << 20, 'x'), "Here it is: xxxx",
        std::string(TOLVAN_BINARY_DIR) + "/long-line-reply.png");
}

TEST(LongLineApp, ATableCellOfFiveMegabytesWithoutABreakLeavesTheAppAnsweringAtOnce) {
    // A table whose one cell holds the blob: laid out whole in its table, however the rows
    // around it were cut.
    const std::string dir = std::string(TOLVAN_BINARY_DIR) + "/LongLineAppTableCell";
    std::filesystem::create_directories(dir);
    longlineapp::replyLeavesTheAppAnswering(
        "Here it is:\n\n| name | value |\n|---|---|\n| blob | " + std::string(5 << 20, 'x') +
            " |\n| after | done |\n\nThat is all.",
        "Here it is:", dir + "/long-table-cell-reply.png");
}

TEST(LongLineApp, ACodeBlockWithALineOfFiveMegabytesLeavesTheAppAnsweringAtOnce) {
    // The blob pasted inside a fence: the block was one piece, laid out and coloured whole.
    const std::string dir = std::string(TOLVAN_BINARY_DIR) + "/LongLineAppCodeBlock";
    std::filesystem::create_directories(dir);
    longlineapp::replyLeavesTheAppAnswering("Here it is:\n\n```js\n" + std::string(5 << 20, 'x') +
                                                "\n```\n\nThat is all.",
                                            "Here it is:", dir + "/long-code-line-reply.png");
}

TEST(LongLineApp, ALineWithoutABreakStreamingInForSecondsLeavesTheAppAnsweringThroughout) {
    using namespace longlineapp;
    using clock = std::chrono::steady_clock;
    e2e::Scratch scene;
    // The agent writes three megabytes without a break over ten seconds, 64 KB at a time, then
    // records them as its reply.
    const std::string blob(3 << 20, 'x');
    const std::string scenario = scene.path() + "/bundle.json";
    e2e::writeFile(scenario,
                   R"({"agent": "claude", "title": "Bundle", "steps": [)"
                   R"({"do": "user", "text": "Print the bundle"}, {"do": "work", "seconds": 6}, )"
                   R"({"do": "say", "stream": true, "chunk": 65536, "seconds": 10, "text": "Here )"
                   R"(it is: )" +
                       blob + R"("}, {"do": "finish"}]})");
    const std::string layout = scene.path() + "/layout.json";
    e2e::writeFile(
        layout, e2e::layoutJSON({e2e::agentPane("writer", scenario)}, scene.path() + "/work", 1));
    Started started;
    startScene(scene, layout, {}, started);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string& socket = started.socket;
    std::string pane;
    std::optional<JSON> state;
    pane = started.pane;
    // The user opens the pane while the agent still works, and watches the reply come.
    ASSERT_TRUE(result(e2e::controlRequest(socket, "open", JSON::Object{{"pane", pane}})));
    const auto recorded = [&] {
        state = e2e::controlRequest(socket, "state", JSON::Object{});
        const JSON* document = result(state);
        const JSON::Array* shown = document ? document->arrayMember("shown_panes") : nullptr;
        if (shown)
            for (const JSON& entry : *shown)
                if (entry.stringMember("pane_id") && *entry.stringMember("pane_id") == pane &&
                    entry.stringMember("last_reply") &&
                    entry.stringMember("last_reply")->starts_with("Here it is: xxxx"))
                    return true;
        return false;
    };
    // Every ping on a fresh connection, one after another, while the line streams in, is
    // recorded and shows, and for a while after.
    const long long before = residentBytes(started.app.pid);
    double slowest = 0;
    int pings = 0;
    std::optional<clock::time_point> shownAt;
    const auto watch = [&] {
        const auto sent = clock::now();
        const bool answered =
            result(e2e::controlRequest(socket, "ping", JSON::Object{})) != nullptr;
        const double took = std::chrono::duration<double>(clock::now() - sent).count();
        ++pings;
        slowest = std::max(slowest, answered ? took : 1e9);
        if (!shownAt && recorded())
            shownAt = clock::now();
        return shownAt && clock::now() - *shownAt > std::chrono::seconds(5);
    };
    EXPECT_TRUE(simtest::waitUntil(watch, std::chrono::seconds(180)))
        << "the reply never showed: " << (state ? state->serialized().substr(0, 2000) : "");
    std::printf("%d pings, the slowest %.3f s; the app %lld MB before the reply\n", pings, slowest,
                before >> 20);
    EXPECT_GT(pings, 10);
    EXPECT_LT(slowest, pingBound);
    const std::string picture = std::string(TOLVAN_BINARY_DIR) + "/long-line-streamed.png";
    EXPECT_TRUE(result(e2e::controlRequest(socket, "capture", JSON::Object{{"path", picture}})));
    EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull());
}

#endif
