/*
 * Holds the machines the app is linked to, merges their snapshots into one attention queue, and
 * keeps the selection, screen and requests that views follow. A worker's event is posted to the
 * main queue and reaches handle(); a snapshot goes on to applySnapshot(), which lays the outbox's
 * predictions over it, renews the lives of restarted panes, stores the result and then refreshes
 * what depends on the queue. The snapshot as received stays in panexSnapshots_, while the
 * MachineState holds the one shown. Setters change their field before they call notify(), so an
 * observer reads the new value.
 */
#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"

#include "app/fleet/FleetDefaults.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "app/fleet/overview/OverviewModel.hpp"

#include "platform/Random.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tolvan {

namespace FleetCore {

Date now() {
    return std::chrono::system_clock::now();
}

} // namespace FleetCore

Fleet::Fleet(TolvanConfig config, std::shared_ptr<MainQueue> main, std::string localMachineName)
    : prompts(*this, main), main_(std::move(main)), config_(std::move(config)),
      localMachineName_(std::move(localMachineName)) {
    // Settings live in memory until useDefaults() brings another store. PaneMemory is built on the
    // same object, so the two are replaced together there as well.
    defaults_ = std::make_shared<MemoryDefaults>();
    paneMemory = PaneMemory(defaults_);
    overview_ = std::make_shared<OverviewModel>(main_, std::make_shared<FrameTextBudget>(main_));
    presence.thisDevice.id = randomUUID();
    presence.thisDevice.name = localMachineName_;
    presence.thisDevice.kind = "mac";
    presence.thisDevice.build = FleetPresence::buildOf("");
    // Until the shell resolves it at launch (resolveCloudStore), the relay counts as off.
    presence.thisDevice.cloudStore = "off";
    presence.store();
    layoutHold.changed = [this] { notify(FleetProperty::layoutHold); };
    // The queue can hold this work longer than the Fleet lives. The closure therefore keeps just a
    // weak pointer to alive_ and drops the work once that has expired, instead of running it
    // against a destroyed object.
    layoutHold.later = [this](double seconds, std::function<void()> work) {
        std::weak_ptr<bool> alive = alive_;
        main_->postAfter(seconds, [alive, work = std::move(work)] {
            if (alive.lock())
                work();
        });
    };
}

Fleet::~Fleet() {
    *alive_ = false;
    // Machines are stopped while the members their events refer to still exist. Events already
    // waiting in the main queue find alive_ expired later and do no more than close a link they
    // carry.
    for (auto& machine : machines_)
        machine->stop();
}

void Fleet::notify(FleetProperty property) {
    // The pane states are current before anyone hears that the machines changed.
    if (property == FleetProperty::machines)
        rebuildPaneIndex();
    for (const Observer& observer : observers_)
        observer(property);
}

void Fleet::setConfig(TolvanConfig config) {
    config_ = std::move(config);
    cues.stopUnlessOn();
    notify(FleetProperty::config);
}

void Fleet::reloadConfig() {
    // The file changes under the app after its own writes too (each setting the app stores
    // rewrites it): what it already holds is not news to anyone.
    TolvanConfig loaded(config_.path);
    if (loaded == config_)
        return;
    setConfig(std::move(loaded));
}

// A step is added to the current text size, and no step means a reset to the fallback. On the
// overview the same command goes to the camera and leaves the config alone.
void Fleet::zoom(std::optional<double> step) {
    if (screen_ == Screen::overview) {
        overview_->zoomStep(step); // steps the camera, not the text
        return;
    }
    const std::string key = "appearance.text_size";
    const double minimum = 9, maximum = 32, fallback = 13;
    double current = config_.doubleValue(key);
    // At size 31 a step of 2 gives 33, which is held to 32. Another step up from 32 gives 32 again
    // and returns below, so nothing is written and no observer is told.
    double size = step ? std::min(std::max(current + *step, minimum), maximum) : fallback;
    if (size == current)
        return;
    // The change is tried on a copy: if set() throws, the live config stays as it was and nobody
    // is notified.
    TolvanConfig copy = config_;
    try {
        copy.set(key, JSON(size));
    } catch (const std::exception&) {
        return;
    }
    setConfig(std::move(copy));
}

// Machines -------------------------------------------------------------------------------------

MachineState* Fleet::machine(const std::string& name) const {
    for (const auto& state : machines_)
        if (state->name() == name)
            return state.get();
    return nullptr;
}

std::shared_ptr<const LineChannelOpener> Fleet::opener(const Endpoint& endpoint) const {
    if (openerFactory)
        return openerFactory(endpoint);
    return endpointOpener(endpoint);
}

