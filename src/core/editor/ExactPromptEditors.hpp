#pragma once
// The exact prompt editor's registry: launches of an agent with the editor shim (registrations,
// one current per pane), editor invocations the shim reported (leases, at most one editing per
// pane), replay records that give a repeated callback the same lease, and the saved leases a
// client marked applied. Nothing is persisted; a restarted daemon starts empty.
//
// Threads: one lock serialises every operation; nothing calls out while holding it. Memory is
// bounded by the three retention limits.

#include "agentkit/JSON.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan {

enum class ExactPromptEditorState { editing, saved, cancelled };
/// "editing", "saved" or "cancelled".
std::string_view rawValue(ExactPromptEditorState state);
/// Throws JSONError for any other value.
ExactPromptEditorState decodeExactPromptEditorState(const JSON& json);

/// A refusal of the registry; what() is the case name, which is what a socket client sees.
class ExactPromptEditorError : public std::exception {
public:
    enum class Code { missing, paneMismatch, sessionMismatch, conflict, tooLarge, finished };
    explicit ExactPromptEditorError(Code code) : code_(code) {}
    Code code() const { return code_; }
    const char* what() const noexcept override;
    bool operator==(const ExactPromptEditorError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

struct ExactPromptEditorRegistration {
    std::string launchID;
    std::string pane;
    std::optional<std::string> sessionID;

    JSON encode() const;
    static ExactPromptEditorRegistration decode(const JSON& json);
    bool operator==(const ExactPromptEditorRegistration&) const = default;
};

/// A lease as handed to the shim and to clients; a snapshot has the same fields.
struct ExactPromptEditorLease {
    std::string leaseID;
    std::string launchID;
    std::string invocationID;
    std::string pane;
    std::string sessionID;
    std::string text;
    ExactPromptEditorState state = ExactPromptEditorState::editing;

    JSON encode() const;
    static ExactPromptEditorLease decode(const JSON& json);
    bool operator==(const ExactPromptEditorLease&) const = default;
};
using ExactPromptEditorSnapshot = ExactPromptEditorLease;

struct ExactPromptEditorFinish {
    std::string leaseID;
    std::string launchID;
    std::string invocationID;
    std::string pane;
    std::string sessionID;
    bool saved = false;
    std::string text;
    ExactPromptEditorState state = ExactPromptEditorState::cancelled;

    JSON encode() const;
    static ExactPromptEditorFinish decode(const JSON& json);
    bool operator==(const ExactPromptEditorFinish&) const = default;
};

class ExactPromptEditors {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    using Session = std::optional<std::string>;

    /// No practical limit on a prompt's size.
    static constexpr std::int64_t defaultMaxTextBytes = std::numeric_limits<std::int64_t>::max();
    /// An editing lease that no client touched for this long is cancelled, so an agent never
    /// waits in its editor for ever. The shim's own polling does not count as a touch.
    static constexpr std::chrono::minutes idleLimit{10};

    /// Retention limits below 1 act as 1.
    ExactPromptEditors(std::int64_t maxTextBytes, std::int64_t maxRetainedTerminalLeases,
                       std::int64_t maxRetainedCallbackReplays,
                       std::int64_t maxRetainedSupersededRegistrations, Now now = nullptr);

    /// A fresh registration for a launch in the pane; supersedes the pane's current one and
    /// cancels its editing lease.
    ExactPromptEditorRegistration prepare(const std::string& pane, const Session& sessionID);
    /// Binds a registration to the agent session now running in the pane.
    ExactPromptEditorRegistration activate(const std::string& launchID, const std::string& pane,
                                           const Session& currentSessionID);
    /// The shim's callback: a new lease for a new invocation, or the same lease again for a
    /// repeated one.
    ExactPromptEditorLease open(const std::string& launchID, const std::string& pane,
                                const Session& sessionID, const std::string& invocationID,
                                const std::string& text, const Session& currentSessionID);
    bool configured(const std::string& pane, const Session& currentSessionID);
    std::optional<ExactPromptEditorSnapshot> active(const std::string& pane,
                                                    const Session& currentSessionID);
    std::optional<std::string> pane(const std::string& leaseID);
    /// The launch identifier of a lease; nothing for an unknown one.
    std::optional<std::string> launchID(const std::string& leaseID);
    /// `touch` false for the shim's own polling, which must not keep an abandoned lease alive.
    ExactPromptEditorSnapshot get(const std::string& leaseID, const Session& currentSessionID,
                                  bool touch = true);
    ExactPromptEditorSnapshot update(const std::string& leaseID, const std::string& text,
                                     const Session& currentSessionID);
    void markApplied(const std::string& leaseID, const Session& currentSessionID);
    ExactPromptEditorFinish finish(const std::string& leaseID, bool save,
                                   const Session& currentSessionID);
    bool wasApplied(const std::string& leaseID);

private:
    struct RegistrationRecord {
        std::string launchID;
        std::string pane;
        Session boundSessionID;
        bool activated = false;
        std::optional<std::uint64_t> supersededSequence;
    };
    struct LeaseRecord {
        std::string leaseID;
        std::string launchID;
        std::string invocationID;
        std::string pane;
        std::string sessionID;
        std::string originalText;
        std::string currentText;
        ExactPromptEditorState state = ExactPromptEditorState::editing;
        std::optional<bool> finishSave;
        std::optional<std::uint64_t> finishedSequence;
        Clock::time_point lastTouched;

        ExactPromptEditorLease snapshot() const;
        ExactPromptEditorFinish finish() const;
    };
    using InvocationKey = std::pair<std::string, std::string>;
    struct ReplayRecord {
        std::string leaseID;
        std::string sessionID;
        std::string originalBytes;
        std::uint64_t sequence = 0;
    };

    // Every helper below runs under lock_.
    void checkedBytes(const std::string& text) const;
    const RegistrationRecord& checkedRegistration(const std::string& launchID,
                                                  const std::string& pane) const;
    std::string verifiedCallbackSession(const RegistrationRecord& registration,
                                        const Session& reported, const Session& current) const;
    LeaseRecord* cancelLease(const std::string& leaseID);
    void cancelActiveLeaseForPane(const std::string& pane);
    void expireIdleLeases();
    void prune();
    void pruneTerminalLeases();
    void pruneReplayRecords();
    void pruneSupersededRegistrations();
    std::uint64_t nextSequence() { return ++sequence_; }

    const std::int64_t maxTextBytes_;
    const std::int64_t maxRetainedTerminalLeases_;
    const std::int64_t maxRetainedCallbackReplays_;
    const std::int64_t maxRetainedSupersededRegistrations_;
    const Now now_;

    std::mutex lock_;
    std::map<std::string, RegistrationRecord> registrations_; // guarded by lock_
    std::map<std::string, std::string> registrationByPane_;   // guarded by lock_
    std::map<InvocationKey, ReplayRecord> replayRecords_;     // guarded by lock_
    std::map<std::string, LeaseRecord> leases_;               // guarded by lock_
    std::map<std::string, std::string> activeLeaseByPane_;    // guarded by lock_
    std::set<std::string> appliedLeases_;                     // guarded by lock_
    std::uint64_t sequence_ = 0;                              // guarded by lock_
};

} // namespace tolvan
