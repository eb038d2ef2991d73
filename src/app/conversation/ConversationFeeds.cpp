/*
 * Keeps the logs of demanded panes current, by the daemon's pushes where the link takes watches
 * and by timed loads elsewhere. Demand rising from none or hidden to synced or visible starts a
 * watch, or a load followed by polling; falling back ends it. Pushes and loads both pass through
 * the pane's ConversationPreparation, whose publish hook stores the log and marks it for the
 * pending messages. A watch without an accepted push by its deadline falls back to polling, and a
 * poll tick returns to watching when the link allows. Callbacks hold the feeds weakly and check
 * that their work still counts.
 */
#include "app/conversation/ConversationFeeds.hpp"

#include "agentkit/PerfCounters.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "core/daemon/ConversationWatches.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "platform/Random.hpp"
#include "platform/SerialQueue.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace tolvan {

namespace {

/// The loads of every pane, one after another on one worker, each machine's over one connection
/// kept open between them: a pane polled while its watch is silent costs a request, not a thread
/// and a connection (at a thousand agents those were dozens of each a second, on both sides).
class LoadWorker {
public:
    /// One "conversation" call on the worker; `done` runs there with the decoded transcript or
    /// nothing.
    void load(std::shared_ptr<const LineChannelOpener> opener, std::string pane, std::int64_t limit,
              std::function<void(std::optional<Transcript>)> done) {
        // The arguments are moved into the job because it outlives this call. `done` sits outside
        // the try, so it is reached after a failed load as well and the waiting side hears of it.
        queue_.async([this, opener = std::move(opener), pane = std::move(pane), limit,
                      done = std::move(done)] {
            std::optional<Transcript> transcript;
            try {
                JSON::Object params{{"pane", JSON(pane)},
                                    {"limit", JSON(static_cast<double>(limit))}};
                std::optional<JSON> result = call(opener, params);
                if (result)
                    transcript = Transcript::decode(*result);
            } catch (const std::exception&) {
                // A failed, timed-out or undecodable load yields nothing.
            }
            done(std::move(transcript));
        });
    }

private:
    /// The call's result; nothing for the daemon's error. A kept connection that fails (the
    /// daemon closed it while idle) is opened again once.
    std::optional<JSON> call(const std::shared_ptr<const LineChannelOpener>& opener,
                             const JSON::Object& params) {
        // At most two rounds. If a kept connection fails in the first, the handler resets it and
        // the second opens a fresh one; a failure on a connection just opened is thrown at once,
        // since opening another would be no different.
        for (int attempt = 0;; ++attempt) {
            Kept& kept = channels_[opener.get()];
            // The map is keyed by address, and a new opener may be given the address of one that
            // is gone. Comparing the locked weak pointer tells them apart, so a channel is not
            // reused for another opener.
            const bool reused = kept.channel && kept.opener.lock() == opener;
            if (!reused) {
                if (kept.channel)
                    kept.channel->close();
                kept = {opener, opener->open(15)};
            }
            const std::int64_t id = ++counter_;
            try {
                kept.channel->writeJSON(
                    JSON::Object{{"id", id}, {"method", "conversation"}, {"params", params}});
                for (;;) {
                    std::optional<JSON> line = kept.channel->readJSON();
                    if (!line)
                        throw SocketError::closed();
                    std::optional<std::int64_t> replyID = line->intMember("id");
                    // Lines without an id or with another one are passed over: while waiting for
                    // 8, a line for 7 is read and dropped.
                    if (!replyID || *replyID != id)
                        continue;
                    // An error reply is a complete answer, so the connection stays open for the
                    // next call, unlike after the exceptions below.
                    if (line->member("error"))
                        return std::nullopt;
                    const JSON* result = line->member("result");
                    return result ? *result : JSON();
                }
            } catch (const std::exception&) {
                // The connection is given up after any failure, because it may still hold part of
                // a reply that the next request would run into.
                kept.channel->close();
                kept.channel.reset();
                if (!reused || attempt > 0)
                    throw;
            }
        }
    }

