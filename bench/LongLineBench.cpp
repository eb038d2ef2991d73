// What one long reply without a line break costs the app (a minified bundle, a base64 blob: 1, 5
// and 50 MiB of it), beside a reply of the same size in words on one line, which wraps at its
// spaces, and the same line pasted inside a fenced code block ("code"). Two figures for each:
//   model   in this process, the floor: the reply cut into the runs the conversation view draws
//           (MessageMarkup::segments and inRuns) and every run rendered and laid out as a
//           message's text item lays it out, 600 points wide (renderPiece, laidOutHeight): the
//           cut's time, the layout of every run (what the measurer's worker does over the whole
//           reply), the longest one run took (what one frame on the main thread may take), and
//           the resident peak above the memory before (VmHWM, reset just before) as a multiple
//           of the reply. With --whole the reply is also laid out as one document, as it was
//           before a line was cut (only up to --whole-mib, default 1: it grows with the square
//           of an unbroken line's length);
//   app     with --app, the release app (`tolvan`, offscreen) over tolvand on panex-sim as
//           scripts/demo-scene starts them, the pane open on the agent's conversation; the reply
//           is appended to the pane's record and the bench pings the app's control socket, one
//           ping after another, until the app's state shows the reply and for 5 s after: the
//           time until it showed, the slowest ping, and the app's resident peak above its memory
//           before (VmHWM, reset just before the line) as a multiple of the reply.
// Target: no ping slower than 1 s, and the app's peak within a small multiple of the reply.
//
// Not a Google Benchmark program:
//   QT_QPA_PLATFORM=offscreen long_line_bench [--mib=1,5,50] [--shapes=unbroken,words,code]
//                                             [--whole] [--whole-mib=1] [--no-model]
//                                             [--app] [--app=PATH (another build's app)]

#include "MemoryBenches.hpp"
#include "app/conversation/ui/MessageMarkup.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/SimProcess.hpp"

#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace tolvan;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

/// A reply of `bytes` bytes on one line: one letter over and over, or words with spaces; "code",
/// the letters as the one line of a fenced code block.
std::string reply(const std::string& shape, std::size_t bytes) {
    if (shape == "code") {
        std::string out = "Here it is:\n\n```js\n";
        out.resize(bytes - 4, 'x');
        return out + "\n```";
    }
    std::string out = "Here it is: ";
    if (shape == "words") {
        static const char* words[] = {"the",   "reply", "runs", "on",     "without", "a",
                                      "break", "until", "its",  "bytes,", "wrapping"};
        for (std::size_t i = 0; out.size() < bytes; ++i) {
            out += words[i % std::size(words)];
            out += ' ';
        }
    }
    out.resize(bytes, 'x');
    return out;
}

