#pragma once
// The whole system in a private folder: the stand-in multiplexer with panes of scripted agents,
// a tolvand process that can be killed and started again on the same data folder, and the
// helpers a client needs to read the queue and answer it the way the app does.

#include "agentkit/JSON.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/commands/Command.hpp"
#include "panex-sim/SimProcess.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tolvan {
class DaemonSubscription;
}

namespace e2e {

/// One pane of the layout: its label and the command it runs.
struct PaneSpec {
    std::string label;
    std::vector<std::string> command;
};

/// A pane running a scripted agent on a scenario file.
PaneSpec agentPane(const std::string& label, const std::string& scenario);

/// A layout of the panes, `perTab` panes in each tab, split evenly; `tabsPerSpace` tabs in each
/// workspace (0: all in one), the first workspace focused.
std::string layoutJSON(const std::vector<PaneSpec>& panes, const std::string& cwd,
                       std::size_t perTab = 8, std::size_t tabsPerSpace = 0);

/// A file's whole contents ("" when it cannot be read).
/// The label of option `option` (0 to 2) of question `question` of the asker scenario
/// ("Alpha 7", "Beta 7", "Gamma 7").
std::string askerOptionLabel(int option, int question);
/// A Claude agent asking `count` questions in a row, each with three options.
std::string askerScenario(int count);
std::string readFile(const std::string& path);
/// One request on a fresh connection to an app's control socket: its whole reply, or nothing when
/// the app did not answer (bounded far beyond a reply's time).
std::optional<tolvan::JSON> controlRequest(const std::string& socket, const std::string& method,
                                           const tolvan::JSON& params);
void writeFile(const std::string& path, const std::string& text);
/// How many times `needle` occurs in `text` (not overlapping).
std::size_t occurrences(const std::string& text, const std::string& needle);

/// A private folder, removed with everything in it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// A tolvand process on a fixed socket and data folder, started again after any stop.
class Daemon {
public:
    Daemon(std::string dir, std::string panexSocket, std::string records,
           std::string machine = "e2ebox");
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    /// Starts the process and waits (up to `patience`) until it answers a ping.
    void start(std::chrono::milliseconds patience = std::chrono::seconds(60));
    /// SIGKILL, and reaps the process.
    void kill();
    /// Sends `signal` (SIGTERM unless told otherwise), and reaps the process.
    void stop(int signal = SIGTERM);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    const std::string& socket() const { return socket_; }
    const std::string& machine() const { return machine_; }
    std::string dataDir() const { return dir_ + "/data"; }
    std::string journalPath() const { return dataDir() + "/command-receipts.sqlite"; }
    std::string answerStatePath() const;
    std::string log() const { return readFile(log_); }

    /// The multiplexer's command-line tool the daemon is told of (PANEX_BIN_PATH) at the next
    /// start; without it the daemon finds none, and what needs the tool (observing a pane's
    /// terminal) fails as on a machine without it.
    std::optional<std::string> panexTool;
    /// The tolvand program to start; the one built beside the tests without it.
    std::optional<std::string> program;

private:
    std::string dir_;
    std::string panexSocket_;
    std::string records_;
    std::string machine_;
    std::string socket_;
    std::string log_;
    pid_t pid_ = -1;
};

/// The multiplexer and the daemon, with a record home and an input log folder of their own.
class System {
public:
    /// `speed` quickens the scripted agents' pauses; the panes are laid out as `layoutJSON` does.
    System(const std::vector<PaneSpec>& panes, double speed, std::size_t perTab = 8,
           std::size_t tabsPerSpace = 0);
    ~System();

    const std::string& dir() const { return scratch_.path(); }
    std::string recordsHome() const { return dir() + "/records"; }
    std::string inputLogDir() const { return dir() + "/input"; }
    /// Every byte the agent in the pane read from its keyboard.
    std::string keysReadBy(const std::string& pane) const;
    /// Every byte the multiplexer queued for the pane's program, read by it or not yet.
    std::string keysTypedInto(const std::string& pane) const;
    simtest::SimProcess& sim() { return *sim_; }
    Daemon& daemon() { return *daemon_; }

private:
    Scratch scratch_;
    std::unique_ptr<simtest::SimProcess> sim_;
    std::unique_ptr<Daemon> daemon_;
};

/// A subscription read on a thread of its own, so that a test can wait for its events with a
/// deadline while it sends on it.
class EventPump {
public:
    explicit EventPump(std::unique_ptr<tolvan::DaemonSubscription> subscription);
    /// Closes the subscription and joins the reader.
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    /// The next event within `timeout`; nothing on time-out or once the connection ended and
    /// every event was taken.
    std::optional<tolvan::JSON> next(std::chrono::milliseconds timeout);
    /// True once the daemon ended the connection (events may still wait to be taken).
    bool ended();
    /// Sends one message on the subscription; false when the connection is gone.
    bool send(const std::string& method, const tolvan::JSON& params);
    const tolvan::DaemonSubscription& subscription() const { return *subscription_; }

private:
    std::unique_ptr<tolvan::DaemonSubscription> subscription_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<tolvan::JSON> events_; // lock_
    bool ended_ = false;              // lock_
    std::thread reader_;
};

/// The record file of the agent's session under the record home ("" when there is none yet).
std::string recordOf(const std::string& recordsHome, const tolvan::PanexAgent& agent);
/// The snapshot's agents by pane label.
std::map<std::string, tolvan::PanexAgent> agentsByLabel(const tolvan::MachineSnapshot& snapshot);

/// An answer command as the app builds one: the item's fingerprint, the choice and the app's
/// deterministic idempotency key.
tolvan::Command answerCommand(const std::string& id, const tolvan::AttentionItem& item,
                              const std::string& choice);
/// A prompt command for an idle agent.
tolvan::Command promptCommand(const std::string& id, const std::string& pane,
                              const std::string& text);

/// One tool call of a Claude record and every result written for it.
struct ToolCall {
    std::string id;
    std::string name;
    tolvan::JSON input;
    std::vector<std::string> results;
};
/// A Claude record's tool calls in order, and its plain-text user prompts in order.
struct ClaudeRecordText {
    std::vector<ToolCall> calls;
    std::vector<std::string> prompts;
};
ClaudeRecordText readClaudeRecord(const std::string& path);

} // namespace e2e