void Fleet::add(const std::string& name, const Endpoint& endpoint) {
    if (machine(name))
        return;
    auto state = std::make_unique<MachineState>(name, endpoint, opener(endpoint));
    // A snapshot kept under this name is shown at once, before any link is open, with the outbox's
    // predictions laid over it. Its own takenAt becomes the observation time, so old data does not
    // pass for fresh.
    auto found = panexSnapshots_.find(name);
    if (found != panexSnapshots_.end()) {
        state->restoredSnapshot = true;
        state->setSnapshot(commands.outbox().apply(found->second, name));
        state->observedAt = found->second.takenAt;
    }
    // observedMachine_ is set just for the length of this notification, so whoever reacts can tell
    // which machine changed. A machines notice raised elsewhere, such as by add() itself, does not
    // set it.
    state->onObserved = [this, alive = std::weak_ptr<bool>(alive_), name] {
        if (!alive.lock())
            return;
        observedMachine_ = name;
        notify(FleetProperty::machines);
        observedMachine_.reset();
        refreshOverview();
    };
    MachineState* added = state.get();
    machines_.push_back(std::move(state));
    notify(FleetProperty::machines);
    presence.publish();

    std::weak_ptr<MainQueue> main = main_;
    std::weak_ptr<bool> alive = alive_;
    std::string instance = added->instanceID();
    // The closure given to the worker touches no Fleet member: it moves the event to the main
    // queue, and the check of alive_ and the call of handle() happen there. If the queue is gone,
    // the event is dropped.
    auto deliver = [this, main, alive, name, instance](MachineEvent event) {
        auto queue = main.lock();
        if (!queue)
            return;
        queue->post([this, alive, name, instance, event = std::move(event)]() mutable {
            if (alive.lock()) {
                // An Opened event hands over a live link. With no Fleet left to own it, it has to
                // be closed here, or it would stay open with nobody using it.
                handle(std::move(event), name, instance);
            } else if (auto* opened = std::get_if<MachineEvents::Opened>(&event)) {
                opened->link->close();
            }
        });
    };
    // The worker is made last, when the state is already in machines_, so that its first event
    // finds the machine by name in handle().
    added->worker =
        std::make_unique<MachineWorker>(name, added->opener(), presence.box(), std::move(deliver));
}

void Fleet::handle(MachineEvent event, const std::string& name, const std::string& instanceID) {
    MachineState* state = machine(name);
    // An event can wait in the queue while its machine is removed and another is added under the
    // same name. Comparing the instance as well as the name keeps such a late event from the new
    // machine; a link it brings is closed, since no state will take it.
    if (state == nullptr || state->instanceID() != instanceID) {
        if (auto* opened = std::get_if<MachineEvents::Opened>(&event))
            opened->link->close();
        return;
    }
    if (auto* opened = std::get_if<MachineEvents::Opened>(&event)) {
        commands.attachLink(opened->link, name);
    } else if (auto* snapshot = std::get_if<MachineEvents::Snapshot>(&event)) {
        applySnapshot(snapshot->snapshot, name);
    } else if (auto* reply = std::get_if<MachineEvents::Reply>(&event)) {
        commands.recordReply(reply->reply, name);
    } else if (auto* devices = std::get_if<MachineEvents::Devices>(&event)) {
        // An unchanged device list is not announced, because a machines notice also rebuilds the
        // pane index.
        if (!(state->devices == devices->devices)) {
            state->devices = devices->devices;
            notify(FleetProperty::machines);
        }
    } else if (auto* closed = std::get_if<MachineEvents::Closed>(&event)) {
        linkClosed(closed->reason, name);
    } else if (auto* conversation = std::get_if<MachineEvents::Conversation>(&event)) {
        pushes.receiveConversation(conversation->push, name);
    } else if (auto* answer = std::get_if<MachineEvents::Answer>(&event)) {
        state->calls->answer(answer->line);
    }
}

void Fleet::linkClosed(const std::string& reason, const std::string& name) {
    MachineState* state = machine(name);
    if (state == nullptr)
        return;
    // The link is dropped before the waiting calls fail, so a callback that looks at the machine
    // while it is told of the failure finds no link there.
    state->link.reset();
    // What the link carried gets no answer now; the closed call's own words, as a one-shot
    // call's would be.
    state->calls->failAll(PanexCallFailure{SocketError::closed().what(), std::nullopt});
    if (const auto& feeds = pushes.conversationFeeds())
        feeds->linkLost(name);
    // A link cut under it whose cause the next attempt is still finding: away, and nothing said
    // to be wrong until the cause is known.
    std::optional<std::string> error =
        reason.empty() ? std::nullopt : std::optional<std::string>(reason);
    // Has to be read before the two setters below overwrite what it compares. A machine that was
    // already away and fails again with the same reason publishes nothing; a lost connection or a
    // different reason does.
    bool visible = state->connected() || state->lastError() != error;
    state->setConnected(false);
    state->setLastError(error);
    if (visible)
        presence.publish();
}

