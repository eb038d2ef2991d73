// The daemon's refresh: snapshots pulled from the engine, published to subscribers when their
// content changes, and the record watches of the panes clients follow armed again as they do.

#include "core/daemon/TolvanDaemon.hpp"

#include "agentkit/PerfCounters.hpp"
#include "core/daemon/TolvanDaemonParts.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tolvan {

using TolvanDaemonParts::Clock;

void TolvanDaemon::scheduleRefresh(double delay) {
    {
        std::lock_guard guard(lock_);
        if (refreshScheduled_)
            return;
        refreshScheduled_ = true;
    }
    onRefreshQueue(delay, [](TolvanDaemon& self) {
        {
            std::lock_guard guard(self.lock_);
            self.refreshScheduled_ = false;
        }
        self.refresh();
    });
}

void TolvanDaemon::schedulePaneRefresh(const std::string& pane, double delay) {
    {
        std::lock_guard guard(lock_);
        namedPanes_.insert(pane);
        if (paneRefreshScheduled_)
            return;
        paneRefreshScheduled_ = true;
    }
    onRefreshQueue(delay, [](TolvanDaemon& self) { self.refreshNamedPanes(); });
}

void TolvanDaemon::onRefreshQueue(double delay, std::function<void(TolvanDaemon&)> work) {
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(0.0, delay)));
    refreshQueue_->asyncAt(when, [weak, work = std::move(work)] {
        auto self = weak.lock();
        if (!self)
            return;
        work(*self);
        // The last reference must not be released on the refresh queue's own thread.
        SerialQueue::shared().async([keep = std::move(self)] {});
    });
}

void TolvanDaemon::refreshNamedPanes() {
    std::optional<MachineSnapshot> snapshot;
    {
        std::lock_guard refreshing(refreshLock_);
        std::set<std::string> panes;
        bool down = false;
        {
            std::lock_guard guard(lock_);
            paneRefreshScheduled_ = false;
            panes.swap(namedPanes_);
            down = !current_ || current_->panexDownSince;
        }
        if (panes.empty())
            return; // a full refresh took them
        if (!down)
            snapshot = engine_->refreshPanes(panes);
        if (snapshot) {
            PerfCounters::shared().add("snapshot.panes", 1);
            publish(*snapshot, &panes);
            followDrawnWaits();
            return;
        }
    }
    refresh();
}

void TolvanDaemon::followDrawnWaits() {
    for (std::string& pane : engine_->panesDrawingTheirWait()) {
        {
            std::lock_guard guard(lock_);
            if (!drawnWaitLooks_.insert(pane).second)
                continue;
        }
        onRefreshQueue(drawnWaitLook, [pane = std::move(pane)](TolvanDaemon& self) {
            {
                std::lock_guard guard(self.lock_);
                self.drawnWaitLooks_.erase(pane);
            }
            self.schedulePaneRefresh(pane, 0);
        });
    }
}

std::optional<MachineSnapshot> TolvanDaemon::refresh() {
    std::lock_guard refreshing(refreshLock_);
    {
        // What the panes named so far wait for, this refresh reads.
        std::lock_guard guard(lock_);
        namedPanes_.clear();
    }
    MachineSnapshot snapshot;
    const auto began = PaneReadMemo::Clock::now();
    try {
        snapshot = engine_->snapshot();
    } catch (const std::exception&) {
        polledReads_.clear();
        return panexUnreachable();
    }
    PerfCounters::shared().add("snapshot.pull", 1);
    // Every row of a full look is read afresh: it confirms or drops what was read before it.
    polledReads_.look(began, snapshot.agents);
    publish(snapshot);
    followDrawnWaits();
    return snapshot;
}

CommandExecutor::StatusOf TolvanDaemon::statusesOf(SharedList<PanexAgent> agents) {
    // Held commands are the exception: the panes are indexed only when one is asked for.
    auto index = std::make_shared<std::unordered_map<std::string_view, std::size_t>>();
    return [agents = std::move(agents), index](const std::string& pane) {
        const SharedList<PanexAgent>& rows = agents;
        if (index->empty())
            for (std::size_t i = 0; i < rows.size(); ++i)
                index->emplace(rows[i].paneID, i); // the first agent of a pane counts
        auto found = index->find(pane);
        return found == index->end()
                   ? std::nullopt
                   : std::optional<panex::AgentStatus>(rows[found->second].status);
    };
}

