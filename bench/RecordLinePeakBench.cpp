// What one very long record line costs tolvand: a Claude Code record of one session beside the
// stand-in multiplexer (one pane reported as that session's agent) and a tolvand process of the
// bench's own. The daemon reads the record and answers a "conversation" request for it; then a
// line of --mib MiB is appended and the bench asks again until the reply shows the line. The
// daemon's resident peak (VmHWM, reset just before the line is written) and what it keeps
// afterwards are reported beside the line's size, for each shape of long line:
//   reply        an assistant message whose one text block is a table of that size;
//   rewritten    the same message written again under its id, eight times, an eighth of the
//                size longer each time (the daemon should hold only the newest);
//   rewritten40  a table of 20 columns written 40 times under one id, from 3,000 to 120,000
//                rows (about 344 MB in all; --mib does not change it);
//   image        a prompt with a pasted image of that size as base64;
//   tool output  a tool's result of that size.
// A subscribed client watches the pane's conversation all the while, as the app does, so the
// watch's pushes are made beside the replies (--no-watch leaves it out). --watchers=N has N
// clients watch it; each past the first decodes every push it reads before reading on, as the
// app's link does, so it drains slower than the daemon writes a long form (--slow=R: and reads
// at most R MiB/s).
// With --app the real app (the release `tolvan` program, offscreen, linked to the bench's
// daemon as scripts/demo-scene starts it) shows the pane's conversation all the while, and its
// resident memory once it shows the pane (before), its peak (VmHWM, reset then) and what it keeps
// once the last form is shown and its memory has settled (after) are reported beside the line.
// Target: the peak within 3 times the line (rewritten: within 3 times its largest line).
// Each shape gets a fresh multiplexer, record and daemon, so one shape's freed memory does not
// hide the next one's.
//
// Not a Google Benchmark program:
//   record_line_peak_bench [--mib=50] [--shapes=reply,rewritten,rewritten40,image,tool]
//                          [--no-watch] [--watchers=1] [--slow=MiB/s]
//                          [--tolvand=PATH (another build's daemon, to compare)]
//                          [--app (the real app shows the conversation: its memory too)]
//                          [--app=PATH (the same with another build's app, to compare)]

#include "LeaveNothing.hpp"
#include "MemoryBenches.hpp"
#include "agentkit/JSON.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/records/RecordLocator.hpp"
#include "panex-sim/SimProcess.hpp"
#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexJSON.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tolvan::JSON;

/// Polls until `condition` holds, a call that throws (the daemon not up yet) counting as not.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds patience) {
    return simtest::waitUntil(
        [&] {
            try {
                return condition();
            } catch (const std::exception&) {
                return false;
            }
        },
        patience);
}

std::string stamp(int second) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-05-01T10:%02d:%02d.000Z", second / 60, second % 60);
    return text;
}

std::string promptLine(int n, const std::string& content) {
    return R"({"type":"user","uuid":"u)" + std::to_string(n) + R"(","timestamp":")" + stamp(n) +
           R"(","message":{"role":"user","content":)" + content + "}}\n";
}

std::string replyLine(int n, const std::string& messageID, const std::string& blocks) {
    return R"({"type":"assistant","uuid":"a)" + std::to_string(n) + R"(","timestamp":")" +
           stamp(n) + R"(","message":{"id":")" + messageID + R"(","role":"assistant","content":)" +
           blocks + "}}\n";
}

/// A Markdown table of about `bytes` bytes as a JSON string's body (rows end in "\n").
std::string tableBody(std::size_t bytes) {
    std::string body = "| row | value |\\n|---|---|\\n";
    for (std::size_t row = 0; body.size() < bytes; ++row)
        body += "| " + std::to_string(row) + " | " + std::to_string(row * 7919 % 100003) + " |\\n";
    return body;
}

struct Shape {
    std::string name;
    std::vector<std::string> lines; // appended one after another
    std::size_t largest = 0;
};

