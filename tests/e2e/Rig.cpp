/*
 * Builds the test system and reads back what happened in it. Pane lists become a JSON layout,
 * System writes it to a scratch folder and spawns the simulator on it, and then it creates a
 * Daemon that points at the simulator's socket but runs nothing until start() is called.
 * Simulator, daemon and helpers share that one folder, so a daemon killed and started again finds
 * its earlier data. EventPump moves blocking subscription reads onto a thread and hands the events
 * over through a queue under one lock. The record readers work from files on disk and need no
 * running daemon.
 */
#include "e2e/Rig.hpp"

#include "core/attention/AnswerState.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/ProcessReports.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

using tolvan::JSON;

namespace {

// The serializer does the escaping and adds the surrounding quotation marks, so callers splice the
// result in without adding their own.
std::string quoted(const std::string& text) {
    return JSON(text).serialized();
}

std::string paneJSON(const PaneSpec& pane) {
    std::string command;
    // An empty part still contributes its two quotes, so the emptiness test for the comma stays
    // right after it.
    for (const std::string& part : pane.command)
        command += (command.empty() ? "" : ",") + quoted(part);
    return R"({"type":"pane","label":)" + quoted(pane.label) + R"(,"command":[)" + command + "]}";
}

/// An even binary split of panes[from, to), alternating the split direction with depth.
std::string splitJSON(const std::vector<PaneSpec>& panes, std::size_t from, std::size_t to,
                      bool right) {
    // This is the only end of the recursion, so the range must hold at least one pane; an empty
    // range would split into itself forever.
    if (to - from == 1)
        return paneJSON(panes[from]);
    // The ratio is the first half's share of the panes, which gives every pane of a tab an equal
    // area. With 5 panes the first side takes 2 at ratio 0.4 and the second takes 3 at 0.6, so
    // each pane ends up with a fifth.
    std::size_t middle = from + (to - from) / 2;
    double ratio = static_cast<double>(middle - from) / static_cast<double>(to - from);
    return std::string(R"({"type":"split","direction":")") + (right ? "right" : "down") +
           R"(","ratio":)" + std::to_string(ratio) + R"(,"first":)" +
           splitJSON(panes, from, middle, !right) + R"(,"second":)" +
           splitJSON(panes, middle, to, !right) + "}";
}

// Blocks until the child is gone, so no zombie stays behind. A wait interrupted by a signal is
// tried again; another error, such as no such child, ends the loop.
void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

PaneSpec agentPane(const std::string& label, const std::string& scenario) {
    return {label, {"{self}", "agent", "--scenario", scenario}};
}

// `perTab` must be above zero, since it is the loop's step. For example, 5 panes with 2 per tab
// and 2 tabs per workspace give t1 and t2 in "e2e" and t3, with one pane, in "e2e 2".
std::string layoutJSON(const std::vector<PaneSpec>& panes, const std::string& cwd,
                       std::size_t perTab, std::size_t tabsPerSpace) {
    std::vector<std::string> spaces;
    std::string tabs;
    std::size_t inSpace = 0;
    auto endSpace = [&] {
        const std::string label =
            spaces.empty() ? "e2e" : "e2e " + std::to_string(spaces.size() + 1);
        // The emptiness test runs before the push takes effect, so the first workspace alone gets
        // the focus.
        spaces.push_back(R"({"label":)" + quoted(label) + R"(,"cwd":)" + quoted(cwd) +
                         (spaces.empty() ? R"(,"focus":true)" : "") + R"(,"tabs":[)" + tabs + "]}");
        tabs.clear();
        inSpace = 0;
    };
    for (std::size_t from = 0, n = 1; from < panes.size(); from += perTab, ++n) {
        // A full workspace is closed when the next tab needs room, not when it fills up. The
        // closing call after the loop therefore never adds an empty workspace behind a full one.
        if (tabsPerSpace > 0 && inSpace == tabsPerSpace)
            endSpace();
        std::size_t to = std::min(panes.size(), from + perTab);
        tabs += (tabs.empty() ? "" : ",") + std::string(R"({"label":"t)") + std::to_string(n) +
                R"(","root":)" + splitJSON(panes, from, to, true) + "}";
        ++inSpace;
    }
    // Closes the workspace still being filled. With no panes at all this still yields one
    // workspace, with an empty tab list.
    endSpace();
    std::string all;
    for (const std::string& space : spaces)
        all += (all.empty() ? "" : ",") + space;
    return R"({"workspaces":[)" + all + "]}";
}

