#pragma once
// Delivers a user's answer to a waiting agent at most once per idempotency key: refuses an
// answer whose item changed since the user saw it, lets the agent's answer plugin type it into
// the pane, and watches the pane for a few seconds to tell whether it took effect.
//
// Threads: answer() runs on many threads at once. One mutex with its condition variable guards
// the receipts, the keys in flight and the per-pane turn queues; it is never held while the
// multiplexer, a plugin or a sleep runs, so answers for different panes run in parallel while
// answers for one pane run one after another in arrival order. Lock order: this mutex, then the
// answer state's lock.

#include "core/attention/AnswerRecords.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/plugins/AgentAnswerPlugin.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvan {

class AnswerGuard {
public:
    /// The transport through which an answer plugin reaches one pane.
    class Transport : public AgentAnswerTransport {
    public:
        /// `stillAsks` tells whether the pane's agent still waits on the item being answered;
        /// `sameRun` whether the agent in the pane is still the run the answer was given in
        /// (asked before every key, text and prompt: nothing reaches an agent that started over
        /// meanwhile, whose same question was never answered by the user). None: any run.
        Transport(const PanexClient& panex, std::string pane, std::function<void(double)> pause,
                  std::function<bool()> stillAsks, std::function<bool()> sameRun = nullptr);
        using AgentAnswerTransport::readScreen;
        std::string readScreen(const std::string& source, int lines,
                               const std::optional<std::string>& format) override;
        void sendKeys(const std::vector<std::string>& keys) override;
        void sendText(const std::string& text) override;
        void prompt(const std::string& text) override;
        void pause(double seconds) override;
        bool stillAsks() override;

    private:
        const PanexClient& panex_;
        std::string pane_;
        std::function<void(double)> pauseAction_;
        std::function<bool()> stillAsks_;
        std::function<bool()> sameRun_;
        /// Throws StartedOver when the agent is no longer the run the answer is for.
        void checkRun();
    };
    /// What the transport throws when the pane's agent started over while its answer was being
    /// typed: the answer is stale there, and nothing more of it is typed.
    struct StartedOver : std::runtime_error {
        StartedOver() : std::runtime_error("the agent started over while it was answered") {}
    };

    explicit AnswerGuard(AttentionEngine& engine);
    AnswerGuard(const AnswerGuard&) = delete;
    AnswerGuard& operator=(const AnswerGuard&) = delete;

    /// Blocks until done; every failure is an outcome.
    AnswerOutcome answer(const AnswerRequest& request);
    /// The first item of the agent in the pane now; nothing when the multiplexer cannot be
    /// asked, no agent runs there or it has no items.
    std::optional<AttentionItem> currentItem(const std::string& pane);

    /// How long to watch after delivery, in seconds.
    double settleTimeout = 4.0;
    /// Blocks for the given seconds; used between polls and as the transport's pause.
    std::function<void(double)> sleep;

private:
    struct InFlight {
        std::optional<AnswerOutcome> outcome;
    };
    struct PaneLane {
        std::int64_t issued = 0;
        std::int64_t serving = 0;
    };

    /// Sets `run` to the pane's present run once the agent is found.
    AnswerOutcome apply(const AnswerRequest& request, std::optional<std::string>& run);
    /// Whether the agent in the pane, named in the space, still has the item of the fingerprint.
    bool stillHas(const Fingerprint& fingerprint, const std::string& space);
    AnswerOutcome settle(const std::string& pane, std::int64_t before,
                         const std::optional<Fingerprint>& watched, const std::string& method);

    AttentionEngine& engine_;
    std::mutex mutex_;
    std::condition_variable condition_;
    std::map<std::string, AnswerOutcome> completed_;            // mutex_
    std::map<std::string, std::shared_ptr<InFlight>> inFlight_; // mutex_
    std::map<std::string, PaneLane> paneLanes_;                 // mutex_
};

} // namespace tolvan