void Fleet::applySnapshot(const MachineSnapshot& snapshot, const std::string& name) {
    MainThreadMeter::note("fleet.snapshot");
    MachineState* state = machine(name);
    if (state == nullptr)
        return;
    // The activity cue compares what the daemon sent before with what it sends now, and only
    // while the link that sent both stays open: the first snapshot after a (re)connection, or
    // over the snapshot kept from the last launch, says what changed while the app was away,
    // which is no news to chime for.
    std::optional<MachineSnapshot> previousRaw;
    // The kept snapshot is moved out for the comparison when the link was already up, then
    // overwritten in either case. It is the one received, without predictions, so the user's own
    // pending commands do not look like activity of the agents.
    if (auto kept = panexSnapshots_.find(name); kept != panexSnapshots_.end()) {
        if (state->connected())
            previousRaw = std::move(kept->second);
        kept->second = snapshot;
    } else {
        panexSnapshots_.emplace(name, snapshot);
    }
    if (state->link && !state->link->takesCommands())
        commands.outbox().settleAnswered(name, snapshot, FleetCore::now(), 0.4);
    else
        // A done command's prediction goes with the first snapshot taken after its reply, or
        // with one that already shows it.
        commands.outbox().settleAnswered(name, snapshot, snapshot.takenAt, 0);
    // Entries that are settled have to leave the outbox first, or apply() would lay a finished
    // command's prediction over a snapshot that no longer needs it.
    MachineSnapshot shown = commands.outbox().apply(snapshot, name);
    // Held, not copied: the list stays as it was while the snapshot below replaces it.
    QueueView oldQueue = queue();
    // This and wasConnected are read before the new snapshot and the connected flag are stored;
    // afterwards they would give the same answer for every snapshot. A snapshot restored by add()
    // counts too, so a launch with kept data has no first snapshot in this sense.
    bool firstSnapshot = std::none_of(machines_.begin(), machines_.end(),
                                      [](const auto& m) { return m->snapshot().has_value(); });
    bool wasConnected = state->connected();
    // The new snapshot diffed against the one shown, each agent matched by its pane through one
    // table: a linear search per agent made applying a snapshot quadratic in the fleet.
    std::vector<std::string> restarted;
    if (const std::optional<MachineSnapshot>& previous = state->snapshot()) {
        // Both tables hold views into the pane IDs of the new and the previous snapshot. They must
        // not outlive this block, because setSnapshot() below moves one and replaces the other;
        // restarted holds copies for that reason.
        std::unordered_map<std::string_view, const PanexAgent*> fresh;
        fresh.reserve(shown.agents.size());
        for (const PanexAgent& agent : shown.agents)
            fresh.emplace(agent.paneID, &agent);
        std::unordered_set<std::string_view> before;
        before.reserve(previous->agents.size());
        // New lives start before the snapshot is stored, so the pane states and feeds it
        // refreshes already work under them.
        for (const PanexAgent& old : previous->agents) {
            before.insert(old.paneID);
            auto same = fresh.find(old.paneID);
            // The pane ID alone does not prove that it is the same agent. If pane A had session 1
            // and now has session 2, it gets a new life and joins restarted; if it is gone, its
            // life and cached commands end, but there is nothing left to start over.
            bool unchanged = same != fresh.end() && same->second->sessionID == old.sessionID &&
                             same->second->kind() == old.kind();
            if (unchanged)
                continue;
            state->renewPaneLifetime(old.paneID);
            if (same != fresh.end())
                restarted.push_back(old.paneID);
            if (commandCache_.erase({name, old.paneID}) > 0)
                notify(FleetProperty::commandCache);
        }
        // A pane the previous snapshot lacked is a new life too; a machine's first snapshot
        // keeps the lives (and the archived conversations) it starts with.
        for (const PanexAgent& agent : shown.agents)
            if (!before.contains(agent.paneID)) {
                state->renewPaneLifetime(agent.paneID);
                restarted.push_back(agent.paneID);
            }
    }
    state->setSnapshot(std::move(shown));
    state->observedAt = FleetCore::now();
    // Feeds and prompts hear of restarted panes after the snapshot is stored, so a look-up they
    // make through agent() finds the new agent and not the one it replaced.
    if (const auto& feeds = pushes.conversationFeeds())
        for (const std::string& pane : restarted)
            feeds->paneRestarted({name, pane});
    for (const std::string& pane : restarted)
        prompts.paneStartedOver({name, pane});
    state->setConnected(true);
    state->setLastError(std::nullopt);
    // Runs once for each connection, not for each snapshot: the presence is published and the
    // daemon is pinged, and an answer that is a JSON object is kept by recordPanexPing().
    if (!wasConnected) {
        presence.publish();
        FleetCalls(*this).panex(name, "ping", JSON::Object{},
                                [this, name](const std::optional<JSON>& pong) {
                                    if (pong && pong->asObject())
                                        recordPanexPing(*pong, name);
                                });
    }
    QueueView newQueue = queue();
    updateNeedsYou();
    // A pane waited for by showWhenSeen() is tried before the automatic choice below. If it is
    // shown, an agent is selected, and the automatic choice leaves it alone.
    resolvePendingShow();
    // At the very first snapshot, the home screen opens the first agent that waits, provided
    // nothing is selected and the user has not yet asked for a pane. Setting asked_ keeps this
    // from happening a second time.
    if (firstSnapshot && !asked_ && screen_ == Screen::home && !selectedAgent_ &&
        !newQueue.empty()) {
        std::vector<AgentRef> refs = upNextRefs();
        if (!refs.empty()) {
            setAsked(true);
            show(refs.front());
            setPaneRequest(refs.front());
        }
    }
    auto ids = [](const std::vector<AttentionEntry>& entries) {
        std::vector<std::string> out;
        for (const AttentionEntry& e : entries)
            out.push_back(e.id());
        return out;
    };
    // Compares the entries' ids in their order, so an entry that arrives, leaves or changes place
    // is reported, while a change that leaves every id in place is not.
    if (ids(oldQueue) != ids(newQueue) && onQueueChange)
        onQueueChange(oldQueue, newQueue);
    cues.playActivity(previousRaw, snapshot);
    archive.saveMachines(name);
}

