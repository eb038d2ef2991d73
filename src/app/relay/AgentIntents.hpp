#pragma once
// The voice-and-shortcut face of the fleet: every agent as an entity that outside tools can name,
// find and open; the three acting intents (open an agent, tell the waiting agent something, pick
// one of its answers), the spoken fleet check, the fixed phrases that start them and the loop
// that keeps the desktop's search index of agents current. This desktop has no assistant
// framework, so outside tools reach these operations through the app's control socket; the
// rules are the same.
//
// Threads: main thread only (the fleet's). Asking the user and answering suspend the intent:
// `done` runs later, on the main thread, exactly once.

#include "app/fleet/FleetTypes.hpp"
#include "core/attention/SharedList.hpp"
#include "core/notifications/FleetGlance.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class Fleet;
class MainQueue;
struct AnswerOutcome;

namespace SpaceLabel {

struct Split {
    /// The label's leading private-use character (the icon fonts' range), when it has one.
    std::optional<std::string> icon;
    std::string name;
    bool operator==(const Split&) const = default;
};

/// The icon and the name of a workspace label: a label that begins with a private-use character
/// (U+E000 to U+F8FF, or planes 15 and 16) has that icon and the rest, without leading and
/// trailing spaces and tabs, as its name; any other label is all name.
Split split(std::string_view label);

} // namespace SpaceLabel

/// One agent pane of the fleet as outside tools name it.
struct AgentEntity {
    std::string id; ///< machine + "/" + pane
    std::string machine;
    std::string pane;
    std::string title;
    std::string space;

    bool operator==(const AgentEntity&) const = default;
    /// `space` + " on " + `machine`.
    std::string subtitle() const { return space + " on " + machine; }
    JSON encode() const;
};

/// The desktop search index the agents are kept in. Both calls throw on failure.
class AgentSearchIndex {
public:
    virtual ~AgentSearchIndex() = default;
    /// Removes every indexed agent.
    virtual void deleteAll() = 0;
    virtual void index(const std::vector<AgentEntity>& entities, int priority) = 0;
};

/// Asks the user of an intent: for free text, or to pick one of a list. Nothing means the user
/// cancelled.
class IntentAsker {
public:
    virtual ~IntentAsker() = default;
    virtual void askText(const std::string& dialog,
                         std::function<void(std::optional<std::string>)> answer) = 0;
    virtual void pick(const std::string& dialog, const std::vector<std::string>& labels,
                      std::function<void(std::optional<std::size_t>)> answer) = 0;
};

/// Answers an intent's questions from a list, in order: a text question takes the next answer as
/// it is; a pick takes the label the next answer names (in any letter case). A question with no
/// answer left, or a pick that names no label, is cancelled, so a caller learns what was asked
/// and can ask again with its answer.
class ScriptedIntentAsker : public IntentAsker {
public:
    explicit ScriptedIntentAsker(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    void askText(const std::string& dialog,
                 std::function<void(std::optional<std::string>)> answer) override;
    void pick(const std::string& dialog, const std::vector<std::string>& labels,
              std::function<void(std::optional<std::size_t>)> answer) override;

private:
    std::optional<std::string> next();
    std::vector<std::string> answers_;
    std::size_t used_ = 0;
};

/// How an acting intent ended: the sentence said to the user, or the question the user
/// cancelled (nothing was sent then).
struct IntentResult {
    std::string dialog;
    bool cancelled = false;
    /// The labels offered by a cancelled pick.
    std::vector<std::string> options;
    bool operator==(const IntentResult&) const = default;

    static IntentResult said(std::string dialog) { return {std::move(dialog), false, {}}; }
    static IntentResult cancelledAsking(std::string question,
                                        std::vector<std::string> options = {}) {
        return {std::move(question), true, std::move(options)};
    }
};

/// The snippet the fleet check shows: a headline and up to three waiting agents.
struct GlanceSnippet {
    struct Row {
        std::string agent;
        std::string kind;
        Date since;
        std::string text;
        bool operator==(const Row&) const = default;
    };
    std::string headline;
    std::vector<Row> rows;
    bool operator==(const GlanceSnippet&) const = default;