void TolvanDaemon::publish(MachineSnapshot snapshot, const std::set<std::string>* lookedAt) {
    // The waiting counts the mirror is to write into the spaces go out with the change that
    // moved them: sent as the multiplexer shows them now, the refresh that the mirror's write
    // brings would send the same snapshot again, counts and all, a moment later.
    if (mirror_->options.spaceTokens && !snapshot.panexDownSince)
        PanexMirror::foretell(snapshot);
    // Whether the agent rows are the current ones' panes, in their places and agents or shells
    // as they were: then neither the pane index nor the multiplexer subscription needs making
    // again.
    bool samePanes = false;
    {
        // A status event patches the current rows at once and names its pane for a later look.
        // A row this look did not read afresh, or one whose pane was named while it ran, is no
        // newer than the current one: keep the current one rather than step back in time.
        std::lock_guard guard(lock_);
        if (current_ && !current_->panexDownSince) {
            const SharedList<PanexAgent>& rows = std::as_const(current_->agents);
            const SharedList<PanexAgent>& fresh = std::as_const(snapshot).agents;
            auto stale = [&](const PanexAgent& agent) {
                return (lookedAt && !lookedAt->contains(agent.paneID)) ||
                       namedPanes_.contains(agent.paneID);
            };
            auto keep = [&](std::size_t i, std::size_t at) {
                const PanexAgent& agent = fresh[i];
                const PanexAgent& row = rows[at];
                // Events bring a status, never a place: where the pane lies is this look's, as
                // its layouts show. A row that is the current one already stays shared.
                if (row.workspaceID == agent.workspaceID && row.tabID == agent.tabID) {
                    if (!(row == agent))
                        snapshot.agents.set(i, rows.shared(at));
                    return;
                }
                PanexAgent kept = row;
                kept.workspaceID = agent.workspaceID;
                kept.tabID = agent.tabID;
                snapshot.agents.set(i, std::move(kept));
            };
            // A look at named panes leaves every row where it was and shares the rest with the
            // look before it, as does a full look at a machine whose panes stayed (at rest, all
            // of them): only the rows that are not the current ones are looked at.
            if (fresh.size() == rows.size()) {
                std::vector<std::size_t> differing;
                samePanes =
                    SharedList<PanexAgent>::forEachUnshared(fresh, rows, [&](std::size_t i) {
                        if (fresh[i].paneID != rows[i].paneID ||
                            (fresh[i].shell == true) != (rows[i].shell == true))
                            return false;
                        differing.push_back(i);
                        return true;
                    });
                // A full look makes every row afresh from what it read: one equal to the
                // current row is that row, shared, so that what follows (the line's encoding,
                // the record watches' arming) passes it over as unchanged.
                if (samePanes)
                    for (std::size_t i : differing) {
                        if (stale(fresh[i]))
                            keep(i, i);
                        else if (fresh[i] == rows[i])
                            snapshot.agents.set(i, rows.shared(i));
                    }
            }
            if (!samePanes && (lookedAt || !namedPanes_.empty())) {
                std::unordered_map<std::string_view, std::size_t> places;
                for (std::size_t at = 0; at < rows.size(); ++at)
                    places.emplace(rows[at].paneID, at);
                // Read before any row is set: the kept rows' pane names stay valid meanwhile.
                std::vector<std::pair<std::size_t, std::size_t>> kept;
                for (std::size_t i = 0; i < fresh.size(); ++i)
                    if (stale(fresh[i]))
                        if (auto found = places.find(fresh[i].paneID); found != places.end())
                            kept.emplace_back(i, found->second);
                for (const auto& [i, at] : kept)
                    keep(i, at);
            }
        }
    }
    commands().agentsChanged(statusesOf(snapshot.agents));

    bool changed;
    bool resubscribe = false;
    {
        std::lock_guard guard(lock_);
        changed = !current_ || !sameContent(snapshot, *current_);
        // A held status patch goes out with this look even when the look adds nothing to it,
        // unless its pane is still to be looked at: that look sends it, and what this look
        // changed with it. Sent now, the line would show the event's status beside the pane's
        // last state sequence and the look's line would follow a moment later with the rest.
        // The hold's own bound sends it all should that look not come.
        if (pushHeld_) {
            if (namedPanes_.empty())
                pushHeld_ = false;
            changed = !pushHeld_;
        }
        current_ = snapshot;
        if (!samePanes) {
            rowOf_.clear();
            const SharedList<PanexAgent>& rows = std::as_const(current_->agents);
            for (std::size_t i = 0; i < rows.size(); ++i)
                rowOf_.emplace(rows[i].paneID, i);
            resubscribe = panexEventSocket_ && agentPanes(snapshot) != watchedPanes_;
        }
    }
    if (resubscribe) {
        std::shared_ptr<panex::PanexLineSocket> events;
        {
            std::lock_guard guard(lock_);
            events = panexEventSocket_;
        }
        if (events)
            events->close();
    }
    if (changed)
        schedulePush();
    scheduleArming();
    mirror_->update(snapshot);
}