void Fleet::recordPanexPing(const JSON& pong, const std::string& name) {
    if (MachineState* state = machine(name)) {
        state->panexPing = pong;
        notify(FleetProperty::machines);
    }
}

void Fleet::remove(const std::string& name) {
    // The machine's commands are taken out of the outbox first, and no value back ends the removal
    // before anything is touched. The entries are held until the end, where each gets a failed
    // reply.
    std::optional<std::vector<Outbox::Entry>> removed = commands.takeMachine(name);
    if (!removed)
        return;
    auto found = std::find_if(machines_.begin(), machines_.end(),
                              [&](const auto& m) { return m->name() == name; });
    // The pane list is copied before the machine is erased, because the snapshot it is read from
    // goes with the machine, and the feeds still need to know which panes were dropped.
    std::vector<AgentRef> dropped;
    if (found != machines_.end()) {
        if ((*found)->snapshot())
            for (const PanexAgent& agent : (*found)->snapshot()->agents)
                dropped.push_back({name, agent.paneID});
        (*found)->stop();
        machines_.erase(found);
        notify(FleetProperty::machines);
        refreshOverview();
        if (const auto& feeds = pushes.conversationFeeds())
            feeds->machineRemoved(name, dropped);
    }
    panexSnapshots_.erase(name);
    // Its links go too: the relay would publish them on, and the next launch link it again.
    archive.forgetLinks(name);
    if (std::erase_if(commandCache_, [&](const auto& item) { return item.first.machine == name; }))
        notify(FleetProperty::commandCache);
    // The replies come after the machine, its snapshot and its cached commands are gone, so
    // whatever handles a failure cannot find the machine and use it again.
    for (const Outbox::Entry& entry : *removed)
        commands.handleReply(CommandReply::failed(entry.command.id, "Machine removed"));
    archive.saveMachines(name);
}

// Look-ups -------------------------------------------------------------------------------------

std::optional<PanexAgent> Fleet::agent(const AgentRef& ref) const {
    MachineState* state = machine(ref.machine);
    if (state == nullptr || !state->snapshot())
        return std::nullopt;
    for (const PanexAgent& agent : state->snapshot()->agents)
        if (agent.paneID == ref.pane)
            return agent;
    return std::nullopt;
}

std::optional<AttentionEntry> Fleet::entry(const AgentRef& ref) const {
    for (const AttentionEntry& entry : queue())
        if (entry.ref() == ref)
            return entry;
    return std::nullopt;
}

std::vector<std::pair<std::string, PanexAgent>> Fleet::allAgents() const {
    std::vector<std::pair<std::string, PanexAgent>> agents;
    for (const auto& state : machines_) {
        if (!state->snapshot())
            continue;
        for (const PanexAgent& agent : state->snapshot()->agents)
            if (agent.isAgent())
                agents.emplace_back(state->name(), agent);
    }
    return agents;
}