    struct Kept {
        std::weak_ptr<const LineChannelOpener> opener;
        std::shared_ptr<LineChannel> channel;
    };
    std::map<const LineChannelOpener*, Kept> channels_; // on queue_ only
    std::int64_t counter_ = 0;                          // on queue_ only
    // Last, so that it stops before the connections it uses go.
    SerialQueue queue_{"tolvan.conversation-loads"};
};

/// The call and its decoding, off the main thread on the feeds' one worker; the result comes
/// back on the main queue.
ConversationFeeds::Load workerLoad(std::weak_ptr<MainQueue> main) {
    auto worker = std::make_shared<LoadWorker>();
    return [main, worker](const std::shared_ptr<const LineChannelOpener>& opener,
                          const std::string& pane, std::int64_t limit,
                          std::function<void(std::optional<Transcript>)> done) {
        worker->load(opener, pane, limit,
                     [main, done = std::move(done)](std::optional<Transcript> transcript) {
                         // The main queue is held weakly and locked only to post, so a load that
                         // ends after the queue is gone drops its result.
                         if (auto queue = main.lock())
                             queue->post(
                                 [done, transcript = std::move(transcript)] { done(transcript); });
                     });
    };
}

/// The timer of that token is still the pane's own (not ended, not replaced).
bool current(const std::map<AgentRef, std::uint64_t>& timers, const AgentRef& ref,
             std::uint64_t token) {
    // Timers are not taken back from the queue; they find out here that they are stale. If token 4
    // was erased and the pane polls again under 5, the timer of 4 sees 5 and stops.
    auto found = timers.find(ref);
    return found != timers.end() && found->second == token;
}

/// What the fleet reads of a published log to settle the pane's pending messages.
ConversationMark markOf(const ConversationLog& log) {
    ConversationMark mark{static_cast<long>(log.epoch), static_cast<long>(log.userCount()), {}};
    for (const TranscriptEntry& entry : log.entries)
        if (entry.role == EntryRole::user)
            mark.userTexts.push_back(entry.text);
    return mark;
}

} // namespace

ConversationFeeds::ConversationFeeds(Fleet& fleet)
    : load(workerLoad(fleet.mainQueue())), fleet_(fleet), background_(randomUUID()) {}

// The feeds must be owned by a shared_ptr from the start, since timers and callbacks take
// weak_from_this.
std::shared_ptr<ConversationFeeds> ConversationFeeds::install(Fleet& fleet) {
    auto feeds = std::make_shared<ConversationFeeds>(fleet);
    fleet.pushes.installConversationFeeds(feeds);
    return feeds;
}

std::shared_ptr<ConversationFeeds> ConversationFeeds::of(const Fleet& fleet) {
    return std::dynamic_pointer_cast<ConversationFeeds>(fleet.pushes.conversationFeeds());
}

// Demand ----------------------------------------------------------------------------------------

std::optional<ConversationDemand> ConversationFeeds::demand(const AgentRef& ref) const {
    auto found = holders_.find(ref);
    if (found == holders_.end())
        return std::nullopt;
    // The strongest holder wins: one view off screen (hidden) and one on screen (visible) make the
    // pane visible. No holder at all is nothing, which is distinct from hidden.
    std::optional<ConversationDemand> most;
    for (const auto& [holder, demand] : found->second)
        if (!most || demand > *most)
            most = demand;
    return most;
}

std::pair<std::optional<ConversationDemand>, std::optional<ConversationDemand>>
ConversationFeeds::setDemand(std::optional<ConversationDemand> demand, const AgentRef& ref,
                             const std::string& holder) {
    // The demand before is read ahead of the change, so that callers get both sides and can tell
    // whether a threshold was crossed. The subscript may create an empty entry, for instance when
    // an unknown holder releases; it is erased again below, and `held` must not be used after
    // that.
    std::optional<ConversationDemand> old = this->demand(ref);
    std::map<std::string, ConversationDemand>& held = holders_[ref];
    if (demand)
        held[holder] = *demand;
    else
        held.erase(holder);
    if (held.empty())
        holders_.erase(ref);
    return {old, this->demand(ref)};
}

void ConversationFeeds::need(const AgentRef& ref, ConversationDemand demand,
                             const std::string& holder) {
    // This time decides which panes the archive keeps, as saveConversations takes the most
    // recently shown. Hidden and synced demand leave it alone.
    if (demand == ConversationDemand::visible)
        fleet_.keptConversations.shownAt[ref] = fleet_.clock();
    auto [from, to] = setDemand(demand, ref, holder);
    demandChanged(ref, from, to);
}

void ConversationFeeds::release(const AgentRef& ref, const std::string& holder) {
    auto [from, to] = setDemand(std::nullopt, ref, holder);
    demandChanged(ref, from, to);
}