    static GlanceSnippet make(const std::optional<FleetGlance>& glance);
    /// Rows carry the waiting time in seconds at `now`.
    JSON encode(Date now) const;
};

/// One fixed phrase set: the intent it starts, its phrases with the app's name filled in ("{agent}"
/// stands where the spoken agent goes), its short title and its symbol.
struct AppShortcut {
    std::string intent;
    std::vector<std::string> phrases;
    std::string shortTitle;
    std::string symbol;
    bool operator==(const AppShortcut&) const = default;
};

class AgentIntents {
public:
    /// The fleet every intent reads; none until the app's launch sets it, and every list is
    /// empty until then.
    Fleet* fleet = nullptr;
    /// Where the agents are indexed; none: the refresh keeps its bookkeeping and indexes nothing.
    std::shared_ptr<AgentSearchIndex> searchIndex;
    /// Called when the phrases' agent parameter must be read again.
    std::function<void()> updateShortcutParameters;

    /// The fleet's agents in fleet order, then the glance's waiting panes the fleet no longer
    /// lists.
    std::vector<AgentEntity> allEntities() const;
    /// The entities whose identifier is given, in list order; unknown identifiers are dropped.
    std::vector<AgentEntity> entities(const std::vector<std::string>& ids) const;
    /// The entities whose title or space contains the text, without regard to case.
    std::vector<AgentEntity> entities(std::string_view matching) const;
    void reindexAll();
    void reindex(const std::vector<std::string>& ids);
    /// Re-indexes when the set of identifiers changed since the last refresh.
    void refreshIndex();
    /// The identifiers of the last refresh; nothing before the first.
    const std::optional<std::set<std::string>>& indexedIDs() const { return indexedIDs_; }

    /// Selects the entity's pane (nothing without a fleet).
    void openAgent(const AgentEntity& target);
    /// Answers the queue entry whose card is `card`; "not found" when none is.
    void answerCard(const std::string& card, const std::optional<std::string>& choice,
                    const std::optional<std::string>& text,
                    std::function<void(const AnswerOutcome&)> done);
    /// Tells the agent waiting next `message` (asked for when empty).
    void replyToAgent(const std::optional<std::string>& message, std::shared_ptr<IntentAsker> asker,
                      std::function<void(const IntentResult&)> done);
    /// Picks `choice` (or asks which) among the answers of the agent waiting next.
    void answerNextAgent(const std::optional<std::string>& choice,
                         std::shared_ptr<IntentAsker> asker,
                         std::function<void(const IntentResult&)> done);
    /// The glance the intents read now: none without a fleet.
    std::optional<FleetGlance> glance() const;
    /// What the fleet check says about a glance.
    static std::string spokenSummary(const std::optional<FleetGlance>& glance);

    /// The phrase sets, in order, for an app called `appName`.
    static std::vector<AppShortcut> appShortcuts(std::string_view appName);
    /// One turn of the phrase watch: when the agents' signatures changed, the phrases'
    /// parameters are updated and the index refreshed. True when they changed.
    bool watchTurn();
    /// Runs `watchTurn` now and, for as long as this object lives, again when the fleet's
    /// machines change, `turnPause` seconds after the last turn at the soonest.
    void startWatching(std::shared_ptr<MainQueue> main);
    double turnPause = 10;

private:
    std::optional<std::set<std::string>> indexedIDs_;
    std::vector<std::string> signatures_;
    /// Each machine's agents as the last turn read them, beside their signatures: a machine
    /// whose list shares every element it held, or whose changed elements keep their panes and
    /// titles (a status change), is not read again.
    struct Seen {
        SharedList<PanexAgent> agents;
        std::vector<std::string> signatures;
    };
    std::vector<std::pair<std::string, Seen>> seen_;
    bool turnPending_ = false;
    std::chrono::steady_clock::time_point lastTurn_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