std::optional<std::string> Fleet::spaceName(const AgentRef& ref) const {
    std::optional<PanexAgent> found = agent(ref);
    if (!found)
        return std::nullopt;
    MachineState* state = machine(ref.machine);
    if (state && state->snapshot())
        for (const PanexWorkspace& workspace : state->snapshot()->workspaces)
            if (workspace.workspaceID == found->workspaceID)
                return workspace.label;
    // A workspace missing from the snapshot's list is named by its ID, so a known agent has a
    // space name in every case.
    return found->workspaceID;
}

std::optional<PaneReadScope> Fleet::paneReadScope(const AgentRef& ref) const {
    if (!agent(ref))
        return std::nullopt;
    MachineState* state = machine(ref.machine);
    if (state == nullptr)
        return std::nullopt;
    return state->paneLifetime(ref.pane);
}

// A reader takes a scope with paneReadScope() when it starts and asks here before it uses the
// result. The answer is false once the pane has gone or its life was renewed, so text read from an
// earlier agent is not taken for the present one's.
bool Fleet::isCurrent(const PaneReadScope& scope, const AgentRef& ref) const {
    std::optional<PaneReadScope> current = paneReadScope(ref);
    return current && *current == scope;
}

// The attention queue --------------------------------------------------------------------------

const Fleet::QueueCache& Fleet::mergedQueue() const {
    const JSON order = config_["attention.order"];
    const auto* orderText = order.asString();
    // The merged queue is kept as long as the machines' stamps, in their order, and the configured
    // order are the same. The returned reference is to that cache, which a later call may replace;
    // queue() and queueWithConfirmation() therefore hand out a shared view and a copy.
    std::vector<std::uint64_t> stamps;
    stamps.reserve(machines_.size());
    for (const auto& state : machines_)
        stamps.push_back(state->stamp());
    const std::string orderName = orderText ? std::string(*orderText) : std::string();
    if (queueCache_ && queueCache_->stamps == stamps && queueCache_->order == orderName)
        return *queueCache_;
    std::vector<std::vector<QueueElement>> lists;
    // The merge below looks at no more than the head of each list, so each machine's queue has to
    // arrive sorted by rank and then by waiting time. A list in another order would come out
    // unsorted.
    for (const auto& state : machines_) {
        std::vector<QueueElement> list;
        if (state->snapshot())
            for (const AttentionItem& item : state->snapshot()->queue)
                list.push_back({{state->name(), item}, state->connected()});
        lists.push_back(std::move(list));
    }
    const bool oldestFirst = orderName == "oldest";
    // An item without a waiting time counts as the earliest possible one: among equal ranks it
    // comes first with "oldest" and last with any other order.
    auto since = [](const AttentionItem& item) {
        return item.waitingSince ? *item.waitingSince : Date::min();
    };
    std::vector<std::size_t> heads(lists.size(), 0);
    std::vector<QueueElement> merged;
    // Each round takes the best head among the lists. With ranks 0, 2 in one and 1, 2 in the
    // other, the result is 0, 1, 2, 2. Since the comparisons are strict, a full tie goes to the
    // machine that comes first in machines_, which keeps the order steady from one merge to the
    // next.
    for (;;) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            if (heads[i] >= lists[i].size())
                continue;
            if (!best) {
                best = i;
                continue;
            }
            const AttentionItem& candidate = lists[i][heads[i]].entry.item;
            const AttentionItem& current = lists[*best][heads[*best]].entry.item;
            int rc = attentionRank(candidate), rb = attentionRank(current);
            if (rc != rb) {
                if (rc < rb)
                    best = i;
                continue;
            }
            if (oldestFirst ? since(candidate) < since(current) : since(candidate) > since(current))
                best = i;
        }
        if (!best)
            break;
        merged.push_back(std::move(lists[*best][heads[*best]++]));
    }
    // The entries are also stored without the connected flag, in a list that is not changed once
    // it is in the cache. A caller such as applySnapshot() can hold it as the old queue while a
    // new one is merged.
    auto entries = std::make_shared<std::vector<AttentionEntry>>();
    entries->reserve(merged.size());
    for (const QueueElement& element : merged)
        entries->push_back(element.entry);
    queueCache_ = QueueCache{std::move(stamps), orderName,
                             std::make_shared<const std::vector<QueueElement>>(std::move(merged)),
                             QueueView(std::move(entries))};
    return *queueCache_;
}

std::vector<Fleet::QueueElement> Fleet::queueWithConfirmation() const {
    return *mergedQueue().elements;
}

QueueView Fleet::queue() const {
    return mergedQueue().entries;
}

int Fleet::needsYouCount() const {
    int count = 0;
    for (const AttentionEntry& entry : queue())
        count += entry.item.kind != AttentionKind::finished ? 1 : 0;
    return count;
}