void TolvanDaemon::schedulePush() {
    {
        std::lock_guard guard(lock_);
        if (pushScheduled_)
            return;
        pushScheduled_ = true;
    }
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    pushQueue_->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->pushCurrent();
        // The last reference must not be released on the push queue's own thread.
        SerialQueue::shared().async([keep = std::move(self)] {});
    });
}

std::uint64_t TolvanDaemon::heldPushLocked() {
    if (pushHeld_)
        return 0; // the first held event's bound holds for the rest
    pushHeld_ = true;
    return ++pushHolds_;
}

void TolvanDaemon::holdStatusPush(std::uint64_t hold) {
    if (hold == 0)
        return;
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(statusPushHold));
    pushQueue_->asyncAt(when, [weak, hold] {
        auto self = weak.lock();
        if (!self)
            return;
        bool late = false;
        {
            std::lock_guard guard(self->lock_);
            late = self->pushHeld_ && self->pushHolds_ == hold;
            if (late)
                self->pushHeld_ = false;
        }
        if (late)
            self->pushCurrent();
        SerialQueue::shared().async([keep = std::move(self)] {});
    });
}

void TolvanDaemon::pushCurrent() {
    std::shared_ptr<const MachineSnapshot> snapshot;
    std::vector<std::shared_ptr<SubscriberFeed>> feeds;
    {
        std::lock_guard guard(lock_);
        // Changes from here on schedule another push, which sends them.
        pushScheduled_ = false;
        // A status event patched the rows since this push was asked for: its pane's look sends
        // them with what it reads (or the hold's bound does), this push with them.
        if (pushHeld_ || !current_ || (pushed_ && sameContent(*current_, *pushed_)))
            return;
        // One copy, shared by the line encoded below and the next push's comparison.
        snapshot = std::make_shared<const MachineSnapshot>(*current_);
        pushed_ = snapshot;
        for (const auto& [key, feed] : subscribers_)
            feeds.push_back(feed);
    }
    PerfCounters::shared().add("snapshot.push", 1);
    // Made from what changed since the last push, as pieces every feed shares: one change costs
    // its agent's text and its run's, not an encoding or a copy of the whole fleet's.
    std::shared_ptr<const SharedLine> line = encoder_.line(*snapshot);
    for (const auto& feed : feeds)
        feed->send(line);
}

void TolvanDaemon::scheduleArming(double delay) {
    auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(0.0, delay)));
    {
        // One arming at a time waits: it reads the watches and rows as they are when it runs.
        std::lock_guard guard(lock_);
        if (armingDue_ && *armingDue_ <= when)
            return;
        armingDue_ = when;
    }
    std::weak_ptr<TolvanDaemon> weak = weak_from_this();
    watchQueue_->asyncAt(when, [weak, when] {
        if (auto self = weak.lock()) {
            {
                std::lock_guard guard(self->lock_);
                if (self->armingDue_ == when)
                    self->armingDue_.reset();
            }
            self->armRecordWatches();
            SerialQueue::shared().async([keep = std::move(self)] {});
        }
    });
}

