#pragma once
// The fleet as the phone, watch and headset apps exchange it: one row per agent, the machines
// with their tree of spaces, pinned agents and the theme; with the display order of rows, the
// test whether a row needs the user, and the row that stands for answering one question.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "core/attention/AttentionRecords.hpp"
#include "core/notifications/WatchTheme.hpp"
#include "core/panex/AgentKind.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct WatchPendingQuestion {
    Question question;
    Fingerprint fingerprint;

    bool operator==(const WatchPendingQuestion&) const = default;
    /// The fingerprint's content hash.
    const std::string& id() const { return fingerprint.contentHash; }
    JSON encode() const;
    static WatchPendingQuestion decode(const JSON& json);
};

struct WatchAgent {
    std::optional<std::string> sessionID;
    std::optional<std::string> sourceID;
    std::optional<std::string> restoreError;
    std::string machine;
    std::string pane;
    std::string title;
    std::string space;
    AgentKind kind = AgentKind::other;
    panex::AgentStatus status;
    std::optional<AttentionKind> waiting;
    std::optional<std::string> question;
    std::vector<std::string> choices;
    std::optional<std::int64_t> context;
    std::optional<std::vector<std::string>> followUps;
    std::optional<Date> waitingSince;
    std::optional<std::string> name;
    std::optional<bool> pinned;
    std::optional<bool> notificationsMuted;
    std::optional<bool> notificationPreferencePending;
    std::optional<bool> isAgent;
    std::optional<std::string> workspace;
    std::optional<std::string> plan;
    std::optional<Fingerprint> waitingFingerprint;
    std::optional<std::vector<QuestionOption>> questionOptions;
    std::optional<std::string> questionID;
    std::optional<std::vector<MenuSelectionScope>> selectionScopes;
    std::optional<bool> answerIndependently;

    bool operator==(const WatchAgent&) const = default;

    /// machine "/" pane.
    std::string id() const { return machine + "/" + pane; }
    /// Waiting for anything but a finished turn.
    bool needsYou() const;
    /// Same id, kind, session and source identifiers.
    bool isSameSession(const WatchAgent& other) const;
    /// The row that stands for answering one pending question of this agent.
    WatchAgent answering(const WatchPendingQuestion& pending) const;
    /// Rows needing the user (and blocked ones) first, then done, working, idle, the rest; by
    /// lower-cased title within a rank; stable.
    static std::vector<WatchAgent> ordered(std::vector<WatchAgent> agents);

    JSON encode() const;
    static WatchAgent decode(const JSON& json);
};

struct WatchSpace {
    std::string machine;
    std::string workspace;
    std::string label;
    panex::AgentStatus state;
    std::optional<std::string> group;
    std::vector<std::string> panes;
    std::int64_t agentCount = 0;
    std::optional<std::vector<WatchSpace>> children;

    bool operator==(const WatchSpace&) const;
    std::string id() const { return machine + "/" + workspace; }
    JSON encode() const;
    static WatchSpace decode(const JSON& json);
};

struct WatchMachine {
    std::string name;
    bool connected = false;
    std::optional<std::string> error;
    std::int64_t agentCount = 0;
    std::vector<WatchSpace> spaces;
    std::optional<std::string> panexVersion;
    std::optional<std::string> panexProtocolWarning;

    bool operator==(const WatchMachine&) const = default;
    const std::string& id() const { return name; }
    /// "spaces" written flattened in pre-order (each space whole, then its descendants again).
    JSON encode() const;
    /// Restores the tree: entries that occur below another entry are dropped.
    static WatchMachine decode(const JSON& json);
};

struct WatchFleet {
    std::vector<WatchAgent> agents;
    std::string status;
    std::optional<std::vector<WatchMachine>> machines;
    std::optional<std::vector<std::string>> pinned;
    std::optional<WatchTheme> theme;

    bool operator==(const WatchFleet&) const = default;
    JSON encode() const;
    static WatchFleet decode(const JSON& json);
};

/// One search result.
struct WatchHit {
    enum class Kind { machine, space, agent, conversation };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    Kind kind = Kind::machine;
    std::string machine;
    std::optional<std::string> pane;
    std::optional<std::string> workspace;
    std::string title;
    std::string snippet;

    bool operator==(const WatchHit&) const = default;
    /// kind|machine|pane-or-workspace|title.
    std::string id() const;
    JSON encode() const;
    static WatchHit decode(const JSON& json);
};

/// One message on its way from the user to an agent.
struct WatchOutgoing {
    std::string id;
    std::string text;
    bool queued = false;

    bool operator==(const WatchOutgoing&) const = default;
    JSON encode() const;
    static WatchOutgoing decode(const JSON& json);
};

} // namespace tolvan