std::vector<AgentRef> Fleet::upNextRefs() const {
    std::vector<AgentRef> refs;
    // Remembers the answer for each machine, so notCurrent() is asked once per machine and not
    // once per entry.
    std::map<std::string, bool> current;
    for (const AttentionEntry& entry : queue()) {
        if (entry.item.kind == AttentionKind::finished &&
            config_["attention.include_finished"] != JSON(true))
            continue;
        // What a machine asked before the start and no link has confirmed since cannot be
        // answered now, whichever road reaches the machine: the next step does not stop there
        // (it is still listed, marked as not current). It is back in the cycle once the machine
        // is reached.
        auto known = current.find(entry.machine);
        if (known == current.end())
            known = current.emplace(entry.machine, !notCurrent(entry.machine)).first;
        if (!known->second)
            continue;
        refs.push_back(entry.ref());
    }
    return refs;
}

std::optional<AgentRef> Fleet::upNext(const std::vector<AgentRef>& list,
                                      const std::optional<AgentRef>& current, int step) {
    if (list.empty())
        return std::nullopt;
    // Adding n before the second remainder brings a negative result back into range. With three
    // entries, one step back from index 0 gives ((-1 % 3) + 3) % 3 = 2, the last one.
    const long n = static_cast<long>(list.size());
    if (current) {
        auto found = std::find(list.begin(), list.end(), *current);
        if (found != list.end()) {
            long i = found - list.begin();
            return list[static_cast<std::size_t>(((i + step) % n + n) % n)];
        }
    }
    // When the current agent is not in the list, going forward starts at the front and going back
    // starts at the end.
    return step >= 0 ? list.front() : list.back();
}

void Fleet::next() {
    if (std::optional<AgentRef> ref = upNext(upNextRefs(), selectedAgent_, 1))
        activate(*ref);
}

void Fleet::previous() {
    if (std::optional<AgentRef> ref = upNext(upNextRefs(), selectedAgent_, -1))
        activate(*ref);
}

// Brings the agent up ready for typing: it is shown, its pane is asked for and taken out of
// terminalPanes_, and the focus and input requests come last, when the selection already points to
// it.
void Fleet::activate(const AgentRef& ref) {
    setAsked(true);
    show(ref);
    setPaneRequest(ref);
    if (terminalPanes_.erase(ref) > 0)
        notify(FleetProperty::terminalPanes);
    raiseFocusRequest();
    requestInput(ref);
}

void Fleet::requestInput(const AgentRef& ref) {
    inputRequest_ = ref;
    notify(FleetProperty::inputRequest);
}

void Fleet::updateNeedsYou() {
    std::vector<AttentionEntry> entries = queue();
    int settled = 0;
    for (const AttentionEntry& entry : entries)
        settled += entry.item.kind != AttentionKind::finished ? 1 : 0;
    assign(needsYouSettled_, settled, FleetProperty::needsYouSettled);
    std::vector<MenuLine> lines;
    // The menu stops at menuLines entries, finished ones among them, while the count above covers
    // the whole queue without the finished ones. The two numbers need not agree.
    for (std::size_t i = 0; i < entries.size() && i < menuLines; ++i) {
        const AttentionEntry& entry = entries[i];
        lines.push_back({entry.id(),
                         std::string(menuLabel(entry.item.kind)) + ": " + entry.item.card.title +
                             " — " + entry.machine,
                         entry.ref()});
    }
    assign(needsYouMenu_, std::move(lines), FleetProperty::needsYouMenu);
}

// Selection and navigation ---------------------------------------------------------------------

void Fleet::setScreen(Screen screen) {
    if (screen == screen_)
        return;
    const bool wasOverview = screen_ == Screen::overview;
    screen_ = screen;
    // Raised at each change of screen, machine or space. A show still waiting from showWhenSeen()
    // compares this number and gives up when the user has moved on.
    ++navigationContext_;
    notify(FleetProperty::screen);
    if (screen == Screen::overview) {
        MainThreadMeter::note("overview.appear");
        refreshOverview();
    } else if (wasOverview) {
        overview_->hide();
        // The hidden overview kept the keyboard, and what the user typed next was lost: back
        // home, the keys go to the agent the window shows selected.
        if (screen == Screen::home)
            raiseFocusRequest();
    }
}

void Fleet::refreshOverview() {
    if (screen_ == Screen::overview)
        overview_->refreshScene(OverviewScene::build(*this));
}

void Fleet::setSelectedMachine(std::optional<std::string> name) {
    if (name == selectedMachine_)
        return;
    selectedMachine_ = std::move(name);
    ++navigationContext_;
    notify(FleetProperty::selectedMachine);
}