Shape shape(const std::string& name, std::size_t bytes) {
    Shape s{name, {}, 0};
    if (name == "reply") {
        s.lines.push_back(
            replyLine(10, "msg_long", R"([{"type":"text","text":")" + tableBody(bytes) + R"("}])"));
    } else if (name == "rewritten") {
        for (std::size_t eighth = 1; eighth <= 8; ++eighth)
            s.lines.push_back(replyLine(10 + static_cast<int>(eighth), "msg_long",
                                        R"([{"type":"text","text":")" +
                                            tableBody(bytes * eighth / 8) + R"("}])"));
    } else if (name == "rewritten40") {
        for (std::size_t form = 0; form < 40; ++form)
            s.lines.push_back(replyLine(10 + static_cast<int>(form), "msg_long",
                                        R"([{"type":"text","text":")" +
                                            bench::wideTable(3000 + 117000 * form / 39, "\\n") +
                                            R"("}])"));
    } else if (name == "image") {
        s.lines.push_back(promptLine(
            10, R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" +
                    std::string(bytes, 'A') + R"("}},{"type":"text","text":"what is this?"}])"));
    } else if (name == "tool") {
        s.lines.push_back(replyLine(
            10, "msg_call",
            R"([{"type":"tool_use","id":"toolu_long","name":"Bash","input":{"command":"cat big.log"}}])"));
        s.lines.push_back(
            promptLine(11, R"([{"type":"tool_result","tool_use_id":"toolu_long","content":")" +
                               tableBody(bytes) + R"("}])"));
    } else {
        throw std::runtime_error("no shape named " + name);
    }
    for (const std::string& line : s.lines)
        s.largest = std::max(s.largest, line.size());
    return s;
}

struct Figures {
    long long idle = 0, peak = 0, kept = 0;
    double seconds = 0;
    int pushes = 0;              // conversation pushes the first watching client read
    std::vector<int> slowPushes; // and each decoding one's
    bool slowSawNewest = true;   // every decoding watcher's last push held the newest form
    // The app's, with --app: once it shows the pane, at most meanwhile, once settled after.
    long long appIdle = 0, appPeak = 0, appKept = 0;
    bool appAnswered = false; // it showed the conversation after the last form
    double appWaited = 0;     // seconds until then
};

struct Options {
    std::string tolvand = TOLVAND_BIN;
    bool watch = true;
    int watchers = 1;
    double slowMiB = 0; // the decoding watchers' read rate, MiB/s (0: as fast as they can)
    bool app = false;
    std::string appBinary; // another build's app (--app=PATH), to compare
};

