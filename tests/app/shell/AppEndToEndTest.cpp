// The real app under the offscreen platform, driven through its control socket: panex-sim with
// a scripted agent that asks a question, tolvand on a private socket, and tolvan linked to it,
// each started as the demo starts it.
// The test reads the fleet's state, grabs the main window into a PNG under the build folder,
// answers the question through the socket and checks that the agent read the answer once; then
// SIGTERM stops the app in order and its socket file is gone.

#ifdef TOLVAN_WITH_APP

#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"
#include "panex-sim/SimProcess.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <utility>
#include <vector>

using namespace tolvan;

namespace {

/// One request on a fresh connection to the app's control socket; its reply.
std::optional<JSON> control(const std::string& socket, const std::string& method,
                            const JSON& params = JSON::Object{}) {
    return e2e::controlRequest(socket, method, params);
}

const JSON* result(const std::optional<JSON>& reply) {
    return reply ? reply->member("result") : nullptr;
}

/// A reply as a failure message shows it: a request that got none has nothing to write (its
/// value was never made).
std::string replyText(const std::optional<JSON>& reply) {
    return reply ? reply->serialized() : "no reply";
}

/// How many distinct colours a picture holds, the whole of it or from a column on (a blank
/// window holds one).
std::size_t colours(const QImage& image, int fromX = 0) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = fromX; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

/// Ends a process of the scene with the test: SIGTERM, SIGKILL when it is still there after
/// 20 s, and reaps it.
struct Reaper {
    pid_t pid;
    explicit Reaper(pid_t process) : pid(process) {}
    ~Reaper() { simtest::endProcess(pid); }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;
};

/// The stand-in multiplexer with one asking agent, logging the keys its pane receives, and
/// tolvand watching it, started the way scripts/demo starts its own (through scripts/demo-scene:
/// a program the demo starts without something it needs fails here too). `started` says
/// whether both answered, and why not.
struct AskingScene {
    const std::string script = std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
    const e2e::Scratch& scene;
    const std::string inputLog = scene.path() + "/input";
    const std::string daemonSocket = scene.path() + "/tolvand.sock";
    std::unique_ptr<Reaper> server, daemon;
    ::testing::AssertionResult started = ::testing::AssertionSuccess();

    explicit AskingScene(const e2e::Scratch& in) : scene(in) {
        std::filesystem::create_directories(inputLog);
        const std::string layout = scene.path() + "/layout.json";
        e2e::writeFile(
            layout, e2e::layoutJSON({e2e::agentPane("asker", simtest::scenario("question.json"))},
                                    scene.path() + "/work", 1));
        server.reset(new Reaper{
            simtest::spawnProcess({script, scene.path(), "server", PANEX_SIM_BIN, layout},
                                  {{"PANEX_SIM_SPEED", "4"}, {"PANEX_SIM_INPUT_LOG", inputLog}})});
        if (!simtest::waitUntil(
                [&] {
                    return simtest::answers([&] {
                        PanexClient(scene.path() + "/panex.sock")
                            .request("ping", JSON::Object{}, 2);
                    });
                },
                std::chrono::seconds(60))) {
            started = ::testing::AssertionFailure() << "panex-sim did not answer";
            return;
        }
        daemon.reset(new Reaper{simtest::spawnProcess(
            {script, scene.path(), "daemon", TOLVAND_BIN, PANEX_SIM_BIN}, {})});
        if (!simtest::waitUntil(
                [&] {
                    return simtest::answers(
                        [&] { DaemonClient(daemonSocket).call("ping", {}, 2); });
                },
                std::chrono::seconds(60)))
            started = ::testing::AssertionFailure()
                      << "tolvand did not answer: " << e2e::readFile(scene.path() + "/tolvand.log");
    }
};

/// How long the app may take to follow what a step changed; a loaded machine is slow.
constexpr std::chrono::seconds settle{30};

} // namespace