// `option` indexes the table unchecked and must be 0 to 2. The question number makes labels differ
// between questions, so an answer can be matched to its question.
std::string askerOptionLabel(int option, int question) {
    static const char* names[] = {"Alpha", "Beta", "Gamma"};
    return std::string(names[option]) + " " + std::to_string(question);
}

std::string askerScenario(int count) {
    JSON::Array steps;
    for (int k = 1; k <= count; ++k) {
        JSON::Array options;
        for (int o = 0; o < 3; ++o)
            options.push_back(JSON::Object{{"label", askerOptionLabel(o, k)}, {"description", ""}});
        steps.push_back(JSON::Object{
            {"do", "ask"},
            {"questions",
             JSON::Array{JSON::Object{{"header", "Step " + std::to_string(k)},
                                      {"question", "Which way for step " + std::to_string(k) + "?"},
                                      {"options", options}}}}});
        // A work step follows each question, the last one too: a count of 2 gives ask, work, ask,
        // work, finish.
        steps.push_back(JSON::Object{{"do", "work"}, {"seconds", 0.2}, {"activity", "Working"}});
    }
    steps.push_back(JSON::Object{{"do", "finish"}});
    return JSON(JSON::Object{{"agent", "claude"}, {"title", "Steps"}, {"steps", steps}})
        .serialized();
}

std::optional<tolvan::JSON> controlRequest(const std::string& socket, const std::string& method,
                                           const tolvan::JSON& params) {
    try {
        auto connection = tolvan::LineSocket::connect(socket, 5);
        // Set before the request is written, so the wait for the reply is bounded from the start.
        connection->setReadTimeout(30);
        connection->writeJSON(
            tolvan::JSON::Object{{"id", 1}, {"method", method}, {"params", params}});
        return connection->readJSON();
    } catch (const std::exception&) {
        // Failures to connect, write or read that throw all end up here, so a caller cannot tell
        // them apart.
        return std::nullopt;
    }
}

// A file that does not exist yet reads as empty text, which lets callers poll logs and records
// before anything has created them.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // This catches a failed open too, because the stream is then already in its error state.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// ---- Scratch ----

Scratch::Scratch() {
    // Short, because socket paths inside it must fit a Unix socket address.
    char tmpl[] = "/tmp/tve2e.XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array and holds the
    // real path afterwards.
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

Scratch::~Scratch() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw when something
    // cannot be removed.
    std::filesystem::remove_all(path_, ignored);
}

// ---- Daemon ----

Daemon::Daemon(std::string dir, std::string panexSocket, std::string records, std::string machine)
    : dir_(std::move(dir)), panexSocket_(std::move(panexSocket)), records_(std::move(records)),
      machine_(std::move(machine)), socket_(dir_ + "/d.sock"), log_(dir_ + "/d.log") {}

Daemon::~Daemon() {
    if (pid_ > 0)
        stop();
}

// Polls with pings until the daemon answers. After a time-out the process still runs and `pid_`
// stays set, so it must be stopped or killed before another start; the destructor also takes care
// of it.
void Daemon::start(std::chrono::milliseconds patience) {
    if (pid_ > 0)
        throw std::logic_error("tolvand is already running");
    std::map<std::string, std::string> environment{{"PANEX_SOCKET_PATH", panexSocket_},
                                                   {"TOLVAN_DATA_DIR", dataDir()},
                                                   {"TOLVAN_CONFIG", dir_ + "/config.toml"},
                                                   {"TOLVAN_RECORDS_HOME", records_}};
    if (panexTool)
        environment.insert_or_assign("PANEX_BIN_PATH", *panexTool);
    pid_ = simtest::spawnProcess(
        {program.value_or(TOLVAND_BIN), "--socket", socket_, "--machine", machine_, "--log", log_},
        environment);
    bool up = simtest::waitUntil(
        [&] {
            int status = 0;
            // A daemon that dies early is noticed here instead of waiting out the whole patience.
            // This call has already reaped it, so `pid_` is cleared before the throw; otherwise
            // the destructor would signal a process number that may belong to another process.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("tolvand exited at start:\n" + log());
            }
            try {
                // Each attempt makes a new client, and a failed call just means "not yet" to the
                // poll.
                tolvan::DaemonClient(socket_).call("ping", {}, 2);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        patience);
    if (!up)
        throw std::runtime_error("tolvand did not answer a ping:\n" + log());
}

void Daemon::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    // Reaping before `pid_` is cleared means the old process is really gone when a test starts the
    // next one on the same socket and data folder.
    reap(pid_);
    pid_ = -1;
}