void Fleet::setSelectedSpace(std::optional<std::string> space) {
    if (space == selectedSpace_)
        return;
    selectedSpace_ = std::move(space);
    ++navigationContext_;
    notify(FleetProperty::selectedSpace);
}

void Fleet::setSelectedAgent(std::optional<AgentRef> ref) {
    if (ref == selectedAgent_)
        return;
    // True just for a change from one agent to another. A first selection and a cleared one make
    // no sound.
    bool moved = ref && selectedAgent_;
    std::optional<AgentRef> previous = std::exchange(selectedAgent_, std::move(ref));
    if (selectedAgent_)
        pushes.showConversation(*selectedAgent_);
    selectionDidChange(previous, selectedAgent_);
    notify(FleetProperty::selectedAgent);
    if (moved)
        cues.play("select");
    // Each change of selection also raises the focus request, which both moves the keyboard to the
    // agent and cancels a waiting show.
    raiseFocusRequest();
}

void Fleet::raiseFocusRequest() {
    ++focusRequest_;
    selectionDidChange(std::nullopt, selectedAgent_);
    notify(FleetProperty::focusRequest);
}

void Fleet::raisePromptRequest() {
    ++promptRequest_;
    notify(FleetProperty::promptRequest);
}

void Fleet::raiseLatestRequest() {
    ++latestRequest_;
    notify(FleetProperty::latestRequest);
}

void Fleet::requestEntry(const AgentRef& ref, std::int64_t entry) {
    // The serial grows with each request, so asking twice for the same entry of the same pane
    // still gives two different values, and a view can act on the second.
    const long serial = entryRequest_ ? entryRequest_->serial + 1 : 1;
    entryRequest_ = EntryRequest{ref, entry, serial};
    notify(FleetProperty::entryRequest);
}

void Fleet::setSearch(std::string text) {
    assign(search_, std::move(text), FleetProperty::search);
}

void Fleet::rememberPane(const AgentRef& ref, const PanexAgent& agent) {
    paneMemory.remember(ref, agent.workspaceID,
                        agent.tabID.empty() ? std::nullopt : std::optional(agent.tabID));
}

void Fleet::useDefaults(std::shared_ptr<FleetDefaults> defaults) {
    defaults_ = std::move(defaults);
    // The device keeps one identifier for good: made at the first start, read at every other.
    JSON stored = defaults_->value("tolvan.device_id");
    // A stored identifier replaces the one made in the constructor; otherwise that one is written
    // to the store. An empty string counts as none.
    if (const SharedString* id = stored.asString(); id && !id->empty()) {
        presence.thisDevice.id = std::string(*id);
    } else {
        defaults_->set("tolvan.device_id", JSON(presence.thisDevice.id));
    }
    presence.store();
    paneMemory = PaneMemory(defaults_);
}

// An agent that no snapshot holds changes nothing. The machine and space are set before the agent,
// so an observer told of the new agent finds them already in agreement with it.
void Fleet::show(const AgentRef& ref) {
    std::optional<PanexAgent> found = agent(ref);
    if (!found)
        return;
    setSelectedMachine(ref.machine);
    setSelectedSpace(found->workspaceID);
    setSelectedAgent(ref);
    setScreen(Screen::home);
    rememberPane(ref, *found);
}

// Selects the agent without touching the screen, machine or space, unlike show(), so the current
// view stays where it is.
void Fleet::focusInPlace(const AgentRef& ref) {
    std::optional<PanexAgent> found = agent(ref);
    if (!found)
        return;
    setSelectedAgent(ref);
    rememberPane(ref, *found);
}

void Fleet::open(const AgentRef& ref) {
    setAsked(true);
    show(ref);
    setPaneRequest(ref);
}

void Fleet::showWhenSeen(const AgentRef& ref) {
    if (agent(ref)) {
        show(ref);
        return;
    }
    // Keeps one waiting pane; a later call replaces it. The focus and navigation counts are stored
    // with it, so that resolvePendingShow() can tell whether the user has since gone elsewhere.
    pendingShow_ = PendingShow{ref,
                               {focusRequest_, navigationContext_},
                               std::chrono::steady_clock::now() + std::chrono::seconds(5)};
}

void Fleet::resolvePendingShow() {
    if (!pendingShow_)
        return;
    bool current = std::chrono::steady_clock::now() < pendingShow_->until &&
                   pendingShow_->navigation == NavigationStamp{focusRequest_, navigationContext_};
    if (!current) {
        pendingShow_.reset();
        return;
    }
    // The agent is still unknown, but the time and the navigation hold, so the request stays for
    // the next snapshot.
    if (!agent(pendingShow_->ref))
        return;
    AgentRef ref = pendingShow_->ref;
    // Cleared before show(), which raises the counts it was compared with and may lead observers
    // back here.
    pendingShow_.reset();
    show(ref);
}

