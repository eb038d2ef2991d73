#pragma once
// An in-process stand-in for one multiplexer session, for the engine and answer guard tests: a
// set of panes (agent infos and pane infos), their screens per source, and a log of what was
// typed. Every request arrives on its own connection and is served on its own thread, as the
// engine reads panes in parallel. Fake record, screen and answer plugins give each agent a
// transcript and behaviour chosen by the test.

#include "core/attention/AttentionEngine.hpp"
#include "core/panex/PanexClient.hpp"
#include "core/plugins/AgentExtension.hpp"
#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexLineSocket.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::testing {

using panex::PanexJSON;

/// One pane of the stub.
struct StubPane {
    std::string id;
    std::optional<std::string> agent = "claude";
    std::string status = "idle";
    std::optional<std::int64_t> stateChangeSeq = 1;
    std::optional<std::int64_t> completionSeq = {};
    std::int64_t revision = 1;
    std::optional<std::string> session = "s1";
    std::optional<std::string> name = {};
    std::optional<bool> launchPending = {};
    bool withAgentInfo = true;
    std::string workspace = "w1";
    std::string visible = {};
    std::string detection = {};
    std::string ansi = {};

    PanexJSON paneInfo() const;
    PanexJSON agentInfo() const;
};

class StubPanex {
public:
    StubPanex();
    ~StubPanex();
    StubPanex(const StubPanex&) = delete;
    StubPanex& operator=(const StubPanex&) = delete;

    const std::string& path() const { return path_; }

    /// Replaces the pane list (under the lock; safe while requests run).
    void setPanes(std::vector<StubPane> panes);
    void update(const std::string& id, const std::function<void(StubPane&)>& change);
    /// Methods answered with an error ("code" given) instead of a result.
    void fail(const std::string& method, const std::string& code = "internal");
    void heal(const std::string& method);
    /// How many requests of a method arrived.
    int count(const std::string& method);
    /// The parameters of every pane.send_keys, pane.send_text and agent.prompt, in order.
    std::vector<std::pair<std::string, PanexJSON>> typed();
    /// Event subscriptions with more entries than this are refused ("invalid_params").
    void limitSubscriptions(std::size_t entries);
    /// The number of entries of every event subscription asked for, in order; an accepted one
    /// stays open until its client closes it.
    std::vector<std::size_t> subscriptions();
    /// While held, the session snapshot and the pane and agent lists show the panes as they were
    /// when the hold began; single panes, their reads and everything else show them as they are.
    void holdListing(bool held);
    /// Sends an event to every open event subscription, as the multiplexer's envelope with
    /// `data` (whose "type" names the event).
    void emit(const PanexJSON& data);
    /// Runs after every typing request, under no lock: the test's agent reacts.
    std::function<void(const std::string& method, const PanexJSON& params)> onTyped;
    /// Runs before every request is answered, under no lock: the test makes things happen
    /// while the request is in flight.
    std::function<void(const std::string& method, const PanexJSON& params)> beforeReply;

private:
    void acceptLoop();
    void serve(std::shared_ptr<panex::PanexLineSocket> client);
    PanexJSON reply(const std::string& method, const PanexJSON& params);

    std::string folder_;
    std::string path_;
    std::shared_ptr<panex::PanexLineSocket> listener_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<StubPane> panes_;                                  // mutex_
    std::optional<std::vector<StubPane>> listed_;                  // mutex_; held listing
    std::map<std::string, std::string> failures_;                  // mutex_
    std::map<std::string, int> counts_;                            // mutex_
    std::size_t subscriptionLimit_ = SIZE_MAX;                     // mutex_
    std::vector<std::size_t> subscriptionSizes_;                   // mutex_
    std::vector<std::pair<std::string, PanexJSON>> typed_;         // mutex_
    std::vector<std::thread> workers_;                             // mutex_
    std::vector<std::shared_ptr<panex::PanexLineSocket>> open_;    // mutex_
    std::vector<std::shared_ptr<panex::PanexLineSocket>> streams_; // mutex_; subscriptions
};

/// Record plugin whose sessions hand out the transcript the test set for each session id.
class FakeRecords {
public:
    void set(const std::string& session, std::optional<Transcript> transcript,
             std::optional<StatusLine> status = std::nullopt);
    std::optional<Transcript> transcript(const std::string& session);
    std::optional<StatusLine> status(const std::string& session);
    std::atomic<int> sessionsMade{0};
    /// How many times a session read its transcript.
    std::atomic<int> reads{0};
    /// The folder the plugin locates each session's record in (a real one where a test needs
    /// the file); set before the engine's first look.
    std::string folder = "/records";
    /// When set, each record is a folder (the location's path) whose status is kept beside the
    /// watched file, as some agents keep theirs.
    bool statusBeside = false;

private:
    std::mutex mutex_;
    std::map<std::string, std::optional<Transcript>> transcripts_;
    std::map<std::string, std::optional<StatusLine>> statuses_;
};

/// Answer plugin behaviour: what to do with an answer, given the transport.
using FakeAnswer =
    std::function<AgentAnswerSubmission(const AgentAnswerContext&, AgentAnswerTransport&)>;

/// The extensions for agent "claude" (record plugin over `records`, screen plugin with an
/// optional operation menu and status, answer plugin running `answer` when set).
AgentExtensions fakeExtensions(
    std::shared_ptr<FakeRecords> records,
    std::function<std::optional<Question>(const std::string&)> operationMenu = nullptr,
    FakeAnswer answer = nullptr,
    std::function<std::optional<AgentScreenStatus>(const std::string&)> status = nullptr);

} // namespace tolvan::testing