TEST(AppEndToEnd, ShowsTheQueueAndAnswersThroughTheControlSocketOnce) {
    const std::string sceneScript = std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
    const std::string machine = "demo";
    e2e::Scratch scene;
    AskingScene asking(scene);
    ASSERT_TRUE(asking.started);
    const std::string& inputLog = asking.inputLog;
    const std::string& daemonSocket = asking.daemonSocket;
    auto keysReadBy = [&](const std::string& pane) {
        return e2e::readFile(inputLog + "/" + pane + ".input");
    };

    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    const std::string socket = dir + "/app.sock";
    pid_t app =
        simtest::spawnProcess({sceneScript, scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                               {"TOLVAN_BACKGROUND_CONTROL", "1"},
                               // Qt and its QML engine are not built with
                               // ThreadSanitizer, whose reports from inside them
                               // are noise; the fleet's threads are checked in
                               // this process instead.
                               {"TSAN_OPTIONS", "report_bugs=0"}});
    Reaper reaper{app};

    // The app links to the machine and shows its question.
    std::optional<JSON> state;
    std::string pane;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            state = control(socket, "state");
            const JSON* document = result(state);
            if (!document || !document->arrayMember("queue"))
                return false;
            for (const JSON& entry : *document->arrayMember("queue"))
                for (const JSON& choice : *entry.arrayMember("choices"))
                    if (choice == JSON("Postgres")) {
                        pane = *entry.stringMember("pane_id");
                        return true;
                    }
            return false;
        },
        std::chrono::seconds(90)))
        << replyText(state);
    const JSON* document = result(state);
    EXPECT_EQ(*document->stringMember("local_machine"), machine);
    EXPECT_EQ(*(*document->arrayMember("machines"))[0].boolMember("connected"), true);
    EXPECT_GE(*document->intMember("needs_you"), 1);
    // "next" takes the main window to the waiting agent and says what it waits for.
    std::optional<JSON> next = control(socket, "next");
    ASSERT_TRUE(result(next)) << replyText(next);
    EXPECT_EQ(*result(next)->stringMember("pane_id"), pane);
    EXPECT_EQ(*result(next)->stringMember("kind"), "question");

    // The pane's live terminal, through tolvand as the app asks for it: the daemon reaches the
    // multiplexer's tool and streams the pane's screen.
    {
        std::unique_ptr<TerminalStream> stream = DaemonClient(daemonSocket).observe(pane, 80, 24);
        std::optional<TerminalFrame> frame = stream->next();
        ASSERT_TRUE(frame) << e2e::readFile(scene.path() + "/tolvand.log");
        EXPECT_FALSE(frame->bytes.empty());
        stream->close();
    }

    // The socket is this user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::optional<JSON> ping = control(socket, "ping");
    ASSERT_TRUE(result(ping)) << replyText(ping);
    EXPECT_EQ(*result(ping)->stringMember("app"), "Tolvan");

    // Started again while it runs, the app shows the running one's window and leaves: the
    // socket stays the first one's and keeps answering.
    {
        pid_t second =
            simtest::spawnProcess({sceneScript, scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
                                  {{"QT_QPA_PLATFORM", "offscreen"},
                                   {"XDG_RUNTIME_DIR", dir + "/runtime"},
                                   {"TOLVAN_BACKGROUND_CONTROL", "1"},
                                   {"TSAN_OPTIONS", "report_bugs=0"}});
        int status = -1;
        ASSERT_TRUE(
            simtest::waitUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; },
                               std::chrono::seconds(60)));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::optional<JSON> still = control(socket, "ping");
        ASSERT_TRUE(result(still)) << replyText(still);
        EXPECT_EQ(*result(still)->stringMember("app"), "Tolvan");
    }

    // The intents outside tools use: the spoken check, the agents by name, and an answer whose
    // spoken choice is no label, which asks (and sends nothing without a pick).
    std::optional<JSON> check = control(socket, "intent", JSON::Object{{"intent", "check"}});
    ASSERT_TRUE(result(check)) << replyText(check);
    EXPECT_NE(result(check)->stringMember("dialog")->find("need"), std::string::npos)
        << replyText(check);
    const std::string agentID = machine + "/" + pane;
    std::optional<JSON> agents = control(socket, "intent", JSON::Object{{"intent", "agents"}});
    ASSERT_TRUE(result(agents)) << replyText(agents);
    EXPECT_NE(agents->serialized().find("\"" + agentID + "\""), std::string::npos)
        << replyText(agents);
    std::optional<JSON> asked =
        control(socket, "intent", JSON::Object{{"intent", "answer"}, {"choice", "no such answer"}});
    ASSERT_TRUE(asked && asked->member("error")) << replyText(asked);
    EXPECT_EQ(*asked->member("error")->stringMember("code"), "cancelled");
    EXPECT_NE(asked->serialized().find("\"Postgres\""), std::string::npos) << replyText(asked);
    std::optional<JSON> opened =
        control(socket, "intent", JSON::Object{{"intent", "open"}, {"agent", agentID}});
    ASSERT_TRUE(result(opened)) << replyText(opened);
    EXPECT_EQ(*result(opened)->stringMember("opened"), agentID);
    // The pane methods: "open" shows the local machine's pane, "focus" picks it and says how long
    // that took, "prompt" asks for the prompt of the pane the keys go to.
    std::optional<JSON> openedPane = control(socket, "open", JSON::Object{{"pane", pane}});
    ASSERT_TRUE(result(openedPane)) << replyText(openedPane);
    EXPECT_EQ(*result(openedPane)->stringMember("opened"), pane);
    std::optional<JSON> focused = control(socket, "focus", JSON::Object{{"pane", pane}});
    ASSERT_TRUE(result(focused)) << replyText(focused);
    EXPECT_GE(result(focused)->doubleMember("picked").value_or(-1), 0) << replyText(focused);
    std::optional<JSON> prompted = control(socket, "prompt");
    ASSERT_TRUE(result(prompted)) << replyText(prompted);
    ASSERT_TRUE(result(prompted)->stringMember("pane")) << replyText(prompted);
    EXPECT_EQ(*result(prompted)->stringMember("pane"), pane);
    // The state names the control that has the keyboard by its type, not by a name the QML
    // engine made up for it.
    std::optional<JSON> focusedState = control(socket, "state");
    ASSERT_TRUE(result(focusedState)) << replyText(focusedState);
    ASSERT_TRUE(result(focusedState)->stringMember("keyboard")) << replyText(focusedState);
    if (const auto* keyboard = result(focusedState)->stringMember("keyboard")) {
        const std::string name(*keyboard);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find("_QML"), std::string::npos) << name;
    }
    EXPECT_EQ(*result(ping)->boolMember("hub_starting"), false);
    EXPECT_TRUE(result(ping)->member("hub_error")->isNull()) << replyText(ping);

    // The set-up checklist: the multiplexer found, the daemon running.
    std::optional<JSON> checklist = control(socket, "setup", JSON::Object{{"show", false}});
    ASSERT_TRUE(result(checklist)) << replyText(checklist);
    std::map<std::string, std::string> statuses;
    for (const JSON& check : *result(checklist)->arrayMember("checks"))
        statuses[std::string(*check.stringMember("id"))] = *check.stringMember("status");
    EXPECT_EQ(statuses["panex"], "ok") << replyText(checklist);
    EXPECT_EQ(statuses["daemon"], "ok") << replyText(checklist);
    // Without a display there is no key grab: the row names the key as this desktop writes it.
    for (const JSON& check : *result(checklist)->arrayMember("checks"))
        if (*check.stringMember("id") == "hotkey") {
            const std::string detail(*check.stringMember("detail"));
            EXPECT_NE(detail.find("Super+J works only while"), std::string::npos) << detail;
            EXPECT_EQ(detail.find("cmd"), std::string::npos) << detail;
        }

    // The windows: the main one listed (a key request for no window is no failure), a full-screen
    // request for a window that does not exist refused; "space" 1 opens the fleet's first space.
    std::optional<JSON> windows = control(socket, "windows", JSON::Object{{"key", 987654321}});
    ASSERT_TRUE(result(windows) && result(windows)->asArray()) << replyText(windows);
    ASSERT_FALSE(result(windows)->asArray()->empty());
    EXPECT_EQ(*result(windows)->asArray()->front().boolMember("main"), true);
    windows = control(socket, "windows", JSON::Object{{"fullscreen", 987654321}});
    ASSERT_TRUE(windows && windows->member("error")) << replyText(windows);
    EXPECT_EQ(std::string(*windows->member("error")->stringMember("message")),
              "no agent in pane window 987654321");
    // A window the user made full screen (or maximised) stays so when the app is shown again
    // (the hot key, the tray and "show" take the same road), and full screen ends on request.
    const auto mainWindow = [&]() -> std::optional<JSON> {
        std::optional<JSON> now = control(socket, "windows");
        if (result(now) && result(now)->asArray())
            for (const JSON& window : *result(now)->asArray())
                if (window.boolMember("main").value_or(false))
                    return window;
        return std::nullopt;
    };
    std::optional<JSON> main = mainWindow();
    ASSERT_TRUE(main) << replyText(control(socket, "windows"));
    const std::int64_t number = *main->intMember("number");
    control(socket, "windows", JSON::Object{{"fullscreen", number}});
    const auto fullScreen = [&] {
        std::optional<JSON> now = mainWindow();
        return now && now->boolMember("fullscreen").value_or(false);
    };
    ASSERT_TRUE(simtest::waitUntil(fullScreen, settle));
    std::optional<JSON> raised = control(socket, "show", JSON::Object{{"screen", "home"}});
    ASSERT_TRUE(result(raised)) << replyText(raised);
    EXPECT_TRUE(fullScreen()) << replyText(mainWindow());
    control(socket, "windows", JSON::Object{{"fullscreen", number}});
    EXPECT_TRUE(simtest::waitUntil([&] { return !fullScreen(); }, settle));
    std::optional<JSON> spaced = control(socket, "space", JSON::Object{{"index", 1}});
    ASSERT_TRUE(result(spaced)) << replyText(spaced);
    EXPECT_EQ(*result(spaced)->stringMember("machine"), machine);
    EXPECT_TRUE(result(spaced)->stringMember("space")) << replyText(spaced);

    // The search finds the machine by its name at once (the daemons' conversation hits come
    // later); an empty query clears it.
    std::optional<JSON> searched =
        control(socket, "search", JSON::Object{{"query", " " + machine + " "}});
    ASSERT_TRUE(result(searched)) << replyText(searched);
    EXPECT_EQ(*result(searched)->stringMember("query"), " " + machine + " ");
    EXPECT_GE(*result(searched)->intMember("hits"), 1);
    searched = control(socket, "search");
    ASSERT_TRUE(result(searched)) << replyText(searched);
    EXPECT_EQ(*result(searched), JSON(JSON::Object{{"query", ""}, {"hits", 0}}));

    // The palette opens (its app entries at least) and closes on request.
    std::optional<JSON> paletted = control(socket, "palette", JSON::Object{{"open", true}});
    ASSERT_TRUE(result(paletted)) << replyText(paletted);
    EXPECT_EQ(*result(paletted)->boolMember("open"), true);
    EXPECT_GE(*result(paletted)->intMember("items"), 6);
    paletted = control(socket, "palette", JSON::Object{{"open", false}});
    ASSERT_TRUE(result(paletted)) << replyText(paletted);
    EXPECT_EQ(*result(paletted)->boolMember("open"), false) << replyText(paletted);

    // The main window, grabbed offscreen, shows the queue.
    const std::string picture = std::string(TOLVAN_BINARY_DIR) + "/app-main-window.png";
    std::optional<JSON> captured = control(socket, "capture", JSON::Object{{"path", picture}});
    ASSERT_TRUE(result(captured)) << replyText(captured);
    QImage image(QString::fromStdString(picture));
    ASSERT_FALSE(image.isNull());
    // The offscreen platform's one screen is 800x600: the window opens inside it, not past it,
    // its frame (a few pixels each side there) included.
    EXPECT_LE(image.width(), 800);
    EXPECT_GE(image.width(), 780);
    EXPECT_GT(colours(image), 20u);
    std::optional<JSON> shot = control(socket, "screenshot", JSON::Object{{"view", "home"}});
    ASSERT_TRUE(result(shot)) << replyText(shot);
    EXPECT_EQ(*result(shot)->stringMember("view"), "home");

    // Started without TOLVAN_RESIZE_PROBE, the app keeps the resize probe off.
    std::optional<JSON> probe = control(socket, "resize_probe", JSON::Object{{"action", "start"}});
    ASSERT_TRUE(result(probe)) << replyText(probe);
    EXPECT_EQ(*result(probe), JSON(JSON::Object{{"error", "resize observation is not enabled"}}));

    // Screens and the text size follow the socket; the text size is saved in the configuration.
    std::optional<JSON> shown = control(socket, "show", JSON::Object{{"screen", "settings"}});
    ASSERT_TRUE(result(shown)) << replyText(shown);
    EXPECT_EQ(*result(shown)->stringMember("screen"), "settings");
    control(socket, "zoom", JSON::Object{{"step", 2}});
    EXPECT_NE(e2e::readFile(dir + "/config.toml").find("text_size = 15"), std::string::npos)
        << e2e::readFile(dir + "/config.toml");
    // The overview answers for its plane: the studio's panes, and a look at one of them.
    shown = control(socket, "show", JSON::Object{{"screen", "overview"}});
    ASSERT_TRUE(result(shown)) << replyText(shown);
    EXPECT_EQ(*result(shown)->stringMember("screen"), "overview");
    std::optional<JSON> overview = control(socket, "overview", JSON::Object{});
    ASSERT_TRUE(result(overview)) << replyText(overview);
    EXPECT_GE(result(overview)->doubleMember("panes").value_or(0), 1);
    overview = control(socket, "overview", JSON::Object{{"action", "look"}, {"zoom", 0.5}});
    ASSERT_TRUE(result(overview)) << replyText(overview);
    EXPECT_EQ(*result(overview), JSON(JSON::Object{{"zoom", 0.5}}));
    shown = control(socket, "show", JSON::Object{{"screen", "home"}});
    ASSERT_TRUE(result(shown)) << replyText(shown);
    EXPECT_EQ(*result(shown)->stringMember("screen"), "home");

    // An edit of the configuration file, even one that replaces the file, is read again.
    e2e::writeFile(dir + "/config.next", "[appearance]\naccent = \"#ff0000\"\n");
    std::filesystem::rename(dir + "/config.next", dir + "/config.toml");
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<JSON> now = control(socket, "state");
            const JSON* theme = result(now) ? result(now)->member("theme") : nullptr;
            return theme && theme->member("accent") && *theme->member("accent") == JSON("#ff0000");
        },
        settle));
    e2e::writeFile(dir + "/config.toml", "[appearance]\naccent = \"#00ff00\"\n");
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            std::optional<JSON> now = control(socket, "state");
            const JSON* theme = result(now) ? result(now)->member("theme") : nullptr;
            return theme && theme->member("accent") && *theme->member("accent") == JSON("#00ff00");
        },
        settle));

    // Unknown methods and missing parameters are refused with the daemon's sentences.
    std::optional<JSON> bad = control(socket, "answer", JSON::Object{});
    ASSERT_TRUE(bad && bad->member("error")) << replyText(bad);
    EXPECT_EQ(*bad->member("error")->stringMember("message"), "missing parameter: pane");
    bad = control(socket, "nonsense");
    ASSERT_TRUE(bad && bad->member("error")) << replyText(bad);
    EXPECT_EQ(*bad->member("error")->stringMember("message"), "unknown method nonsense");
    for (const auto& [params, message] : std::vector<std::pair<JSON::Object, std::string>>{
             {{{"action", "popout"}}, "missing parameter: pane"},
             {{{"action", "popout_tab"}, {"tab", "no such tab"}}, "missing parameter: tab"},
             {{{"action", "move"}, {"pane", pane}, {"onto", pane}, {"zone", "middle"}},
              "missing parameter: pane, onto, zone"},
             {{{"action", "to_tab"}, {"pane", pane}}, "missing parameter: pane, tab"},
             {{{"action", "new_tab"}, {"pane", pane}}, "missing parameter: pane, space"},
             {{}, "missing parameter: action: popout, popout_tab, move, to_tab, new_tab"}}) {
        bad = control(socket, "pane", params);
        ASSERT_TRUE(bad && bad->member("error")) << JSON(params).serialized();
        EXPECT_EQ(*bad->member("error")->stringMember("message"), message);
    }
    // The pane is alone in its space: popping it out opens a window of that space, which
    // closes again through the window list.
    std::optional<JSON> popped =
        control(socket, "pane", JSON::Object{{"action", "popout"}, {"pane", pane}});
    ASSERT_TRUE(result(popped)) << replyText(popped);
    EXPECT_EQ(*result(popped)->stringMember("action"), "popout");
    auto popOutWindow = [&]() -> std::optional<std::int64_t> {
        std::optional<JSON> now = control(socket, "windows");
        if (const JSON::Array* list = result(now) ? result(now)->asArray() : nullptr)
            for (const JSON& window : *list)
                if (window.stringMember("identifier") &&
                    *window.stringMember("identifier") == "popout")
                    return window.intMember("number");
        return std::nullopt;
    };
    std::optional<std::int64_t> popOut;
    ASSERT_TRUE(simtest::waitUntil([&] { return (popOut = popOutWindow()).has_value(); }, settle));
    control(socket, "windows", JSON::Object{{"close", *popOut}});
    EXPECT_TRUE(simtest::waitUntil([&] { return !popOutWindow(); }, settle));

    // Answer through the socket; the agent reads the answer once and the item leaves the queue.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<JSON> answering =
            control(socket, "answer", JSON::Object{{"pane", pane}, {"choice", "Postgres"}});
        ASSERT_TRUE(result(answering)) << replyText(answering);
        EXPECT_EQ(*result(answering)->stringMember("answering"), pane);
        std::string last;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                std::optional<JSON> now = control(socket, "state");
                const JSON* note = result(now) ? result(now)->member("last_answer") : nullptr;
                last = note && note->asString() ? std::string(*note->asString()) : "";
                return !last.empty();
            },
            std::chrono::seconds(60)));
        // A menu read before it caught up is refused as changed; answer again as a user would.
        if (last == "Answered")
            break;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                std::optional<JSON> now = control(socket, "state");
                return result(now) && !result(now)->arrayMember("queue")->empty();
            },
            std::chrono::seconds(30)));
    }
    // The question leaves the queue; the agent's finished turn may already stand in its place.
    std::optional<JSON> after;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            after = control(socket, "state");
            if (!result(after))
                return false;
            for (const JSON& entry : *result(after)->arrayMember("queue"))
                if (entry.stringMember("kind") && *entry.stringMember("kind") == "question")
                    return false;
            return true;
        },
        std::chrono::seconds(30)))
        << replyText(after);
    EXPECT_EQ(e2e::occurrences(keysReadBy(pane), "\r"), 1u);
    // The agent moved on to a finished turn: a choice made for what waited before, none of the
    // turn's suggestions, is refused rather than typed as a new prompt.
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            after = control(socket, "state");
            if (!result(after))
                return false;
            for (const JSON& entry : *result(after)->arrayMember("queue"))
                if (*entry.stringMember("pane_id") == pane && entry.stringMember("kind") &&
                    *entry.stringMember("kind") == "finished")
                    return true;
            return false;
        },
        std::chrono::seconds(60)))
        << replyText(after);
    std::optional<JSON> moved =
        control(socket, "answer", JSON::Object{{"pane", pane}, {"choice", "Beta"}});
    ASSERT_TRUE(moved && moved->member("error")) << replyText(moved);
    EXPECT_EQ(*moved->member("error")->stringMember("message"),
              "\"Beta\" is not one of the choices of what waits on " + pane +
                  " now; nothing was sent");
    ASSERT_TRUE(result(control(socket, "state")));
    EXPECT_EQ(keysReadBy(pane).find("Beta"), std::string::npos) << keysReadBy(pane);
    EXPECT_EQ(e2e::occurrences(keysReadBy(pane), "\r"), 1u);

    // Multiplexer features: their refusals, an output watch on the agent's pane, and a template
    // saved from its tab (panex-sim names a space's first tab "<space>:t1") and opened again.
    for (const auto& [params, message] : std::vector<std::pair<JSON::Object, std::string>>{
             {{{"action", "save_template"}, {"name", "x"}}, "missing parameter: tab, name"},
             {{{"action", "open_template"}, {"name", "x"}}, "no agent in pane template"},
             {{{"action", "open_template"}, {"name", "nope"}, {"space", "s"}},
              "no agent in pane template"},
             {{{"action", "watch_output"}, {"pane", pane}}, "missing parameter: pane, text"}}) {
        std::optional<JSON> refused = control(socket, "panex_feature", params);
        ASSERT_TRUE(refused && refused->member("error")) << JSON(params).serialized();
        EXPECT_EQ(*refused->member("error")->stringMember("message"), message);
    }
    const std::string space = pane.substr(0, pane.find(":p"));
    std::optional<JSON> feature = control(
        socket, "panex_feature",
        JSON::Object{{"action", "watch_output"}, {"pane", pane}, {"text", " never printed\n"}});
    ASSERT_TRUE(result(feature)) << replyText(feature);
    bool noticed = false, watching = false;
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            feature = control(socket, "panex_feature");
            const JSON* report = result(feature);
            if (!report)
                return false;
            const JSON* notice = report->member("notice");
            noticed =
                noticed || (notice && *notice == JSON("Watching " + pane + " for “never printed”"));
            for (const JSON& watch : *report->arrayMember("watches"))
                watching = watching || watch == JSON(JSON::Object{{"pane", pane},
                                                                  {"text", "never printed"},
                                                                  {"fired", false}});
            return noticed && watching;
        },
        settle))
        << replyText(feature);
    feature = control(
        socket, "panex_feature",
        JSON::Object{{"action", "save_template"}, {"tab", space + ":t1"}, {"name", " Pair:ed "}});
    ASSERT_TRUE(result(feature)) << replyText(feature);
    const JSON saved = JSON::Object{{"name", "Paired"}, {"panes", 1}};
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            feature = control(socket, "panex_feature");
            const JSON::Array* templates =
                result(feature) ? result(feature)->arrayMember("templates") : nullptr;
            return templates && templates->size() == 1 && (*templates)[0] == saved;
        },
        settle))
        << replyText(feature);
    EXPECT_NE(e2e::readFile(dir + "/config.toml").find("Paired: "), std::string::npos);
    feature =
        control(socket, "panex_feature",
                JSON::Object{{"action", "open_template"}, {"name", "Paired"}, {"space", space}});
    ASSERT_TRUE(result(feature)) << replyText(feature);

    // Multiplexer command forms: none is open yet, an unknown one cannot be opened, and "ping"
    // runs on the machine and its answer lands on the open form.
    std::optional<JSON> form = control(socket, "panex_command");
    ASSERT_TRUE(form && form->member("error")) << replyText(form);
    EXPECT_EQ(std::string(*form->member("error")->stringMember("message")),
              "missing parameter: method (no panex command form is open)");
    form = control(socket, "panex_command", JSON::Object{{"method", "no.such"}});
    ASSERT_TRUE(form && form->member("error")) << replyText(form);
    EXPECT_EQ(std::string(*form->member("error")->stringMember("message")),
              "invalid parameter: method: no panex command no.such");
    form = control(
        socket, "panex_command",
        JSON::Object{{"method", "ping"}, {"values", JSON::Object{{"extra", 5}}}, {"run", true}});
    ASSERT_TRUE(result(form)) << replyText(form);
    EXPECT_EQ(*result(form)->stringMember("method"), "ping");
    EXPECT_EQ(*result(form)->member("values")->stringMember("extra"), "");
    EXPECT_TRUE(simtest::waitUntil(
        [&] {
            form = control(socket, "panex_command");
            return result(form) && result(form)->member("answer");
        },
        settle))
        << replyText(form);
    ASSERT_TRUE(result(form)) << replyText(form);
    EXPECT_EQ(*result(form)->boolMember("running"), false);
    EXPECT_NE(result(form)->stringMember("answer")->str().find("protocol"), std::string::npos)
        << replyText(form);

    // The main-thread meter measures the app's event loop between a start and a stop; with stacks
    // its sampler interrupts the event loop, which carries on.
    std::optional<JSON> meter =
        control(socket, "meter", JSON::Object{{"action", "start"}, {"stacks", true}});
    ASSERT_TRUE(result(meter)) << replyText(meter);
    EXPECT_EQ(*result(meter), JSON(JSON::Object{{"started", true}}));
    control(socket, "state");
    meter = control(socket, "meter");
    ASSERT_TRUE(result(meter)) << replyText(meter);
    EXPECT_FALSE(result(meter)->arrayMember("spans_ms")->empty()) << replyText(meter);
    EXPECT_EQ(result(meter)->arrayMember("spans_ms")->size(),
              result(meter)->arrayMember("cpu_ms")->size());
    for (const JSON& slow : *result(meter)->arrayMember("slow")) {
        const JSON::Array* stacks = slow.arrayMember("stacks");
        ASSERT_TRUE(stacks);
        if (!stacks->empty()) {
            ASSERT_TRUE(stacks->front().asString());
            EXPECT_EQ(std::string(*stacks->front().asString()).rfind("leaf ", 0), 0u);
        }
    }

    // Numbers at the ends of their range neither crash the app nor reach a plain cast: a space
    // index below 1 selects nothing new, and a capture size is held within what a window can be.
    spaced = control(socket, "space", JSON::Object{{"index", -9223372036854775807.0 - 1.0}});
    ASSERT_TRUE(result(spaced)) << replyText(spaced);
    EXPECT_EQ(*result(spaced)->stringMember("machine"), machine);
    // (Written beside the main window's picture, which stays for people to look at.)
    captured = control(socket, "capture",
                       JSON::Object{{"path", std::string(TOLVAN_BINARY_DIR) + "/app-clamped.png"},
                                    {"width", -1e300},
                                    {"height", 1e300}});
    ASSERT_TRUE(result(captured)) << replyText(captured);
    EXPECT_LE(*result(captured)->intMember("height"), 8192);

    // A capture of 0x0 leaves the window at the smallest size it takes, still in the window list.
    auto mainFrame = [&]() -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        std::optional<JSON> listed = control(socket, "windows");
        if (const JSON* list = result(listed); list && list->asArray())
            for (const JSON& window : *list->asArray())
                if (window.boolMember("main").value_or(false))
                    return std::make_pair(*window.member("frame")->intMember("width"),
                                          *window.member("frame")->intMember("height"));
        return std::nullopt;
    };
    captured = control(socket, "capture",
                       JSON::Object{{"path", std::string(TOLVAN_BINARY_DIR) + "/app-tiny.png"},
                                    {"width", 0},
                                    {"height", 0}});
    ASSERT_TRUE(result(captured)) << replyText(captured);
    const std::optional<std::pair<std::int64_t, std::int64_t>> smallest = mainFrame();
    ASSERT_TRUE(smallest);
    EXPECT_GT(smallest->first, 100);
    EXPECT_EQ(*result(captured)->intMember("width"), smallest->first);
    // A capture wider and taller than the window shows the window laid out at that size: what
    // lies beyond the window's own width is drawn, not left blank, and the window keeps it.
    const std::string wide = std::string(TOLVAN_BINARY_DIR) + "/app-capture-wider.png";
    captured = control(socket, "capture",
                       JSON::Object{{"path", wide},
                                    {"width", smallest->first + 600},
                                    {"height", smallest->second + 300}});
    ASSERT_TRUE(result(captured)) << replyText(captured);
    QImage wider(QString::fromStdString(wide));
    ASSERT_EQ(wider.width(), smallest->first + 600);
    EXPECT_GT(colours(wider, static_cast<int>(smallest->first) + 8), 1u);
    EXPECT_EQ(mainFrame(), std::make_pair(smallest->first + 600, smallest->second + 300));
    // Refusals name what was wrong, without another refusal's words in front.
    for (const auto& [method, params, message] :
         std::vector<std::tuple<std::string, JSON::Object, std::string>>{
             {"open", {{"pane", "nope"}}, "no agent in pane nope"},
             {"focus", {}, "missing parameter: pane"},
             {"answer", {{"pane", "nope"}}, "no agent in pane nothing waiting on nope"},
             {"intent", {{"intent", "nope"}}, "no intent nope"},
             {"intent",
              {{"intent", std::string("no\0pe", 5)}},
              std::string("no intent no\0pe", 15)},
             {"intent",
              {{"intent", "reply"}, {"message", "stop\u0003"}},
              "invalid parameter: message: holds control characters"},
             {"search",
              {{"query", std::string(64 << 10, 'q')}},
              "invalid parameter: query: longer than 4096 bytes"},
             {"capture",
              {{"path", "relative.png"}},
              "invalid parameter: path: not an absolute path: relative.png"},
         }) {
        std::optional<JSON> refused = control(socket, method, params);
        ASSERT_TRUE(refused && refused->member("error")) << method;
        EXPECT_EQ(*refused->member("error")->stringMember("message"), message) << method;
    }

    // SIGTERM quits in order: the control socket's file is removed.
    ::kill(app, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    reaper.pid = -1;
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(AppEndToEnd, AnOutboxThatIsNoDatabaseIsKeptAsideAndAnswersGoOut) {
    // The saved commands' file beside the configuration was overwritten before the launch: the
    // app keeps it under another name, says so once, and answers as if nothing had happened.
    const std::string sceneScript = std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
    e2e::Scratch scene;
    AskingScene asking(scene);
    ASSERT_TRUE(asking.started);
    const std::string& inputLog = asking.inputLog;

    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    const std::string outbox = dir + "/command-outbox.sqlite";
    const std::string damaged = "these bytes were written over the saved commands\n";
    e2e::writeFile(outbox, damaged);
    const std::string errors = scene.path() + "/app-errors.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string socket = dir + "/app.sock";
    Reaper app{
        simtest::spawnProcess({sceneScript, scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                               {"TOLVAN_BACKGROUND_CONTROL", "1"},
                               {"TSAN_OPTIONS", "report_bugs=0"}},
                              &actions)};
    posix_spawn_file_actions_destroy(&actions);

    std::string pane;
    std::optional<JSON> state;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            state = control(socket, "state");
            const JSON* document = result(state);
            if (!document || !document->arrayMember("queue"))
                return false;
            for (const JSON& entry : *document->arrayMember("queue"))
                for (const JSON& choice : *entry.arrayMember("choices"))
                    if (choice == JSON("Postgres"))
                        pane = *entry.stringMember("pane_id");
            return !pane.empty();
        },
        std::chrono::seconds(90)))
        << replyText(state);
    // Answered through the socket (again if a menu read before it caught up was refused as
    // changed, as a user would): the agent reads the answer once, and no answer fails.
    const auto typed = [&] {
        return e2e::occurrences(e2e::readFile(inputLog + "/" + pane + ".input"), "\r");
    };
    std::string last;
    const auto note = [&] {
        std::optional<JSON> now = control(socket, "state");
        const JSON* answered = result(now) ? result(now)->member("last_answer") : nullptr;
        last = answered && answered->asString() ? std::string(*answered->asString()) : "";
        return last;
    };
    for (int attempt = 0; attempt < 3 && typed() == 0; ++attempt) {
        std::optional<JSON> answering =
            control(socket, "answer", JSON::Object{{"pane", pane}, {"choice", "Postgres"}});
        ASSERT_TRUE(result(answering)) << replyText(answering);
        simtest::waitUntil(
            [&] { return typed() > 0 || note().find("Couldn't answer") != std::string::npos; },
            std::chrono::seconds(30));
        ASSERT_EQ(last.find("Couldn't answer"), std::string::npos) << last;
    }
    EXPECT_TRUE(simtest::waitUntil([&] { return note() == "Answered"; }, settle)) << last;
    EXPECT_EQ(typed(), 1u);

    // The damaged bytes are kept, and the app said where, once.
    std::vector<std::string> kept;
    for (const auto& file : std::filesystem::directory_iterator(dir))
        if (file.path().filename().string().rfind("command-outbox.sqlite.damaged-", 0) == 0)
            kept.push_back(file.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(e2e::readFile(kept[0]), damaged);
    const std::string said = e2e::readFile(errors);
    EXPECT_EQ(e2e::occurrences(said, "Saved commands could not be opened"), 1u) << said;
    EXPECT_NE(said.find("the damaged file was kept as " + kept[0] +
                        " and commands are saved in a new " + outbox + "."),
              std::string::npos)
        << said;
}