std::vector<std::pair<std::string, std::string>> Fleet::spaceOrder() const {
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& machine : machines_) {
        if (!machine->snapshot())
            continue;
        std::vector<PanexWorkspace> spaces = machine->snapshot()->workspaces;
        // Spaces follow their numbers within each machine, and machines keep the order they were
        // added in. Equal numbers keep the snapshot's order, so the index used by selectSpace()
        // does not jump between calls.
        std::stable_sort(spaces.begin(), spaces.end(),
                         [](const auto& a, const auto& b) { return a.number < b.number; });
        for (const PanexWorkspace& space : spaces)
            order.emplace_back(machine->name(), space.workspaceID);
    }
    return order;
}

void Fleet::selectSpace(std::int64_t index) {
    std::vector<std::pair<std::string, std::string>> order = spaceOrder();
    if (index < 0 || index >= static_cast<std::int64_t>(order.size()))
        return;
    const auto& [machine, space] = order[static_cast<std::size_t>(index)];
    openSpace(machine, space);
}

void Fleet::stepSpace(std::int64_t steps) {
    std::vector<std::pair<std::string, std::string>> order = spaceOrder();
    if (order.empty())
        return;
    // With four spaces, one step on from index 3 gives (1 + 3 + 4) % 4 = 0, and one step back from
    // 0 gives 3. Six steps back from 1 give -1, which selectSpace() refuses.
    const auto length = static_cast<std::int64_t>(order.size());
    std::optional<std::int64_t> current;
    if (selectedMachine_ && selectedSpace_)
        for (std::int64_t i = 0; i < length; ++i)
            if (order[static_cast<std::size_t>(i)] ==
                std::pair{*selectedMachine_, *selectedSpace_}) {
                current = i;
                break;
            }
    if (!current) {
        selectSpace(steps >= 0 ? 0 : length - 1);
        return;
    }
    // The remainder keeps the dividend's sign: a step far enough backwards gives a negative
    // target, which opens nothing.
    selectSpace((steps + *current + length) % length);
}

// Opens a space on the most useful pane in it. The choice goes from the agent already selected
// there, to the first unfinished queue entry, the pane last remembered, the agent with the latest
// state change and at last the first pane of any kind. Without a workspace ID just the machine and
// screen change, and the selected agent stays.
void Fleet::openSpace(const std::string& name, const std::optional<std::string>& workspaceID) {
    setSelectedMachine(name);
    setSelectedSpace(workspaceID);
    setScreen(Screen::home);
    if (!workspaceID)
        return;
    if (selectedAgent_ && selectedAgent_->machine == name) {
        std::optional<PanexAgent> selected = agent(*selectedAgent_);
        if (selected && selected->workspaceID == *workspaceID) {
            show(*selectedAgent_);
            return;
        }
    }
    std::vector<PanexAgent> agents;
    MachineState* state = machine(name);
    if (state && state->snapshot())
        for (const PanexAgent& a : state->snapshot()->agents)
            if (a.workspaceID == *workspaceID)
                agents.push_back(a);
    auto inSpace = [&](const std::string& pane) {
        return std::any_of(agents.begin(), agents.end(),
                           [&](const PanexAgent& a) { return a.paneID == pane; });
    };
    for (const AttentionEntry& entry : queue())
        if (entry.machine == name && inSpace(entry.item.card.paneID) &&
            entry.item.kind != AttentionKind::finished) {
            show(entry.ref());
            return;
        }
    // The remembered pane may have closed since, so it counts only if the current snapshot still
    // has it in this space.
    if (std::optional<std::string> remembered = paneMemory.last(name, *workspaceID);
        remembered && inSpace(*remembered)) {
        show({name, *remembered});
        return;
    }
    // The highest stateChangeSeq wins, and the first agent keeps its place on a tie. Panes that
    // are not agents are left for the next step.
    const PanexAgent* liveliest = nullptr;
    for (const PanexAgent& a : agents)
        if (a.isAgent() && (!liveliest || a.stateChangeSeq > liveliest->stateChangeSeq))
            liveliest = &a;
    if (liveliest) {
        show({name, liveliest->paneID});
        return;
    }
    if (!agents.empty()) {
        show({name, agents.front().paneID});
        return;
    }
    // The space has no panes in the snapshot, so the selection is cleared; otherwise an agent of
    // another space would stay selected under this one.
    setSelectedAgent(std::nullopt);
}

void Fleet::setCloudStatus(std::optional<std::string> status) {
    assign(cloudStatus_, std::move(status), FleetProperty::cloudStatus);
}

} // namespace tolvan