void ConversationFeeds::setSyncedConversations(const std::set<AgentRef>& panes) {
    if (panes == synced_)
        return;
    std::vector<AgentRef> removed, added;
    // Both sets are sorted, as set_difference requires. Going from {a, b} to {b, c} removes a and
    // adds c, while b is not touched and its watch or poller runs on.
    std::set_difference(synced_.begin(), synced_.end(), panes.begin(), panes.end(),
                        std::back_inserter(removed));
    std::set_difference(panes.begin(), panes.end(), synced_.begin(), synced_.end(),
                        std::back_inserter(added));
    synced_ = panes;
    for (const AgentRef& ref : removed) {
        // Only the background holder's demand goes. A pane that a view still shows stays visible,
        // so demandChanged sees no crossing and its feed continues.
        auto [from, to] = setDemand(std::nullopt, ref, background_);
        demandChanged(ref, from, to);
    }
    for (const AgentRef& ref : added) {
        auto [from, to] = setDemand(ConversationDemand::synced, ref, background_);
        demandChanged(ref, from, to);
    }
}

std::vector<AgentRef> ConversationFeeds::demandedPanes(const std::string& machine) const {
    std::vector<AgentRef> panes;
    for (const auto& [ref, held] : holders_)
        if (ref.machine == machine && feeds(demand(ref)))
            panes.push_back(ref);
    return panes;
}

std::vector<AgentRef> ConversationFeeds::visiblePanes() const {
    std::vector<AgentRef> panes;
    for (const auto& [ref, held] : holders_)
        if (demand(ref) == ConversationDemand::visible)
            panes.push_back(ref);
    return panes;
}

void ConversationFeeds::demandChanged(const AgentRef& ref, std::optional<ConversationDemand> from,
                                      std::optional<ConversationDemand> to) {
    // Only crossings of the line between hidden and synced start or stop work. None to hidden does
    // nothing, hidden to visible starts, and visible to synced keeps the feed, with a poller
    // slowing down once its next wait is set.
    if (feeds(from) && !feeds(to)) {
        unwatchConversation(ref);
    } else if (!feeds(from) && feeds(to)) {
        watchConversation(ref);
    } else if (from == ConversationDemand::synced && to == ConversationDemand::visible &&
               !watching(ref)) {
        // A polled pane that comes on screen is loaded now, not at its next slow poll.
        fetchConversation(ref);
    }
}

// Settings ---------------------------------------------------------------------------------------

std::int64_t ConversationFeeds::pushCapacity() const {
    return ConversationLog::capacityFor(fleet_.pushes.conversationMaxEntries());
}

ConversationLog::ToolMode ConversationFeeds::toolMode() const {
    return ConversationLog::toolModeSetting(fleet_.config()["conversation.tool_calls"]);
}

// In seconds: 1 or 3 for a visible pane and 3 or 10 for the others, the shorter while the agent
// works or a live reply is in the log. It is asked anew for each wait, so a change takes effect
// from the following one.
double ConversationFeeds::pollInterval(const AgentRef& ref) const {
    const PaneState& state = fleet_.paneState(ref);
    const std::optional<ConversationLog>& log = fleet_.conversations.box(ref).log;
    bool active =
        (state.agent() && state.agent()->status.kind == panex::AgentStatus::Case::working) ||
        (log && log->summary.liveReply);
    bool visible = demand(ref) == ConversationDemand::visible;
    if (visible)
        return active ? 1 : 3;
    return active ? 3 : 10;
}

// Watching ---------------------------------------------------------------------------------------