// Waits without a limit for the process to end, so `signal` must be one that ends it. Does nothing
// when no process runs.
void Daemon::stop(int signal) {
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    reap(pid_);
    pid_ = -1;
}

std::string Daemon::answerStatePath() const {
    return dataDir() + "/" + tolvan::AnswerState::fileName(machine_);
}

// ---- System ----

System::System(const std::vector<PaneSpec>& panes, double speed, std::size_t perTab,
               std::size_t tabsPerSpace) {
    ::mkdir((dir() + "/work").c_str(), 0700);
    ::mkdir(inputLogDir().c_str(), 0700);
    std::string layout = dir() + "/layout.json";
    // The layout has to be on disk before the simulator is spawned, since it receives only the
    // path.
    writeFile(layout, layoutJSON(panes, dir() + "/work", perTab, tabsPerSpace));
    sim_ = std::make_unique<simtest::SimProcess>(
        std::vector<std::string>{"--layout", layout, "--cols", "200", "--rows", "60"},
        std::map<std::string, std::string>{{"TOLVAN_RECORDS_HOME", recordsHome()},
                                           {"PANEX_SIM_SPEED", std::to_string(speed)},
                                           {"PANEX_SIM_INPUT_LOG", inputLogDir()}});
    // Needs the simulator's socket, so it comes after it. The daemon is not running yet, which
    // leaves tests time to set `panexTool` or `program`.
    daemon_ = std::make_unique<Daemon>(dir(), sim_->socket(), recordsHome());
}

// The daemon goes before the multiplexer it is connected to. The scratch folder, a member, is
// removed after this body, once both are gone.
System::~System() {
    daemon_.reset();
    sim_.reset();
}

std::string System::keysReadBy(const std::string& pane) const {
    return readFile(inputLogDir() + "/" + pane + ".input");
}

std::string System::keysTypedInto(const std::string& pane) const {
    return readFile(inputLogDir() + "/" + pane + ".typed");
}

// ---- EventPump ----

EventPump::EventPump(std::unique_ptr<tolvan::DaemonSubscription> subscription)
    : subscription_(std::move(subscription)) {
    reader_ = std::thread([this] {
        for (;;) {
            std::optional<JSON> event;
            try {
                // Called without the lock, so a long wait for an event does not hold up next() or
                // ended(). An exception leaves `event` empty and counts as the end of the
                // subscription.
                event = subscription_->next();
            } catch (const std::exception&) {
            }
            std::lock_guard guard(lock_);
            if (!event) {
                ended_ = true;
                arrived_.notify_all();
                return;
            }
            events_.push_back(std::move(*event));
            arrived_.notify_all();
        }
    });
}

EventPump::~EventPump() {
    // Closing must come before the join: the reader leaves its loop only when its read returns
    // nothing or throws.
    subscription_->close();
    reader_.join();
}

std::optional<JSON> EventPump::next(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The end of the connection wakes the wait too, so a caller need not sit out its time-out. The
    // queue is then checked rather than `ended_`, so events that arrived before the end are still
    // handed out.
    arrived_.wait_for(guard, timeout, [&] { return !events_.empty() || ended_; });
    if (events_.empty())
        return std::nullopt;
    JSON event = std::move(events_.front());
    events_.pop_front();
    return event;
}

bool EventPump::ended() {
    std::lock_guard guard(lock_);
    return ended_;
}

