#pragma once
// The search of a pane's recent output behind a live terminal: one fetch of the pane's last 1,000
// lines as plain text (a snapshot, it does not follow the pane while it prints), the lines and
// the occurrences of the query in it, the selected occurrence, and a one-line summary. The fetch
// happens when the find bar opens, on Refresh, and when the pane's machine changes its connection
// while the bar is open; a result that belongs to an older fetch, a closed bar or another
// connection is dropped.
//
// Threads: the main thread only. The fetch itself runs wherever the source puts it; its result
// comes back on the main thread.

#include "app/fleet/FleetTypes.hpp"
#include "core/terminal/TerminalRecentOutput.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

class Fleet;

/// The machine connection that a pane's results belong to.
struct TerminalFindContext {
    AgentRef ref;
    std::string instance;   // the machine state's identity; empty without a machine
    std::string connection; // the connection's generation; empty without a machine
    bool connected = false;
    bool hasMachine = false;
    bool operator==(const TerminalFindContext&) const = default;
};

/// A fetch's outcome: the snapshot, or the failure's text for the user.
using TerminalFindResult = std::variant<TerminalRecentOutputSnapshot, std::string>;

/// Where the store reads the pane's machine and fetches its output.
struct TerminalFindSource {
    /// The identity of the state the source reads (the fleet): binding again to the same one and
    /// the same pane keeps the results.
    const void* identity = nullptr;
    /// The pane's machine connection now; nothing when the state is gone.
    std::function<std::optional<TerminalFindContext>(const AgentRef&)> context;
    /// Starts a fetch of the pane's recent output; `done` must run on the main thread, once.
    std::function<void(const AgentRef&, std::function<void(TerminalFindResult)> done)> fetch;

    /// The fleet's machines, with the fetch on a thread of its own through a new daemon client
    /// (one daemon call, 20 s at most) and its result posted to the fleet's main queue.
    static TerminalFindSource of(Fleet& fleet);
};

class TerminalFindStore {
public:
    TerminalFindStore();
    TerminalFindStore(const TerminalFindStore&) = delete;
    TerminalFindStore& operator=(const TerminalFindStore&) = delete;

    /// Runs after any field took a new value (writing an equal value tells nobody).
    std::function<void()> onChange;

    bool isPresented() const { return isPresented_; }
    bool showsResults() const { return showsResults_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::string& query() const { return query_; }
    const std::optional<TerminalRecentOutputSnapshot>& snapshot() const { return snapshot_; }
    const std::vector<TerminalRecentOutputMatch>& matches() const { return matches_; }
    const std::vector<TerminalRecentOutputLine>& resultLines() const { return resultLines_; }
    std::optional<std::int64_t> selectedMatchID() const { return selectedMatchID_; }

    std::size_t matchCount() const { return matches_.size(); }
    const TerminalRecentOutputMatch* selectedMatch() const;
    /// The 1-based line of the selected match.
    std::optional<std::int64_t> selectedLine() const;
    std::string scopeText() const;
    std::string summaryText() const;

    /// Every assignment, also of the text already held, finds the matches again.
    void setQuery(const std::string& query);

    /// Ties the store to a pane; another pane or another source resets everything.
    void bind(TerminalFindSource source, const AgentRef& ref);
    /// Follows the bound pane's machine: call after any change of the source's machines. A
    /// changed connection clears the results and the query and, with the bar open, fetches again.
    void contextChanged();
    /// Opens the bar with the results and fetches.
    void present();
    void refresh();
    void update(const TerminalRecentOutputSnapshot& snapshot);
    void selectNext();
    void selectPrevious();
    /// Hides the bar; the results stay for the next opening.
    void close();
    /// Back to the live terminal: hides the bar and the results.
    void returnLive();
    /// Unbinds; the next bind resets everything.
    void stop();
    void resetForPane();

private:
    template <typename T> void set(T& field, T value);
    std::optional<TerminalFindContext> currentContext() const;
    void cancelRefresh();
    void clearResults();
    void updateMatches();
    void apply(const TerminalRecentOutputSnapshot& snapshot);

    bool isPresented_ = false;
    bool showsResults_ = false;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::string query_;
    std::optional<TerminalRecentOutputSnapshot> snapshot_;
    std::vector<TerminalRecentOutputMatch> matches_;
    std::vector<TerminalRecentOutputLine> resultLines_;
    std::optional<std::int64_t> selectedMatchID_;

    std::optional<TerminalFindSource> source_;
    std::optional<AgentRef> ref_;
    std::optional<TerminalFindContext> context_;
    std::uint64_t refreshToken_ = 0;
    // Fetch completions hold this weakly: a released store drops their results.
    std::shared_ptr<TerminalFindStore*> self_;
};

} // namespace tolvan

namespace tolvan {

/// A stretch of a result line to mark: characters `from` up to, not including, `to`.
struct TerminalFindHighlight {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool selected = false;
    bool operator==(const TerminalFindHighlight&) const = default;
};

/// The parts of the line that matches cover, in match order: a match over several lines marks
/// each of them from the line's start or the match's start to the match's end or the line's end.
std::vector<TerminalFindHighlight>
terminalFindHighlights(const TerminalRecentOutputLine& line,
                       const std::vector<TerminalRecentOutputMatch>& matches,
                       std::optional<std::int64_t> selectedMatchID);

} // namespace tolvan