bool ConversationFeeds::sendWatch(const AgentRef& ref, bool withHave) {
    MachineState* state = fleet_.machine(ref.machine);
    if (state == nullptr || !state->link)
        return false;
    std::optional<ConversationHave> have;
    const std::optional<ConversationLog>& log = fleet_.conversations.box(ref).log;
    // Tells the daemon where the held log ends, so that it need not start over: base 100 with 40
    // entries gives 140. A log without a generation cannot be referred to, and the request goes
    // out without a position.
    if (withHave && log && log->generation)
        have = ConversationHave{*log->generation,
                                log->base + static_cast<std::int64_t>(log->entries.size())};
    try {
        state->link->watchConversation(ref.pane, have, fleet_.pushes.conversationMaxEntries());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void ConversationFeeds::sendUnwatch(const AgentRef& ref) {
    if (MachineState* state = fleet_.machine(ref.machine); state != nullptr && state->link)
        try {
            state->link->unwatchConversation(ref.pane);
        } catch (const std::exception&) {
            // A link that cannot be written is closing; it forgets its watches.
        }
}

void ConversationFeeds::watchConversation(const AgentRef& ref) {
    MachineState* state = fleet_.machine(ref.machine);
    // A machine shown from the archive is watched when its link opens.
    if (state != nullptr && state->restoredSnapshot)
        return;
    if (state != nullptr && state->link && state->link->takesConversations()) {
        // The poller goes before the test for an existing watch, so a pane is not polled beside
        // its pushes. This also ends the poller whose own tick led here.
        pollers_.erase(ref);
        // A pane already watched sends no second request. Whoever needs a new one on a new link
        // has to erase the pane from `watching_` first, as linkOpened does.
        if (!watching_.insert(ref).second)
            return;
        if (sendWatch(ref, true))
            armFirstPushDeadline(ref);
        else
            abandonWatch(ref);
        return;
    }
    loadAndPoll(ref);
}

void ConversationFeeds::armFirstPushDeadline(const AgentRef& ref) {
    // A deadline already running is not moved. Asking again after a refused push therefore cannot
    // put off the fallback to polling.
    if (deadlines_.count(ref) > 0)
        return;
    deadlines_[ref] = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(firstPushTimeout));
    scheduleDeadlineSweep();
}

void ConversationFeeds::scheduleDeadlineSweep() {
    if (deadlines_.empty())
        return;
    auto earliest =
        std::min_element(deadlines_.begin(), deadlines_.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->second;
    // A timer already due by then serves this deadline too; it sets the next when it ends.
    if (deadlineSweep_ && *deadlineSweep_ <= earliest)
        return;
    // One timer serves all the deadlines. With a sweep set for 10 and a new deadline at 8, a
    // second timer is posted for 8; the sweep at 8 sets the next for 10. Should two timers then
    // match 10, the first clears `deadlineSweep_` and the second does nothing.
    deadlineSweep_ = earliest;
    const double wait =
        std::chrono::duration<double>(earliest - std::chrono::steady_clock::now()).count();
    // A deadline that has passed gives a negative wait, which is raised to 0.
    fleet_.mainQueue()->postAfter(std::max(0.0, wait), [weak = weak_from_this(), earliest] {
        auto self = weak.lock();
        // A sweep set for an earlier deadline since runs in its place.
        if (!self || self->deadlineSweep_ != earliest)
            return;
        self->deadlineSweep_.reset();
        self->sweepDeadlines();
    });
}

void ConversationFeeds::sweepDeadlines() {
    const auto now = std::chrono::steady_clock::now();
    // Copied out first, because abandonWatch changes `deadlines_` and would invalidate the
    // iteration.
    std::vector<AgentRef> overdue;
    for (const auto& [ref, due] : deadlines_)
        if (due <= now)
            overdue.push_back(ref);
    for (const AgentRef& ref : overdue) {
        // Abandoning one watch may end or arm others: each is read again.
        auto found = deadlines_.find(ref);
        if (found == deadlines_.end() || found->second > now)
            continue;
        deadlines_.erase(found);
        abandonWatch(ref);
    }
    scheduleDeadlineSweep();
}

void ConversationFeeds::abandonWatch(const AgentRef& ref) {
    // The pane leaves `watching_` before the load starts: loadAndPoll starts a poller only for a
    // pane that is not watched. Calling this for an unwatched pane does nothing.
    if (watching_.erase(ref) == 0)
        return;
    deadlines_.erase(ref);
    sendUnwatch(ref);
    loadAndPoll(ref);
}

void ConversationFeeds::loadAndPoll(const AgentRef& ref) {
    // The load's result is ignored, so a failed load is followed by polling too, which is how it
    // gets tried again. The callback can run before fetchConversation returns, when there is
    // nothing to load from.
    fetchConversation(ref, [weak = weak_from_this(), ref](bool) {
        auto self = weak.lock();
        // Demand that fell, or a watch that started, while the load ran wants no poller.
        if (self && feeds(self->demand(ref)) && !self->watching(ref))
            self->startPoller(ref);
    });
}

void ConversationFeeds::startPoller(const AgentRef& ref) {
    if (pollers_.count(ref) > 0)
        return;
    // The token is never given out twice, so a timer left from an earlier poller of the pane
    // cannot take the new one for its own.
    std::uint64_t token = ++nextToken_;
    pollers_[ref] = token;
    schedulePoll(ref, token);
}

void ConversationFeeds::schedulePoll(const AgentRef& ref, std::uint64_t token) {
    fleet_.mainQueue()->postAfter(pollInterval(ref), [weak = weak_from_this(), ref, token] {
        auto self = weak.lock();
        if (!self || !current(self->pollers_, ref, token))
            return;
        // A link that takes watches is asked again rather than polled: a watch whose first
        // push came late (a daemon busy with many panes) goes back to costing nothing at rest.
        // Should the push stay away again, the deadline loads once and polling resumes.
        MachineState* state = self->fleet_.machine(ref.machine);
        if (state != nullptr && state->link && state->link->takesConversations()) {
            self->watchConversation(ref);
            return;
        }
        // The next tick is set without waiting for the load. If that load is still running by
        // then, fetchConversation joins it instead of starting another.
        self->fetchConversation(ref);
        self->schedulePoll(ref, token);
    });
}

void ConversationFeeds::cancelFetch(const AgentRef& ref) {
    auto found = fetches_.find(ref);
    if (found == fetches_.end())
        return;
    std::shared_ptr<Fetch> fetch = found->second;
    // Taken out of the map and flagged before the callbacks run, since one of them may fetch the
    // pane again. The flag makes the late result of the load return without calling anyone a
    // second time.
    fetches_.erase(found);
    fetch->cancelled = true;
    finishFetch(ref, fetch, false);
}

void ConversationFeeds::dropWork(const AgentRef& ref) {
    deadlines_.erase(ref);
    if (auto found = preparations_.find(ref); found != preparations_.end()) {
        std::shared_ptr<ConversationPreparation> preparation = found->second;
        // Erased before it is cancelled, so that the map no longer offers a preparation that is
        // ending; the local pointer keeps it alive through the call.
        preparations_.erase(found);
        preparation->cancel();
    }
    cancelFetch(ref);
}

void ConversationFeeds::unwatchConversation(const AgentRef& ref) {
    // Dropping the work comes first. It ends a running load, whose callback may start a poller
    // while demand still stands, as in restartConversation; the erase after it removes that poller
    // as well.
    dropWork(ref);
    pollers_.erase(ref);
    if (watching_.erase(ref) > 0)
        sendUnwatch(ref);
}

void ConversationFeeds::restartConversation(const AgentRef& ref) {
    unwatchConversation(ref);
    // Cleared before watching again, because the new watch takes its position from the log stored
    // at that moment.
    fleet_.conversations.setTranscript(std::nullopt, ref);
    const std::optional<PanexAgent>& agent = fleet_.paneState(ref).agent();
    if (agent && agent->isAgent() && feeds(demand(ref)))
        watchConversation(ref);
}

void ConversationFeeds::catchUp(const AgentRef& ref) {
    if (!watching(ref))
        fetchConversation(ref);
}

void ConversationFeeds::linkOpened(const std::string& machine) {
    for (const AgentRef& ref : demandedPanes(machine)) {
        dropWork(ref);
        // The new link knows nothing of the watches of the old one. Left in the set, the pane
        // would count as watched and no request would be sent.
        watching_.erase(ref);
        watchConversation(ref);
    }
}

void ConversationFeeds::linkLost(const std::string& machine) {
    for (const AgentRef& ref : demandedPanes(machine))
        fleet_.conversations.setLoadFailed(ref, true);
    // The panes are collected from the three maps before any work is dropped, because dropWork
    // erases from those same maps. Pollers are left running here; their ticks return to watching
    // once a link takes it.
    std::set<AgentRef> panes;
    for (const auto& [ref, due] : deadlines_)
        panes.insert(ref);
    for (const auto& [ref, preparation] : preparations_)
        panes.insert(ref);
    for (const auto& [ref, fetch] : fetches_)
        panes.insert(ref);
    for (const AgentRef& ref : panes)
        if (ref.machine == machine)
            dropWork(ref);
    // Emptied last, so that the callback of a load cancelled above still finds its pane watched
    // and starts no poller.
    std::erase_if(watching_, [&](const AgentRef& ref) { return ref.machine == machine; });
}

void ConversationFeeds::machineRemoved(const std::string& machine,
                                       const std::vector<AgentRef>& dropped) {
    // Runs first and empties the machine's watches, so the unwatching below sends nothing for its
    // panes and only ends their remaining work, pollers included.
    linkLost(machine);
    for (const AgentRef& ref : dropped) {
        unwatchConversation(ref);
        fleet_.conversations.setTranscript(std::nullopt, ref);
    }
}

// Transcripts ------------------------------------------------------------------------------------

std::optional<PaneReadScope> ConversationFeeds::lifetime(const AgentRef& ref) const {
    MachineState* state = fleet_.machine(ref.machine);
    if (state == nullptr)
        return std::nullopt;
    return state->paneLifetime(ref.pane);
}

std::shared_ptr<ConversationPreparation>
ConversationFeeds::preparationOf(const AgentRef& ref) const {
    auto found = preparations_.find(ref);
    return found != preparations_.end() ? found->second : nullptr;
}

std::shared_ptr<ConversationPreparation>
ConversationFeeds::preparation(const AgentRef& ref, const PaneReadScope& scope) {
    // One preparation serves a pane until dropWork ends it, so pushes and loads go through the
    // same one in turn. The one found keeps the scope it was made with, whatever scope is passed
    // now.
    if (auto found = preparations_.find(ref); found != preparations_.end())
        return found->second;
    std::weak_ptr<ConversationFeeds> weak = weak_from_this();
    ConversationPreparation::Hooks hooks;
    // The hooks hold the feeds weakly, as the feeds own the preparation and a strong pointer would
    // keep both alive. With the feeds gone the job is handed straight back, so `done` is still
    // called.
    hooks.prepare = [weak](ConversationLog job, const std::optional<ConversationLog>& previous,
                           std::function<bool()> cancelled, ConversationPreparation::Done done) {
        auto self = weak.lock();
        if (!self) {
            done(std::move(job));
            return;
        }
        if (previous)
            job.carryHighlights(*previous);
        prepareCodeHighlights(self->fleet_.mainQueue(), std::move(job), self->highlighter,
                              std::move(cancelled), std::move(done));
    };
    hooks.publish = [weak, ref, scope](const ConversationLog& log) {
        auto self = weak.lock();
        // The pane may have ended and its id been taken up again while the log was prepared. A log
        // of the earlier lifetime is then dropped and not shown under the new one.
        if (!self || self->lifetime(ref) != scope)
            return;
        self->fleet_.conversations.setLog(log, ref);
        self->fleet_.pending.setMark(ref, markOf(log));
    };
    hooks.isCurrent = [weak, ref, scope] {
        auto self = weak.lock();
        return self && self->lifetime(ref) == scope;
    };
    auto made = ConversationPreparation::make(fleet_.mainQueue(), fleet_.conversations.box(ref).log,
                                              std::move(hooks));
    preparations_[ref] = made;
    return made;
}

void ConversationFeeds::applyConversationPush(const ConversationPush& push,
                                              const std::string& machine) {
    AgentRef ref{machine, push.pane};
    // A push may still arrive after the pane was unwatched and is ignored.
    if (!watching(ref))
        return;
    // The push replaces the load under way, whose waiting callbacks are told false.
    cancelFetch(ref);
    PerfCounters::shared().add("conv.push", 1);
    std::optional<PaneReadScope> scope = lifetime(ref);
    if (!scope)
        return;
    bool taken = preparation(ref, *scope)
                     ->receive(push.transcript, push.kind == ConversationPush::Kind::append,
                               toolMode(), pushCapacity());
    if (taken) {
        fleet_.conversations.setLoadFailed(ref, false);
        // Only a push that was taken ends the deadline; one that was refused leaves it running.
        deadlines_.erase(ref);
        return;
    }
    // A tail of something the app does not hold: ask for the whole conversation.
    if (!sendWatch(ref, false)) {
        abandonWatch(ref);
        return;
    }
    armFirstPushDeadline(ref);
}

void ConversationFeeds::finishFetch(const AgentRef& ref, const std::shared_ptr<Fetch>& fetch,
                                    bool result) {
    // Compared by identity, since the map may already hold a newer fetch of the same pane, which
    // must stay.
    if (auto found = fetches_.find(ref); found != fetches_.end() && found->second == fetch)
        fetches_.erase(found);
    // Moved out before calling, because a callback may start or join a fetch and change the list
    // while it is walked.
    std::vector<std::function<void(bool)>> waiting = std::move(fetch->waiting);
    fetch->waiting.clear();
    for (const auto& done : waiting)
        if (done)
            done(result);
}

void ConversationFeeds::fetchConversation(const AgentRef& ref, std::function<void(bool)> done) {
    MachineState* state = fleet_.machine(ref.machine);
    auto fail = [&](bool mark) {
        if (mark)
            fleet_.conversations.setLoadFailed(ref, true);
        if (done)
            done(false);
    };
    // A pane shown from a restored snapshot fails quietly: the caller hears false, but no failed
    // load is marked.
    if (state != nullptr && state->restoredSnapshot)
        return fail(false);
    if (auto found = fetches_.find(ref); found != fetches_.end()) {
        // There is one load at a time for a pane. Later callers wait on it and get the same
        // result; an empty callback may join too, and finishFetch skips it.
        found->second->waiting.push_back(std::move(done));
        return;
    }
    const std::optional<PanexAgent>& agent = fleet_.paneState(ref).agent();
    std::optional<PaneReadScope> scope = fleet_.paneReadScope(ref);
    if (state == nullptr || !agent || !agent->isAgent() || !scope)
        return fail(true);
    PerfCounters::shared().add("conv.load", 1);
    std::int64_t limit = fleet_.pushes.conversationMaxEntries();
    auto fetch = std::make_shared<Fetch>();
    fetch->ticket = randomUUID();
    fetch->waiting.push_back(std::move(done));
    // Registered before the load is started, so that the result finds its fetch and a second
    // caller joins it.
    fetches_[ref] = fetch;
    std::int64_t capacity = pushCapacity();
    load(state->opener(), ref.pane, limit,
         [weak = weak_from_this(), ref, scope = *scope, fetch,
          capacity](std::optional<Transcript> transcript) {
             auto self = weak.lock();
             // A cancelled fetch has already answered its callbacks, so there is nothing left to
             // finish.
             if (!self || fetch->cancelled)
                 return;
             // The scope was taken when the load began. If the pane has changed since, the
             // transcript belongs to something else: it is dropped, and the present pane is not
             // marked as failed.
             if (self->fleet_.paneReadScope(ref) != scope)
                 return self->finishFetch(ref, fetch, false);
             if (!transcript) {
                 self->fleet_.conversations.setLoadFailed(ref, true);
                 return self->finishFetch(ref, fetch, false);
             }
             self->fleet_.conversations.setLoadFailed(ref, false);
             MainThreadMeter::note("conversation.load");
             std::shared_ptr<ConversationPreparation> preparation = self->preparation(ref, scope);
             bool accepted = preparation->receive(*transcript, false, self->toolMode(), capacity);
             // The callers are answered only when the preparation has settled, not when the
             // transcript arrives. The scope is compared once more, as the pane can change in
             // between; true needs acceptance, settling and the same scope together.
             preparation->whenSettled([weak, ref, scope, fetch, accepted](bool settled) {
                 auto self = weak.lock();
                 if (!self || fetch->cancelled)
                     return;
                 bool same = self->fleet_.paneReadScope(ref) == scope;
                 self->finishFetch(ref, fetch, accepted && settled && same);
             });
         });
}

void ConversationFeeds::retryConversation(const AgentRef& ref) {
    // Cleared before the fetch, which can fail at once and mark the pane again; the other order
    // would wipe that mark.
    fleet_.conversations.setLoadFailed(ref, false);
    fetchConversation(ref);
}

void ConversationFeeds::freshConversation(const AgentRef& ref,
                                          std::function<void(std::optional<Transcript>)> done) {
    // The flag is ignored: after a failed load the caller gets whatever transcript the fleet
    // holds, and nothing if the feeds are gone. A watched pane needs no load, only the end of a
    // preparation still in progress, so that the latest push is included.
    auto settle = [weak = weak_from_this(), ref, done](bool) {
        auto self = weak.lock();
        if (!self)
            return done(std::nullopt);
        auto transcript = [weak, ref, done](bool) {
            auto self = weak.lock();
            done(self ? self->fleet_.conversations.transcript(ref) : std::nullopt);
        };
        if (std::shared_ptr<ConversationPreparation> preparation = self->preparationOf(ref))
            preparation->whenSettled(transcript);
        else
            transcript(true);
    };
    if (watching(ref))
        settle(true);
    else
        fetchConversation(ref, settle);
}

} // namespace tolvan