std::vector<std::string> listed(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

void resetPeak(const std::string& process) {
    std::ofstream("/proc/" + process + "/clear_refs") << "5";
}

/// The model: the reply cut into its runs, each rendered and laid out.
void model(const std::string& shape, const std::string& text, bool whole) {
    const MessageStyle style;
    const QString markdown = QString::fromStdString(text);
    const long long before = bench::statusBytes("self", "VmRSS");
    resetPeak("self");
    const auto started = Clock::now();
    const auto runs = MessageMarkup::inRuns(MessageMarkup::segments(markdown, true), 2000);
    const double cut = seconds(started);
    double longest = 0;
    const auto laying = Clock::now();
    for (const auto& run : runs) {
        const auto one = Clock::now();
        QTextDocument doc;
        MessageMarkup::renderPiece(doc, run, style, false);
        MessageMarkup::laidOutHeight(doc, 600);
        longest = std::max(longest, seconds(one));
    }
    const double laid = seconds(laying);
    const long long peak = bench::statusBytes("self", "VmHWM") - before;
    std::printf("model %-8s %6.1f MiB: %6zu runs, cut %7.3f s, laid out %8.3f s, longest run "
                "%6.1f ms, peak +%7.1f MiB (%.2f x the reply)\n",
                shape.c_str(), static_cast<double>(text.size()) / (1 << 20), runs.size(), cut, laid,
                longest * 1000, static_cast<double>(peak) / (1 << 20),
                static_cast<double>(peak) / static_cast<double>(text.size()));
    if (!whole)
        return;
    resetPeak("self");
    const auto once = Clock::now();
    QTextDocument doc;
    MessageMarkup::render(doc, markdown, style, false);
    MessageMarkup::laidOutHeight(doc, 600);
    const long long wholePeak = bench::statusBytes("self", "VmHWM") - before;
    std::printf("whole %-8s %6.1f MiB: laid out as one document %8.3f s, peak +%7.1f MiB (%.2f x "
                "the reply)\n",
                shape.c_str(), static_cast<double>(text.size()) / (1 << 20), seconds(once),
                static_cast<double>(wholePeak) / (1 << 20),
                static_cast<double>(wholePeak) / static_cast<double>(text.size()));
}

const JSON* result(const std::optional<JSON>& reply) {
    return reply ? reply->member("result") : nullptr;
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

/// The record's line holding `said` as another reply after its last line, `text` in its place.
std::string replyAfter(const std::string& record, const std::string& said,
                       const std::string& text) {
    std::string line, found, last;
    std::istringstream lines(e2e::readFile(record));
    while (std::getline(lines, line)) {
        if (line.find(said) != std::string::npos)
            found = line;
        if (!line.empty())
            last = line;
    }
    JSON entry = JSON::parse(found);
    JSON::Object& fields = *entry.asObject();
    fields.insert_or_assign("parentUuid", *JSON::parse(last).member("uuid"));
    fields.insert_or_assign("uuid", "5c6e2d1a-long-line-bench");
    JSON::Object& message = *fields["message"].asObject();
    message.insert_or_assign("id", "msg_longline");
    message.insert_or_assign("content",
                             JSON::Array{JSON::Object{{"type", "text"}, {"text", JSON(text)}}});
    return entry.serialized() + "\n";
}

/// The real app: a scene of its own for each reply, so one reply's freed memory does not hide
/// the next one's.
void app(const std::string& appBinary, const std::string& shape, const std::string& text) {
    const std::string scenarios = std::string(TOLVAN_SOURCE_DIR) + "/tools/panex-sim/scenarios/";
    const std::string sceneScript = std::string(TOLVAN_SOURCE_DIR) + "/scripts/demo-scene";
    e2e::Scratch scene;
    const std::string layout = scene.path() + "/layout.json";
    e2e::writeFile(
        layout, e2e::layoutJSON({e2e::agentPane("writer", scenarios + "works-and-finishes.json")},
                                scene.path() + "/work", 1));
    simtest::Reaper server{simtest::spawnProcess(
        {sceneScript, scene.path(), "server", PANEX_SIM_BIN, layout}, {{"PANEX_SIM_SPEED", "4"}})};
    simtest::waitUntil(
        [&] {
            return simtest::answers([&] {
                PanexClient(scene.path() + "/panex.sock").request("ping", JSON::Object{}, 2);
            });
        },
        std::chrono::seconds(60));
    simtest::Reaper daemon{simtest::spawnProcess(
        {sceneScript, scene.path(), "daemon", TOLVAND_BIN, PANEX_SIM_BIN}, {})};
    simtest::waitUntil(
        [&] {
            return simtest::answers(
                [&] { DaemonClient(scene.path() + "/tolvand.sock").call("ping", {}, 2); });
        },
        std::chrono::seconds(60));
    const std::string dir = scene.path() + "/app";
    std::filesystem::create_directories(dir + "/runtime");
    ::chmod((dir + "/runtime").c_str(), 0700);
    const std::string socket = dir + "/app.sock";
    simtest::Reaper shown{
        simtest::spawnProcess({sceneScript, scene.path(), "app", appBinary, PANEX_SIM_BIN},
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_RUNTIME_DIR", dir + "/runtime"},
                               {"TOLVAN_BACKGROUND_CONTROL", "1"}})};
    const std::string said =
        "The test now waits on a deadline instead of sleeping; all three timeout tests pass.";
    std::string pane;
    const auto lastReply = [&]() -> std::string {
        const JSON* state = result(e2e::controlRequest(socket, "state", JSON::Object{}));
        const JSON::Array* panes = state ? state->arrayMember("shown_panes") : nullptr;
        if (panes)
            for (const JSON& entry : *panes)
                if (entry.stringMember("pane_id") && *entry.stringMember("pane_id") == pane &&
                    entry.stringMember("last_reply"))
                    return *entry.stringMember("last_reply");
        return {};
    };
    std::string record;
    const bool ready =
        simtest::waitUntil(
            [&] {
                const JSON* state = result(e2e::controlRequest(socket, "state", JSON::Object{}));
                const JSON::Array* agents = state ? state->arrayMember("agents") : nullptr;
                if (!agents || agents->empty())
                    return false;
                pane = *agents->front().stringMember("pane_id");
                return true;
            },
            std::chrono::seconds(90)) &&
        simtest::waitUntil(
            [&] { return !(record = recordHolding(scene.path() + "/records", said)).empty(); },
            std::chrono::seconds(60)) &&
        result(e2e::controlRequest(socket, "open", JSON::Object{{"pane", pane}})) &&
        simtest::waitUntil([&] { return lastReply() == said; }, std::chrono::seconds(60));
    if (!ready) {
        std::printf("app   %-8s: the app did not show the pane's conversation\n", shape.c_str());
        return;
    }
    // Its memory settled after the pane opened.
    simtest::waitUntil([] { return false; }, std::chrono::seconds(3));
    const std::string process = std::to_string(shown.pid);
    const long long before = bench::statusBytes(process, "VmRSS");
    resetPeak(process);
    const auto written = Clock::now();
    {
        std::ofstream out(record, std::ios::app | std::ios::binary);
        out << replyAfter(record, said, text);
    }
    double slowest = 0;
    std::optional<double> showedAfter;
    simtest::waitUntil(
        [&] {
            const auto sent = Clock::now();
            const bool answered = result(e2e::controlRequest(socket, "ping", JSON::Object{}));
            slowest = std::max(slowest, answered ? seconds(sent) : 1e9);
            if (!showedAfter && lastReply().starts_with("Here it is:"))
                showedAfter = seconds(written);
            return showedAfter && seconds(written) > *showedAfter + 5;
        },
        std::chrono::seconds(300));
    const long long peak = bench::statusBytes(process, "VmHWM") - before;
    // (A ping not answered within its 30 s counts as unanswered.)
    const std::string slowestText =
        slowest >= 1e9 ? std::string("unanswered") : std::to_string(slowest) + " s";
    std::printf("app   %-8s %6.1f MiB: shown after %7.2f s, slowest ping %s, peak +%7.1f MiB "
                "(%.2f x the reply)%s\n",
                shape.c_str(), static_cast<double>(text.size()) / (1 << 20),
                showedAfter.value_or(-1), slowestText.c_str(),
                static_cast<double>(peak) / (1 << 20),
                static_cast<double>(peak) / static_cast<double>(text.size()),
                showedAfter ? "" : " (never shown)");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sizes = {"1", "5", "50"};
    std::vector<std::string> shapes = {"unbroken", "words", "code"};
    bool whole = false, modelled = true;
    double wholeMiB = 1;
    std::optional<std::string> appBinary;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mib=", 0) == 0)
            sizes = listed(arg.substr(6));
        else if (arg.rfind("--shapes=", 0) == 0)
            shapes = listed(arg.substr(9));
        else if (arg == "--whole")
            whole = true;
        else if (arg.rfind("--whole-mib=", 0) == 0)
            wholeMiB = std::atof(arg.c_str() + 12);
        else if (arg == "--no-model")
            modelled = false;
        else if (arg == "--app")
            appBinary = TOLVAN_APP_BIN;
        else if (arg.rfind("--app=", 0) == 0)
            appBinary = arg.substr(6);
        else {
            std::fprintf(stderr, "long_line_bench: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    QGuiApplication application(argc, argv);
    for (const std::string& size : sizes)
        for (const std::string& shape : shapes) {
            const double mib = std::atof(size.c_str());
            const std::string text =
                reply(shape, static_cast<std::size_t>(mib * static_cast<double>(1 << 20)));
            if (modelled)
                model(shape, text, whole && mib <= wholeMiB);
            if (appBinary)
                app(*appBinary, shape, text);
            std::fflush(stdout);
        }
    return 0;
}
