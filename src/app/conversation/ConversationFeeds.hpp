#pragma once
// Which panes' conversations the app wants, and keeping each wanted one current. Demand comes
// from the views' holders (visible or hidden) and from the fleet's pane index (synced, for every
// agent pane that is not a plain shell); a pane is fed while its combined demand, the largest of
// its holders', is synced or visible. The preferred road is a watch over the machine's link,
// carrying the generation and end of the log already held so the daemon can answer with a tail;
// when the link takes no conversation pushes, the watch cannot be sent or no push arrives within
// `firstPushTimeout`, the pane is loaded with the daemon method "conversation" and polled every
// 1, 3 or 10 seconds by activity and visibility. Every transcript goes through the pane's
// `ConversationPreparation`, which publishes into the pane's box of the fleet's cache. A lost
// link marks the machine's demanded conversations failed; a new link watches them again.
//
// Installed once in the fleet (`install`), which tells it of links, pushes and new pane lives.
// Work started for a pane is published only while the pane's read scope is unchanged.
//
// Threads: main thread only. Timers and loads are main-queue callbacks holding the feeds weakly
// and ended by forgetting their token; only a load's call and decoding run on a thread of their
// own.

#include "app/conversation/CodeHighlights.hpp"
#include "app/conversation/ConversationDemand.hpp"
#include "app/conversation/ConversationPreparation.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationFeedHooks.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class ConversationFeeds : public ConversationFeedHooks,
                          public std::enable_shared_from_this<ConversationFeeds> {
public:
    explicit ConversationFeeds(Fleet& fleet);
    /// Makes the feeds and installs them in the fleet; they live as long as the fleet.
    static std::shared_ptr<ConversationFeeds> install(Fleet& fleet);
    /// The feeds installed in the fleet; nothing before `install`.
    static std::shared_ptr<ConversationFeeds> of(const Fleet& fleet);

    // Demand.

    /// The pane's combined demand; nothing without a holder.
    std::optional<ConversationDemand> demand(const AgentRef& ref) const;
    /// Stores (or with nothing removes) one holder's demand; the combined demand before and
    /// after. Touches no feed.
    std::pair<std::optional<ConversationDemand>, std::optional<ConversationDemand>>
    setDemand(std::optional<ConversationDemand> demand, const AgentRef& ref,
              const std::string& holder);
    /// A holder's demand (visible demand also records when the pane was shown), and the feed's
    /// reaction to the change of the combined demand.
    void need(const AgentRef& ref, ConversationDemand demand, const std::string& holder);
    void release(const AgentRef& ref, const std::string& holder);
    /// The panes held synced in the background; a different set adds and removes demand.
    void setSyncedConversations(const std::set<AgentRef>& panes);
    /// The machine's panes whose combined demand is synced or visible.
    std::vector<AgentRef> demandedPanes(const std::string& machine) const;
    std::vector<AgentRef> visiblePanes() const override;

    // Feeding.

    /// Watches the pane over its machine's link, else loads and polls it; nothing for a machine
    /// restored from the archive until its link opens.
    void watchConversation(const AgentRef& ref);
    /// Stops every watch, timer, load and preparation of the pane; its log stays cached.
    void unwatchConversation(const AgentRef& ref);
    /// A new life of the pane: its cached log goes, and when demanded it is watched afresh.
    void restartConversation(const AgentRef& ref);
    void applyConversationPush(const ConversationPush& push, const std::string& machine);
    /// One load of the pane's conversation; `done` hears whether it was merged and published
    /// under the unchanged scope. Concurrent loads of a pane share one request.
    void fetchConversation(const AgentRef& ref, std::function<void(bool)> done = nullptr);
    /// The view's retry: clears the failure and loads once.
    void retryConversation(const AgentRef& ref);
    /// The pane's transcript once it is current: loaded first unless watched, then after the
    /// preparation has published what it holds.
    void freshConversation(const AgentRef& ref,
                           std::function<void(std::optional<Transcript>)> done);

    // The fleet's hooks.
    void linkOpened(const std::string& machine) override;
    void linkLost(const std::string& machine) override;
    void pushed(const ConversationPush& push, const std::string& machine) override {
        applyConversationPush(push, machine);
    }
    void paneRestarted(const AgentRef& ref) override { restartConversation(ref); }
    void agentPanes(const std::set<AgentRef>& panes) override { setSyncedConversations(panes); }
    /// A watched pane's daemon pushes the change itself; any other pane is loaded now rather
    /// than at its next poll. A watch sent past the feeds would be one they ignore.
    void catchUp(const AgentRef& ref) override;
    void machineRemoved(const std::string& machine, const std::vector<AgentRef>& dropped) override;

    // Settings, read afresh each time.

    /// max(400, 2 × "conversation.max_entries"), clamped.
    std::int64_t pushCapacity() const;
    ConversationLog::ToolMode toolMode() const;
    /// The seconds between polls of the pane.
    double pollInterval(const AgentRef& ref) const;

    /// The longest a watch waits for its first push before the pane is loaded and polled.
    double firstPushTimeout = 10;
    /// Prepares the code highlighting of messages; installed by the Markdown renderer.
    HighlightPreparer highlighter;
    /// One "conversation" call for the pane with the entry limit; `done` gets the decoded
    /// transcript or nothing, on the main queue. Runs the call on a thread of its own; tests
    /// replace it.
    using Load = std::function<void(const std::shared_ptr<const LineChannelOpener>& opener,
                                    const std::string& pane, std::int64_t limit,
                                    std::function<void(std::optional<Transcript>)> done)>;
    Load load;

    // What the feeds hold, for their tests and the state report.
    bool watching(const AgentRef& ref) const { return watching_.count(ref) > 0; }
    bool polling(const AgentRef& ref) const { return pollers_.count(ref) > 0; }
    bool awaitingFirstPush(const AgentRef& ref) const { return deadlines_.count(ref) > 0; }
    bool loading(const AgentRef& ref) const { return fetches_.count(ref) > 0; }
    std::shared_ptr<ConversationPreparation> preparationOf(const AgentRef& ref) const;
    const std::set<AgentRef>& synced() const { return synced_; }

private:
    struct Fetch {
        std::string ticket;
        bool cancelled = false;
        std::vector<std::function<void(bool)>> waiting;
    };

    void demandChanged(const AgentRef& ref, std::optional<ConversationDemand> from,
                       std::optional<ConversationDemand> to);
    void armFirstPushDeadline(const AgentRef& ref);
    void abandonWatch(const AgentRef& ref);
    void loadAndPoll(const AgentRef& ref);
    void startPoller(const AgentRef& ref);
    void schedulePoll(const AgentRef& ref, std::uint64_t token);
    /// Forgets the pane's deadline, preparation and load in flight.
    void dropWork(const AgentRef& ref);
    void cancelFetch(const AgentRef& ref);
    void finishFetch(const AgentRef& ref, const std::shared_ptr<Fetch>& fetch, bool result);
    std::shared_ptr<ConversationPreparation> preparation(const AgentRef& ref,
                                                         const PaneReadScope& scope);
    /// The machine's instance and the pane's lifetime, whether or not it shows an agent.
    std::optional<PaneReadScope> lifetime(const AgentRef& ref) const;
    /// Sends the unwatch when the machine has a link; a failed write is ignored.
    void sendUnwatch(const AgentRef& ref);
    /// Sends the watch; false when the link is gone or the write failed.
    bool sendWatch(const AgentRef& ref, bool withHave);

    Fleet& fleet_;
    std::map<AgentRef, std::map<std::string, ConversationDemand>> holders_;
    std::map<AgentRef, std::uint64_t> pollers_;
    /// When each watch's first push is due. One timer serves them all, due at the earliest:
    /// a timer per watch woke the app once for every pane some seconds after its pushes had
    /// come, 2,000 wakes for 2,000 panes watched at once.
    std::map<AgentRef, std::chrono::steady_clock::time_point> deadlines_;
    /// When the deadlines' timer is due; nothing while none runs.
    std::optional<std::chrono::steady_clock::time_point> deadlineSweep_;
    /// Ends the watches whose first push is overdue and sets the timer for the next.
    void sweepDeadlines();
    void scheduleDeadlineSweep();
    std::map<AgentRef, std::shared_ptr<Fetch>> fetches_;
    std::map<AgentRef, std::shared_ptr<ConversationPreparation>> preparations_;
    std::set<AgentRef> watching_;
    std::string background_;
    std::set<AgentRef> synced_;
    std::uint64_t nextToken_ = 0;
};

} // namespace tolvan