bool EventPump::send(const std::string& method, const JSON& params) {
    try {
        // `params` must be a JSON object; any other kind has no object to dereference, and the
        // catch does not cover that.
        subscription_->send(method, *params.asObject());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Reading the agents' records ----

std::string recordOf(const std::string& recordsHome, const tolvan::PanexAgent& agent) {
    // An empty session would be found in every file name and so return some unrelated record.
    if (!agent.sessionID || agent.sessionID->empty())
        return "";
    std::error_code error;
    // The error-code forms turn a record folder that is missing or cannot be read into an ended
    // search, so callers can poll with this.
    for (auto it = std::filesystem::recursive_directory_iterator(recordsHome, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() &&
            it->path().filename().string().find(*agent.sessionID) != std::string::npos)
            return it->path().string();
    }
    return "";
}

// Agents without a name are left out, and of several with the same name the first is kept.
std::map<std::string, tolvan::PanexAgent> agentsByLabel(const tolvan::MachineSnapshot& snapshot) {
    std::map<std::string, tolvan::PanexAgent> out;
    for (const tolvan::PanexAgent& agent : snapshot.agents)
        if (agent.name)
            out.emplace(*agent.name, agent);
    return out;
}

ClaudeRecordText readClaudeRecord(const std::string& path) {
    ClaudeRecordText out;
    std::map<std::string, std::size_t> byId;
    // The agent may be writing its record as it is read: a last line without its newline is not
    // finished yet and is read next time.
    std::string text = readFile(path);
    // Keeps everything up to and including the last newline: "a\nb" becomes "a\n", and text
    // without a newline becomes empty.
    text.resize(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        JSON record = JSON::parse(line);
        const JSON* message = record.member("message");
        if (!message)
            continue;
        const JSON* content = message->member("content");
        if (!content)
            continue;
        // Plain string content is a prompt when the record is of type user. Content given as an
        // array is searched for tool blocks only, so text inside it does not appear among the
        // prompts.
        if (const auto* text = content->asString()) {
            if (record.stringMember("type") && *record.stringMember("type") == "user")
                out.prompts.push_back(*text);
            continue;
        }
        if (!content->asArray())
            continue;
        for (const JSON& block : *content->asArray()) {
            const auto* type = block.stringMember("type");
            if (!type)
                continue;
            if (*type == "tool_use") {
                // Stores the index the call is about to get. An index stays valid as the vector
                // grows, where a pointer would not.
                byId[*block.stringMember("id")] = out.calls.size();
                out.calls.push_back({*block.stringMember("id"),
                                     *block.stringMember("name"),
                                     block.member("input") ? *block.member("input") : JSON(),
                                     {}});
            } else if (*type == "tool_result") {
                auto found = byId.find(*block.stringMember("tool_use_id"));
                const auto* result = block.stringMember("content");
                // Results are appended, not replaced, so a call answered twice shows two. A result
                // that is not a plain string counts as "", and one for an unknown call is dropped.
                if (found != byId.end())
                    out.calls[found->second].results.push_back(result ? *result : "");
            }
        }
    }
    return out;
}

// ---- Commands as the app builds them ----

tolvan::Command answerCommand(const std::string& id, const tolvan::AttentionItem& item,
                              const std::string& choice) {
    tolvan::AnswerRequest request;
    request.fingerprint = item.fingerprint;
    request.choice = choice;
    // Built from the item and choice alone, not from `id`, so two commands giving the same answer
    // to the same item carry the same key.
    request.idempotencyKey = "app:" + item.fingerprint.description() + ":" + choice + "||default";
    request.run = item.run;
    return tolvan::Command{id, tolvan::CommandActions::Answer{request, {}}, std::nullopt};
}

// The identifier is the caller's: reuse it to repeat a command, and pick a new one to send the
// same text as a new message.
tolvan::Command promptCommand(const std::string& id, const std::string& pane,
                              const std::string& text) {
    tolvan::CommandActions::Prompt prompt;
    prompt.pane = pane;
    prompt.text = text;
    prompt.mode = tolvan::SendMode::steerNow;
    return tolvan::Command{id, prompt, std::nullopt};
}

} // namespace e2e