std::set<std::string> TolvanDaemon::watchedConversations() {
    std::set<std::string> panes;
    for (const auto& [key, watches] : watches_)
        panes.merge(watches->panes());
    return panes;
}

void TolvanDaemon::armRecordWatches() {
    std::set<std::string> panes;
    // The agents of the watched panes (the first of each pane), found by their rows: a change
    // elsewhere in the fleet costs nothing here.
    std::map<std::string, std::shared_ptr<const PanexAgent>> agents;
    {
        std::lock_guard guard(lock_);
        panes = watchedConversations();
        if (current_) {
            const SharedList<PanexAgent>& rows = std::as_const(current_->agents);
            for (const std::string& pane : panes)
                if (auto at = rowOf_.find(pane); at != rowOf_.end() && at->second < rows.size() &&
                                                 rows[at->second].paneID == pane)
                    agents.emplace(pane, rows.shared(at->second));
        }
    }
    std::set<std::string> streamed;
    for (const auto& [pane, agent] : agents)
        if (agent->status == panex::AgentStatus::Case::working)
            streamed.insert(pane);
    if (liveReplyStreams_)
        liveReplyStreams_->update(streamed);
    std::vector<std::string> stale;
    {
        std::lock_guard guard(lock_);
        for (const auto& [pane, text] : liveReplies_)
            if (!streamed.contains(pane))
                stale.push_back(pane);
        for (const auto& [pane, text] : liveStatuses_)
            if (!streamed.contains(pane) && !liveReplies_.contains(pane))
                stale.push_back(pane);
        for (const std::string& pane : stale) {
            liveReplies_.erase(pane);
            liveStatuses_.erase(pane);
        }
        std::erase_if(liveReplyMissing_,
                      [&](const auto& entry) { return !streamed.contains(entry.first); });
    }
    // The client sees the live reply go away.
    for (const std::string& pane : stale)
        conversationChanged(pane);

    const auto now = Clock::now();
    const auto retry =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(recordRetry));
    std::set<std::string> touched;
    {
        std::lock_guard guard(touchedLock_);
        touched.swap(touchedRecords_);
    }
    // A record found by looking for it, for an agent that reports no session, may give way to a
    // newer one with nothing happening to the followed file: such a pane is armed in full.
    const bool searched = std::any_of(agents.begin(), agents.end(), [&](const auto& entry) {
        auto record = foundRecords_.find(entry.first);
        return record != foundRecords_.end() && record->second.path &&
               (!entry.second->sessionID || entry.second->sessionID->empty());
    });
    const bool samePanes =
        lastArming_ && lastArming_->agents.size() == agents.size() &&
        std::equal(agents.begin(), agents.end(), lastArming_->agents.begin(),
                   [](const auto& a, const auto& b) { return a.first == b.first; });
    if (samePanes && !searched) {
        // The panes to look at again: a row that is another now (its status, say) may have
        // another record; a followed file that something happened to may have been replaced; a
        // record not found yet may have come.
        std::map<std::string, std::optional<std::string>> again;
        auto kept = lastArming_->agents.begin();
        for (const auto& [pane, agent] : agents) {
            const bool rowMoved = kept->second != agent;
            ++kept;
            auto before = foundRecords_.find(pane);
            const bool unfollowed =
                before == foundRecords_.end() ||
                (!before->second.followed && now - before->second.lookedAt >= retry);
            if (!rowMoved && !unfollowed && !touched.contains(pane))
                continue;
            FoundRecord record{agent, std::nullopt, now};
            // A row the snapshot shares still has the file found for it; finding a record
            // stats and walks the agent's folders.
            if (before != foundRecords_.end() && before->second.agent == agent &&
                (before->second.path || now - before->second.lookedAt < retry)) {
                record = before->second;
                record.lookedAt = now;
            } else {
                try {
                    record.path = engine_->recordPath(*agent);
                } catch (const std::exception&) {
                }
            }
            again.emplace(pane, record.path);
            foundRecords_.insert_or_assign(pane, std::move(record));
        }
        if (!again.empty())
            for (const auto& [pane, followed] : recordWatches_->follow(again)) {
                // A pane that lost its record is pushed without it; one whose record moved on
                // (a new conversation), or that has one at last, is pushed afresh; one whose
                // path names another file now is pushed what that file holds, which may have
                // grown before its watch was set.
                if (followed.before != followed.now || followed.renewed)
                    conversationChanged(pane);
                foundRecords_[pane].followed = followed.now.has_value();
            }
        lastArming_->agents = std::move(agents);
        return;
    }
    std::map<std::string, std::string> records;
    std::map<std::string, FoundRecord> found;
    for (const auto& [pane, agent] : agents) {
        FoundRecord record{agent, std::nullopt, now};
        auto before = foundRecords_.find(pane);
        // Finding a record stats and walks the agent's folders: at hundreds of watched panes,
        // done for each status event, it was most of what the daemon did at rest.
        if (before != foundRecords_.end() && before->second.agent == agent &&
            (before->second.path || now - before->second.lookedAt < retry)) {
            record = before->second;
        } else {
            try {
                record.path = engine_->recordPath(*agent);
            } catch (const std::exception&) {
            }
        }
        if (record.path)
            records.emplace(pane, *record.path);
        found.emplace(pane, std::move(record));
    }
    std::map<std::string, std::string> before = recordWatches_->armed();
    std::set<std::string> renewed;
    std::map<std::string, std::string> armed = recordWatches_->arm(records, &renewed);
    for (auto& [pane, record] : found)
        record.followed = armed.contains(pane);
    foundRecords_ = std::move(found);
    for (const auto& [pane, path] : before) {
        auto now = armed.find(pane);
        // A pane that lost its record is pushed without it; one whose record moved on (a new
        // conversation) is pushed afresh, as one whose path names another file now.
        if (now == armed.end() || now->second != path || renewed.contains(pane))
            conversationChanged(pane);
    }
    for (const auto& [pane, path] : armed)
        if (!before.contains(pane))
            conversationChanged(pane);
    // A record found but not followed (its file not there yet) is tried again by a later
    // arming, as a record not found is.
    lastArming_ = Arming{std::move(agents)};
}