namespace {

/// A process of the scene, told apart from a later one that reuses its pid.
struct SceneProcess {
    pid_t pid;
    std::string started; // the start time, field 22 of /proc/PID/stat
    std::string command;
    bool operator<(const SceneProcess& other) const { return pid < other.pid; }
};

/// The start time and parent of a running (not zombie) process; nothing once it has ended.
std::optional<std::pair<std::string, pid_t>> procStart(pid_t pid) {
    std::string stat = e2e::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    if (field.size() < 20 || field[0] == "Z")
        return std::nullopt;
    return std::pair(field[19], static_cast<pid_t>(std::stol(field[1])));
}

/// Every running process below `root`, by a scan of /proc.
std::set<SceneProcess> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, std::string> started;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (auto stat = procStart(pid)) {
            children[stat->second].push_back(pid);
            started[pid] = stat->first;
        }
    }
    std::set<SceneProcess> found;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (pid_t child : children[parent]) {
            std::string command = e2e::readFile("/proc/" + std::to_string(child) + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            found.insert({child, started[child], command});
            next.push_back(child);
        }
    }
    return found;
}

} // namespace

TEST(AppEndToEnd, QuittingLeavesNoProcessTheAppStarted) {
    // The app starts its own tolvand when none answers; tolvand starts an observer per live
    // terminal. When the app quits, all of them end; only the multiplexer (not the app's) stays.
    const std::string sceneScript = std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
    e2e::Scratch scene;
    // An agent waiting at its prompt draws nothing more: its observer writes no frame that
    // could fail once its reader is gone.
    const std::string waits = scene.path() + "/waits.json";
    e2e::writeFile(waits, R"({"agent": "claude", "title": "Waits", "steps": []})");
    const std::string layout = scene.path() + "/layout.json";
    e2e::writeFile(layout,
                   e2e::layoutJSON({e2e::agentPane("waits", waits)}, scene.path() + "/work", 1));
    Reaper server{
        simtest::spawnProcess({sceneScript, scene.path(), "server", PANEX_SIM_BIN, layout}, {})};
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            return simtest::answers([&] {
                PanexClient(scene.path() + "/panex.sock").request("ping", JSON::Object{}, 2);
            });
        },
        std::chrono::seconds(60)));
    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    pid_t app =
        simtest::spawnProcess({sceneScript, scene.path(), "app", TOLVAN_APP_BIN, PANEX_SIM_BIN},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                               {"TOLVAN_BACKGROUND_CONTROL", "1"},
                               {"TOLVAND_PATH", TOLVAND_BIN},
                               {"TSAN_OPTIONS", "report_bugs=0"}});
    Reaper reaper{app};
    // No tolvand answers the scene's socket until the app starts its own there.
    const std::string daemonSocket = scene.path() + "/tolvand.sock";
    std::string pane;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            return simtest::answers([&] {
                       MachineSnapshot snapshot = DaemonClient(daemonSocket).snapshot();
                       if (!snapshot.agents.empty())
                           pane = snapshot.agents.front().paneID;
                   }) &&
                   !pane.empty();
        },
        std::chrono::seconds(90)));
    std::unique_ptr<TerminalStream> stream = DaemonClient(daemonSocket).observe(pane, 80, 24);
    ASSERT_TRUE(stream->next());
    std::set<SceneProcess> started;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            started = descendants(app);
            return std::any_of(started.begin(), started.end(), [](const SceneProcess& p) {
                return p.command.find("terminal session observe") != std::string::npos;
            });
        },
        std::chrono::seconds(30)))
        << "no observer below the app";

    ::kill(app, SIGTERM);
    int status = -1;
    ASSERT_TRUE(simtest::waitUntil([&] { return ::waitpid(app, &status, WNOHANG) == app; },
                                   std::chrono::seconds(60)));
    reaper.pid = -1;
    auto left = [&] {
        std::vector<std::string> running;
        for (const SceneProcess& p : started)
            if (auto now = procStart(p.pid); now && now->first == p.started)
                running.push_back(std::to_string(p.pid) + " " + p.command);
        return running;
    };
    EXPECT_TRUE(simtest::waitUntil([&] { return left().empty(); }, std::chrono::seconds(20)))
        << ::testing::PrintToString(left());
}

#endif
