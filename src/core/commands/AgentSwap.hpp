#pragma once
// Replacing the agent in a pane by an agent of another kind (Claude Code by Codex or back) while
// the new one continues the same conversation. Crash-safe: every step is first written to the
// swap's file, so an interrupted swap can be recognised, carried on where that is safe, or undone
// by resuming the old agent's exact session; what cannot be proven safe is left to the user with
// a precise instruction.
//
// A swap is named by its identifier and lives only in its folder under `directory`; a text from a
// client only ever selects that identifier, never which file is read or rewritten. The agent's
// resume arguments are always rebuilt from the recorded agent kind and a checked session
// identifier.
//
// Threads: a swap holds no state between calls (everything is in the swap file); the daemon runs
// swap commands on the pane's command lane, so one pane's steps never overlap.

#include "agentkit/JSON.hpp"
#include "agentkit/Transcript.hpp"
#include "core/panex/PanexAgent.hpp"
#include "panexkit/generated/PanexMethod.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct AgentSwap {
    /// A sentence for the user.
    class Failure : public std::exception {
    public:
        explicit Failure(std::string description) : description_(std::move(description)) {}
        const std::string& description() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        std::string description_;
    };

    /// The record of one swap: the content of its swap file.
    struct Preparation {
        enum class Phase {
            prepared,
            stoppingSource,
            sourceStopped,
            startingTarget,
            targetStarted,
            recoveringSource,
            sendingPrompt,
            canceled,
            confirmed,
            sourceRestored,
            recoveryRequired,
        };

        /// The agent being replaced, as it was when prepared.
        struct Source {
            std::string paneID;
            std::string workspaceID;
            std::string tabID;
            std::string agent;
            std::optional<std::string> name;
            std::string sessionID;
            std::optional<std::string> sessionKind;
            std::string cwd;
            std::optional<std::string> foregroundCwd;
            std::vector<std::string> resumeArgs;

            /// Throws Failure("The current agent has no exact session to resume") when the agent
            /// has no usable session identifier.
            static Source from(const PanexAgent& agent, std::vector<std::string> resumeArgs);
            JSON encode() const;
            static Source decode(const JSON& json);
            bool operator==(const Source&) const = default;
        };

        /// The new agent once its identity was verified.
        struct Target {
            std::string paneID;
            std::string agent;
            std::string sessionID;
            bool ready = false;

            /// A target for an agent of `kind` in `pane` that reports a session and is not
            /// launching; nothing otherwise.
            static std::optional<Target> from(const PanexAgent& agent, const std::string& kind,
                                              const std::string& pane);
            JSON encode() const;
            static Target decode(const JSON& json);
            bool operator==(const Target&) const = default;
        };

        std::string id;
        Phase phase = Phase::prepared;
        std::string targetKind;
        Source source;
        std::string folder;
        std::string originalRecord;
        std::string record;
        std::string context;
        Date preparedAt;
        std::optional<Target> target;
        std::vector<std::string> evidence;
        std::optional<std::string> recoveryAction;

        JSON encode() const;
        /// Throws JSONError for a missing member or an unknown phase.
        static Preparation decode(const JSON& json);
        bool operator==(const Preparation&) const = default;
    };

    using Request = std::function<JSON(panex::PanexMethod, const JSON::Object&)>;

    /// Sends one multiplexer request and returns its result.
    Request request;
    /// The multiplexer's agents, one per agent pane.
    std::function<std::vector<PanexAgent>()> agents;
    /// The wait between two polls; 0.1 s by default.
    std::function<void()> pause;
    /// Called before every write of the swap file; a throw aborts the write.
    std::function<void(const Preparation&)> beforeSave;
    /// Called after every successful write of the swap file.
    std::function<void(const Preparation&)> afterSave;
    /// The folder of swap folders ("handoffs" in the data directory).
    std::string directory;

    /// Checks the pane and copies the record and context into a new swap folder; returns the
    /// preparation's JSON form. Nothing in the pane is touched.
    JSON prepare(const PanexAgent& source, const std::string& kind, const std::string& record,
                 const Transcript& transcript) const;
    /// Carries a prepared swap out; for a swap no longer prepared, reconciles it and returns its
    /// JSON form. Failures after loading end in ". Conversation saved at " and the folder.
    JSON confirm(const std::string& preparation) const;
    /// Abandons a prepared swap; any other phase is returned unchanged.
    JSON cancel(const std::string& preparation) const;
    /// The swap after reconciling an interrupted one with what the pane shows.
    JSON status(const std::string& preparation) const;

    /// ["--resume", id] for Claude Code, ["resume", id] for Codex. Throws Failure for an agent
    /// without a usable session identifier (empty, or one that would read as an option) and for
    /// any other kind.
    static std::vector<std::string> resumeArgs(const std::string& agentKind,
                                               const std::optional<std::string>& sessionID,
                                               const std::string& displayName);
    /// The swap file a preparation text names: "<directory>/<identifier>/swap.json", where the
    /// identifier is the text's folder name (a text ending in "/swap.json" names its folder).
    /// Throws Failure("Unknown swap preparation") for a text whose name is not a swap identifier.
    std::string swapFile(const std::string& preparation) const;
    /// Writes the swap file whole and private.
    void save(const Preparation& preparation, const std::string& at) const;
    /// True when the error may pass if the start is tried again.
    static bool canRetryStart(const std::exception& error);

    /// The text form of a phase ("stopping_source", ...).
    static std::string_view phaseText(Preparation::Phase phase);

private:
    Preparation load(const std::string& at) const;
    std::optional<PanexAgent> agentOf(const std::string& pane) const;
    void stop(const Preparation::Source& source) const;
    void stopTarget(const Preparation::Target& target) const;
    void clearAgentAuthority(const Preparation::Source& source) const;
    bool restoreSource(const Preparation::Source& source) const;
    bool paneRunsShell(const std::string& pane) const;
    void reconcile(Preparation& preparation, const std::string& at) const;
    void recoverBeforeHandoff(Preparation& preparation, const std::string& at,
                              const std::string& reason) const;
    JSON startAgent(const JSON::Object& params) const;
    void wait() const;
};

} // namespace tolvan