void TolvanDaemon::touchRecord(const std::string& pane) {
    std::lock_guard guard(touchedLock_);
    touchedRecords_.insert(pane);
}

void TolvanDaemon::conversationChanged(const std::string& pane) {
    std::vector<std::shared_ptr<SubscriberFeed>> feeds;
    {
        std::lock_guard guard(lock_);
        for (const auto& [key, watches] : watches_) {
            if (!watches->watches(pane))
                continue;
            if (auto found = subscribers_.find(key); found != subscribers_.end())
                feeds.push_back(found->second);
        }
    }
    for (const auto& feed : feeds)
        feed->sendConversation(pane);
    // A watcher too slow to have taken its last push yet makes no new one meanwhile: its push
    // is moved onto the newer form here.
    chaseWrittenPushes(pane);
}

std::optional<MachineSnapshot> TolvanDaemon::panexUnreachable() {
    MachineSnapshot marked;
    {
        std::lock_guard guard(lock_);
        if (!current_)
            return std::nullopt;
        if (current_->panexDownSince)
            return current_;
        current_->panexDownSince = engine_->now();
        marked = *current_;
    }
    log("panex is not answering");
    schedulePush();
    return marked;
}

std::optional<MachineSnapshot> TolvanDaemon::snapshot() {
    std::lock_guard guard(lock_);
    return current_;
}

std::string TolvanDaemon::snapshotEvent(const MachineSnapshot& snapshot) {
    return JSON(JSON::Object{{"event", "snapshot"}, {"snapshot", snapshot.encode()}}).serialized();
}

bool TolvanDaemon::sameContent(const MachineSnapshot& a, const MachineSnapshot& b) {
    return a.machine == b.machine && a.workspaces == b.workspaces && a.agents == b.agents &&
           a.queue == b.queue && a.tabs == b.tabs && a.layouts == b.layouts &&
           a.statusLines == b.statusLines && a.watches == b.watches &&
           a.panexDownSince == b.panexDownSince;
}

} // namespace tolvan