/// One request to the app's control socket; nothing when it does not answer.
std::optional<JSON> control(const std::string& socket, const std::string& method,
                            const JSON& params) {
    try {
        auto connection = tolvan::LineSocket::connect(socket, 5);
        connection->setReadTimeout(30);
        connection->writeJSON(JSON::Object{{"id", 1}, {"method", method}, {"params", params}});
        return connection->readJSON();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// How many entries the app's view of `pane` holds (-1 when no view shows it).
long long shownEntries(const std::string& socket, const std::string& pane) {
    std::optional<JSON> reply = control(socket, "state", JSON::Object{});
    const JSON* state = reply ? reply->member("result") : nullptr;
    const JSON* shown = state ? state->member("shown_panes") : nullptr;
    if (shown && shown->asArray())
        for (const JSON& each : *shown->asArray())
            if (const auto* id = each.stringMember("pane_id"); id && *id == pane)
                return each.intMember("entries").value_or(-1);
    return -1;
}

/// Waits until the resident memory of `pid` has moved less than 1 MiB in three seconds (at most
/// `patience`) and returns it.
long long settledResident(pid_t pid, std::chrono::seconds patience) {
    const auto end = Clock::now() + patience;
    long long last = bench::statusBytes(std::to_string(pid), "VmRSS");
    int still = 0;
    while (Clock::now() < end && still < 6) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long long now = bench::statusBytes(std::to_string(pid), "VmRSS");
        still = std::llabs(now - last) < (1 << 20) ? still + 1 : 0;
        last = now;
    }
    return last;
}

/// A subscribed client that watches one pane's conversation and reads all it is sent, counting
/// the conversation pushes, until it is closed. A decoding one decodes each push before it reads
/// on, as the app's link does, and remembers the last message of the last push it decoded; with
/// a rate (MiB/s) it reads no faster, as a link over a slow network or a busy peer would.
class Watcher {
public:
    Watcher(const std::string& socket, const std::string& pane, bool decoding = false,
            double mibPerSecond = 0)
        : socket_(tolvan::LineSocket::connect(socket, 10)), rate_(mibPerSecond * (1 << 20)) {
        socket_->writeLine(R"({"id":1,"method":"subscribe","params":{}})");
        socket_->writeJSON(JSON::Object{{"id", 2},
                                        {"method", "conversation.watch"},
                                        {"params", JSON::Object{{"pane", pane}, {"limit", 20}}}});
        reader_ = std::thread([this, decoding] {
            try {
                while (auto line = rate_ > 0 ? slowLine() : socket_->readLine()) {
                    if (line->find(R"("event":"conversation")") == std::string::npos)
                        continue;
                    if (decoding) {
                        auto push = tolvan::ConversationPush::decode(JSON::parse(*line));
                        line.reset();
                        std::lock_guard guard(lock_);
                        if (push && push->transcript.lastAssistantMessage)
                            lastMessageBytes_ = push->transcript.lastAssistantMessage->size();
                    }
                    ++pushes_;
                }
            } catch (const std::exception&) {
            }
        });
    }
    ~Watcher() {
        socket_->close();
        reader_.join();
    }
    int pushes() const { return pushes_.load(); }
    std::size_t lastMessageBytes() {
        std::lock_guard guard(lock_);
        return lastMessageBytes_;
    }

private:
    /// The next line, read 64 KiB at a time at the watcher's rate.
    std::optional<std::string> slowLine() {
        for (;;) {
            if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t n = ::read(socket_->fd(), chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(
                std::chrono::duration<double>(static_cast<double>(n) / rate_));
        }
    }

    std::shared_ptr<tolvan::LineSocket> socket_;
    const double rate_;
    std::string buffer_; // the slow reader's
    std::atomic<int> pushes_{0};
    std::mutex lock_;
    std::size_t lastMessageBytes_ = 0; // lock_
    std::thread reader_;
};

/// One shape against a fresh multiplexer, record and daemon.
Figures run(const Shape& s, const Options& options) {
    char tmpl[] = "/tmp/tvpeak.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    bench::LeaveNothing::instance().folder(dir);
    const std::string work = dir + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(dir + "/layout.json")
        << R"({"workspaces":[{"label":"peak","cwd":")" + work +
               R"(","tabs":[{"label":"t","root":{"type":"pane","label":"a","command":["/bin/cat"]}}]}]})";
    const std::string projects =
        dir + "/records/.claude/projects/" + tolvan::RecordLocator::claudeSlug(work);
    std::filesystem::create_directories(projects);
    const std::string record = projects + "/peak.jsonl";
    std::ofstream(record) << promptLine(1, R"("Show me the numbers")")
                          << replyLine(2, "msg_short",
                                       R"([{"type":"text","text":"Here they come."}])");

    const std::string panexSocket = dir + "/panex.sock";
    const std::map<std::string, std::string> env{{"PANEX_SOCKET_PATH", panexSocket},
                                                 {"TOLVAN_RECORDS_HOME", dir + "/records"},
                                                 {"TOLVAN_DATA_DIR", dir + "/data"},
                                                 {"TOLVAN_CONFIG", dir + "/config.toml"}};
    const pid_t sim = simtest::spawnProcess({PANEX_SIM_BIN, "server", "--layout",
                                             dir + "/layout.json", "--cols", "120", "--rows", "40"},
                                            env);
    bench::LeaveNothing::instance().process(sim);
    panex::PanexConnection panex(panexSocket);
    std::string pane;
    if (!waitFor(
            [&] {
                panex::PanexJSON list = panex.call("pane.list", panex::PanexJSON::Object{}, 10);
                for (const auto& each : *list.member("panes")->asArray())
                    pane = *each.member("pane_id")->asString();
                return !pane.empty();
            },
            std::chrono::seconds(60)))
        throw std::runtime_error("panex-sim did not open its pane");
    panex.call("pane.report_agent",
               panex::PanexJSON::object({{"pane_id", pane},
                                         {"source", "panex:claude"},
                                         {"agent", "claude"},
                                         {"state", "idle"},
                                         {"agent_session_id", "peak"},
                                         {"seq", 2}}),
               10);

    const std::string socket = dir + "/d.sock";
    const pid_t daemon = simtest::spawnProcess(
        {options.tolvand, "--socket", socket, "--machine", "peak", "--log", dir + "/d.log"}, env);
    bench::LeaveNothing::instance().process(daemon);
    tolvan::DaemonClient client(socket);
    auto entries = [&] {
        JSON reply = client.call("conversation", {{"pane", pane}, {"limit", 20}}, 120);
        return reply.arrayMember("entries")->size();
    };
    if (!waitFor([&] { return entries() >= 2; }, std::chrono::seconds(60)))
        throw std::runtime_error("tolvand did not read the record");
    std::unique_ptr<Watcher> watcher;
    std::vector<std::unique_ptr<Watcher>> slow;
    if (options.watch) {
        watcher = std::make_unique<Watcher>(socket, pane);
        for (int i = 1; i < options.watchers; ++i)
            slow.push_back(std::make_unique<Watcher>(socket, pane, true, options.slowMiB));
    }
    pid_t app = -1;
    const std::string appSocket = dir + "/app.sock";
    if (options.app) {
#ifdef TOLVAN_APP_BIN
        const std::string home = dir + "/app";
        std::filesystem::create_directories(home + "/runtime");
        std::filesystem::create_directories(home + "/home");
        std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
        std::ofstream(home + "/config.toml") << "";
        app = simtest::spawnProcess(
            {options.appBinary.empty() ? std::string(TOLVAN_APP_BIN) : options.appBinary},
            {{"QT_QPA_PLATFORM", "offscreen"},
             {"XDG_RUNTIME_DIR", home + "/runtime"},
             {"HOME", home + "/home"},
             {"TOLVAN_BACKGROUND_CONTROL", "1"},
             {"TOLVAND_SOCKET", socket},
             {"TOLVAN_MACHINE", "peak"},
             {"PANEX_BIN_PATH", PANEX_SIM_BIN},
             {"PANEX_SOCKET_PATH", panexSocket},
             {"TOLVAN_RECORDS_HOME", dir + "/records"},
             {"TOLVAN_CONFIG", home + "/config.toml"},
             {"TOLVAN_DATA_DIR", home + "/data"},
             {"TOLVAN_APP_SOCKET", appSocket}});
        bench::LeaveNothing::instance().process(app);
        if (!waitFor(
                [&] {
                    std::optional<JSON> opened =
                        control(appSocket, "open", JSON::Object{{"pane", pane}});
                    return opened && opened->member("result") && shownEntries(appSocket, pane) >= 2;
                },
                std::chrono::seconds(120)))
            throw std::runtime_error("the app did not show the pane's conversation");
#else
        throw std::runtime_error("--app needs a tree built with the app");
#endif
    }
    // What it holds at rest: a few reads more, then the freed memory has settled.
    for (int i = 0; i < 3; ++i)
        (void)entries();

    Figures f;
    auto conversation = [&] {
        return client.call("conversation", {{"pane", pane}, {"limit", 20}}, 120).serialized();
    };
    if (app > 0) {
        f.appIdle = settledResident(app, std::chrono::seconds(60));
        std::ofstream("/proc/" + std::to_string(app) + "/clear_refs") << "5";
    }
    f.idle = bench::statusBytes(std::to_string(daemon), "VmRSS");
    std::ofstream("/proc/" + std::to_string(daemon) + "/clear_refs") << "5";
    const auto started = Clock::now();
    std::string shown = conversation();
    for (const std::string& line : s.lines) {
        std::ofstream(record, std::ios::app) << line;
        // The daemon reads whole lines only: a reply that changed shows this one. Each form is
        // read before the next is written, as an agent writing it again would have it.
        if (!waitFor(
                [&] {
                    std::string now = conversation();
                    const bool changed = now != shown;
                    shown = std::move(now);
                    return changed;
                },
                std::chrono::seconds(300)))
            throw std::runtime_error("tolvand did not show the long line");
    }
    shown.clear();
    shown.shrink_to_fit();
    f.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    f.peak = bench::statusBytes(std::to_string(daemon), "VmHWM");
    // Once shown the daemon keeps the transcript; give its threads a moment to free the rest.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    f.kept = bench::statusBytes(std::to_string(daemon), "VmRSS");
    if (app > 0) {
        // The last form shown: the app's view holds the conversation (its pushes come after the
        // daemon's reply) and its memory has settled.
        // (Its main thread may be a while laying the newest form out; it answers after.)
        const auto asked = Clock::now();
        // It shows as many entries as the daemon holds (a form over the 16 MiB of entry text held
        // is held alone).
        const auto held = static_cast<long long>(entries());
        f.appAnswered = waitFor([&] { return held > 0 && shownEntries(appSocket, pane) == held; },
                                std::chrono::seconds(300));
        f.appWaited = std::chrono::duration<double>(Clock::now() - asked).count();
        f.appKept = settledResident(app, std::chrono::seconds(120));
        f.appPeak = bench::statusBytes(std::to_string(app), "VmHWM");
        simtest::endProcess(app);
    }

    if (watcher)
        f.pushes = watcher->pushes();
    if (!slow.empty()) {
        // Every watcher is owed the newest form, however slowly it reads.
        const std::size_t newest = client.call("conversation", {{"pane", pane}, {"limit", 1}}, 120)
                                       .stringMember("lastAssistantMessage")
                                       ->size();
        for (const auto& each : slow) {
            f.slowSawNewest = waitFor([&] { return each->lastMessageBytes() == newest; },
                                      std::chrono::seconds(120)) &&
                              f.slowSawNewest;
            f.slowPushes.push_back(each->pushes());
        }
    }
    slow.clear();
    watcher.reset();
    simtest::endProcess(daemon);
    simtest::endProcess(sim);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mib = 50;
    Options options;
    std::vector<std::string> shapes{"reply", "rewritten", "rewritten40", "image", "tool"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mib=", 0) == 0) {
            mib = static_cast<std::size_t>(std::atoll(arg.c_str() + 6));
        } else if (arg == "--no-watch") {
            options.watch = false;
        } else if (arg.rfind("--watchers=", 0) == 0) {
            options.watchers = std::max(1, std::atoi(arg.c_str() + 11));
        } else if (arg.rfind("--slow=", 0) == 0) {
            options.slowMiB = std::atof(arg.c_str() + 7);
        } else if (arg == "--app") {
            options.app = true;
        } else if (arg.rfind("--app=", 0) == 0) {
            options.app = true;
            options.appBinary = arg.substr(6);
        } else if (arg.rfind("--tolvand=", 0) == 0) {
            options.tolvand = arg.substr(10);
        } else if (arg.rfind("--shapes=", 0) == 0) {
            shapes.clear();
            std::stringstream list(arg.substr(9));
            for (std::string name; std::getline(list, name, ',');)
                if (!name.empty())
                    shapes.push_back(name);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--mib=50] [--shapes=reply,rewritten,rewritten40,image,tool] "
                         "[--no-watch] [--watchers=1] [--slow=MiB/s] [--tolvand=PATH] "
                         "[--app[=PATH]]\n",
                         argv[0]);
            return 2;
        }
    }
    bench::LeaveNothing::instance();
    std::printf("%-11s %9s %9s %9s %7s %9s %7s %7s\n", "shape", "line MiB", "idle MiB", "peak MiB",
                "x line", "kept MiB", "s", "pushes");
    bool within = true;
    for (const std::string& name : shapes) {
        const Shape s = shape(name, mib << 20);
        const Figures f = run(s, options);
        const double line = static_cast<double>(s.largest);
        const double ratio = static_cast<double>(f.peak - f.idle) / line;
        std::printf("%-11s %9.1f %9.1f %9.1f %7.2f %9.1f %7.1f %7d\n", name.c_str(),
                    line / (1 << 20), static_cast<double>(f.idle) / (1 << 20),
                    static_cast<double>(f.peak - f.idle) / (1 << 20), ratio,
                    static_cast<double>(f.kept - f.idle) / (1 << 20), f.seconds, f.pushes);
        if (!f.slowPushes.empty()) {
            std::printf("%-11s decoding watchers' pushes:", "");
            for (int pushes : f.slowPushes)
                std::printf(" %d", pushes);
            std::printf("; each ended at the newest form: %s\n", f.slowSawNewest ? "yes" : "NO");
        }
        within = within && f.slowSawNewest;
        if (options.app)
            std::printf("%-11s app: %.1f MiB before, %.1f MiB at most (%.2f x line), %.1f MiB "
                        "after; it answered %s%.1f s after the last form\n",
                        "", static_cast<double>(f.appIdle) / (1 << 20),
                        static_cast<double>(f.appPeak) / (1 << 20),
                        static_cast<double>(f.appPeak - f.appIdle) / line,
                        static_cast<double>(f.appKept) / (1 << 20),
                        f.appAnswered ? "" : "not within ", f.appWaited);
        std::fflush(stdout);
        within = within && ratio <= 3.0;
    }
    std::printf("target: the peak within 3 times the line: %s\n", within ? "met" : "missed");
    return within ? 0 : 1;
}
