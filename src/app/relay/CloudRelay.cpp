/*
 * Carries the fleet's state between the app and a cloud store on a background thread. Each pass
 * publishes machines, cards and a glance, chooses between alert routes, and feeds answers found in
 * the store back to the fleet. Fleet data is read by posting work to the main queue and blocking
 * until it has run, whereas an answer is posted without waiting and its outcome comes back through
 * the mutex-guarded cycle state. Between passes the thread sleeps, waking early to close answers
 * whose outcome has come. Stopping sets the flag first, then cancels the fleet's waits, then
 * joins.
 */
#include "app/relay/CloudRelay.hpp"

#include "app/notifications/NotificationsController.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/relay/RelayController.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tolvan {

// Scans bytes rather than code points. With `allowLines`, newline and tab pass but a carriage
// return (0x0d) is still refused. The two-byte check lets C2 A0 (U+00A0) through and refuses C2 85
// (U+0085).
bool CloudRelayText::hasControl(std::string_view text, bool allowLines) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (allowLines && (c == '\n' || c == '\t'))
            continue;
        if (c < 0x20 || c == 0x7f)
            return true;
        // U+0080..U+009F in UTF-8: C2 80..C2 9F.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

namespace cloud_relay {

// Written to the record when no queue entry has the answer's fingerprint any more; the agent is
// then sent nothing.
constexpr std::string_view staleOutcome = "stale: the agent moved on";
// The limits count bytes, not characters, and are inclusive: a fingerprint of 1024 bytes passes
// and one of 1025 is refused.
constexpr std::size_t maxFingerprint = 1024;
constexpr std::size_t maxKey = 256;
constexpr std::size_t maxChoice = 1024;
constexpr std::size_t maxText = 16384;

// Returns the first problem found, or nothing when the text is absent or acceptable. The size is
// checked first, so the two scans after it run over a bounded length, and the control scan sees
// only valid UTF-8.
std::optional<std::string> textProblem(const std::optional<std::string>& text,
                                       std::string_view name, std::size_t limit, bool allowLines) {
    if (!text)
        return std::nullopt;
    if (text->size() > limit)
        return std::string(name) + " longer than " + std::to_string(limit) + " bytes";
    if (!text::isValidUTF8(*text))
        return std::string(name) + " not UTF-8";
    if (CloudRelayText::hasControl(*text, allowLines))
        return std::string(name) + " holds control characters";
    return std::nullopt;
}

} // namespace cloud_relay

using namespace cloud_relay;

// MainQueueRelayFleet

struct MainQueueRelayFleet::Waiter {
    // Guards `cancelled` and also the `finished` flag of each `onMain` call in progress.
    std::mutex mutex;
    // Shared by the calls waiting at the same time, so it is notified with `notify_all` and each
    // waiter checks its own flag.
    std::condition_variable changed;
    bool cancelled = false; // guarded by mutex
};

MainQueueRelayFleet::MainQueueRelayFleet(Fleet& fleet)
    : fleet_(fleet), waiter_(std::make_shared<Waiter>()) {}

// Runs `work` on the main queue and blocks until `work` calls its `done`, or until a cancel. True
// means the work finished. The caller must be on a thread other than the queue's, because that
// thread has to run the work while this one waits.
bool MainQueueRelayFleet::onMain(const std::function<void(std::function<void()> done)>& work) {
    // Held by shared pointer because a cancel can let this call return while the posted lambda is
    // still in the queue.
    auto finished = std::make_shared<bool>(false); // guarded by waiter_->mutex
    auto waiter = waiter_;
    {
        std::lock_guard lock(waiter->mutex);
        if (waiter->cancelled)
            return false;
    }
    fleet_.mainQueue()->post([work, finished, waiter] {
        {
            std::lock_guard lock(waiter->mutex);
            // Checked again because a cancel can come between posting and running. The callers'
            // work refers to their local variables, which may be gone once a cancelled wait has
            // returned, so it must not run then.
            if (waiter->cancelled)
                return;
        }
        // Called with the mutex released: the `done` given here locks the same mutex, and the work
        // may call it before returning.
        work([finished, waiter] {
            std::lock_guard lock(waiter->mutex);
            *finished = true;
            waiter->changed.notify_all();
        });
    });
    std::unique_lock lock(waiter->mutex);
    waiter->changed.wait(lock, [&] { return *finished || waiter->cancelled; });
    // Work that finished counts as finished even when a cancel came at the same moment.
    return *finished;
}

// There is no way back from a cancel: waiting calls return at once and later ones post nothing.
void MainQueueRelayFleet::cancel() {
    std::lock_guard lock(waiter_->mutex);
    waiter_->cancelled = true;
    waiter_->changed.notify_all();
}

void MainQueueRelayFleet::acknowledgeThisDevicesMutes() {
    onMain([&](auto done) {
        NotificationsController mutes(fleet_);
        auto preferences = mutes.notificationPreferences();
        // The muted list is handed back unchanged with an empty pending list, which marks the
        // mutes as taken over. With nothing pending, no call is made.
        if (!preferences.pendingSenderAck.empty())
            mutes.acknowledgeNotificationPreferences({preferences.muted, {}});
        done();
    });
}

JSON MainQueueRelayFleet::setting(const std::string& key) {
    // Stays default-made when the fleet was cancelled, so callers must cope with a value of
    // another type than they expect.
    JSON value;
    onMain([&](auto done) {
        value = fleet_.config()[key];
        done();
    });
    return value;
}

std::vector<AttentionEntry> MainQueueRelayFleet::queue() {
    std::vector<AttentionEntry> entries;
    onMain([&](auto done) {
        // Copied on the main thread; the relay then works on its own snapshot while the fleet goes
        // on changing.
        entries = fleet_.queue();
        done();
    });
    return entries;
}

FleetActivityState MainQueueRelayFleet::activityState() {
    FleetActivityState state;
    onMain([&](auto done) {
        state = RelayController(fleet_).activityState();
        done();
    });
    return state;
}

FleetGlance MainQueueRelayFleet::glance() {
    FleetGlance glance = FleetGlance::empty();
    onMain([&](auto done) {
        glance = RelayController(fleet_).glance();
        done();
    });
    return glance;
}

void MainQueueRelayFleet::setCloudStatus(const std::string& status) {
    onMain([&](auto done) {
        fleet_.setCloudStatus(status);
        done();
    });
}

void MainQueueRelayFleet::answer(const AttentionEntry& entry,
                                 const std::optional<std::string>& choice,
                                 const std::optional<std::string>& text,
                                 const std::optional<MenuSelectionScope>& scope, AnswerDone done) {
    auto waiter = waiter_;
    {
        std::lock_guard lock(waiter->mutex);
        if (waiter->cancelled) {
            // Runs on the caller's thread and with the waiter's mutex held, so `done` must not
            // call back into this object.
            done(std::nullopt);
            return;
        }
    }
    // Posted and not waited for: a machine that is away keeps its answer in the outbox until
    // it is back, and the relay's passes go on meanwhile. After cancel() (the app's quit, on
    // this queue's thread) the fleet is not touched again.
    Fleet* fleet = &fleet_;
    // The captures are copies: `entry` refers to an element of the caller's queue snapshot, which
    // may be destroyed before this runs.
    fleet_.mainQueue()->post([fleet, waiter, entry, choice, text, scope, done] {
        {
            std::lock_guard lock(waiter->mutex);
            // `done` is not called on this path. The relay's waiting entry gets no outcome, so the
            // answer's record is not closed.
            if (waiter->cancelled)
                return;
        }
        fleet->answer(entry, choice, text, {}, scope,
                      [done](const AnswerOutcome& result) { done(result); });
    });
}

std::vector<CloudMachine> MainQueueRelayFleet::machineLinks() {
    std::vector<CloudMachine> links;
    onMain([&](auto done) {
        links = fleet_.archive.savedMachineLinks();
        done();
    });
    return links;
}

// Answers

std::optional<std::string> answerProblem(const CloudAnswer& answer) {
    // The fingerprint finds the queue entry and the key recognises a repeated answer, so both must
    // be present. Choice and text may be absent. Only the text may hold newlines and tabs; at
    // 16385 bytes it yields "text longer than 16384 bytes".
    if (answer.fingerprint.empty())
        return "no fingerprint";
    if (auto problem = textProblem(answer.fingerprint, "fingerprint", maxFingerprint, false))
        return problem;
    if (answer.idempotencyKey.empty())
        return "no idempotency key";
    if (auto problem = textProblem(answer.idempotencyKey, "idempotency key", maxKey, false))
        return problem;
    if (auto problem = textProblem(answer.choice, "choice", maxChoice, false))
        return problem;
    if (auto problem = textProblem(answer.text, "text", maxText, true))
        return problem;
    return std::nullopt;
}

// CloudRelay

CloudRelay::CloudRelay(std::shared_ptr<RelayFleet> fleet, std::shared_ptr<CloudDatabase> database,
                       std::unique_ptr<LiveActivityPusher> live, Options options)
    : fleet_(std::move(fleet)), database_(database), cloud_(std::move(database)),
      live_(std::move(live)), options_(std::move(options)) {
    cloud_.setLog([this](const std::string& line) { say("TOLVAN_CLOUD " + line); });
}

void CloudRelay::say(const std::string& line) {
    if (options_.print) {
        options_.print(line);
    } else {
        std::fputs((line + "\n").c_str(), stdout);
        // Flushed line by line so that a reader of a redirected output sees each line at once.
        std::fflush(stdout);
    }
}

std::set<std::string> CloudRelay::authorizedKeys() const {
    // The relay's thread adds keys while others may ask for them, hence the lock and the returned
    // copy.
    std::lock_guard lock(authorizedMutex_);
    return authorized_;
}

std::unique_ptr<CloudRelay> CloudRelay::forApp(Fleet& fleet, Options options) {
    std::string folder = TolvanPaths::directory() + "/cloud";
    std::shared_ptr<LocalCloudStore> store = CloudSchema::openStore();
    // The pusher receives a bare pointer to these defaults; the relay takes shared ownership below
    // so that they outlive this function.
    auto defaults = std::make_shared<UserDefaults>(folder + "/push-delivered.json");
    LiveActivityPusher::Options push;
    if (const char* endpoint = std::getenv("TOLVAN_PUSH_ENDPOINT"))
        push.endpoint = endpoint;
    // The environment only fills a gap: a team ID already given in the options wins.
    if (const char* team = std::getenv("TOLVAN_PUSH_TEAM_ID"); team && options.teamID.empty())
        options.teamID = team;
    if (!options.health)
        options.health = [store] { return store->health(); };
    auto relay = std::make_unique<CloudRelay>(
        std::make_shared<MainQueueRelayFleet>(fleet), store,
        std::make_unique<LiveActivityPusher>(std::make_shared<CurlPushTransport>(), defaults.get(),
                                             push),
        std::move(options));
    relay->ownDefaults_ = defaults;
    return relay;
}

CloudRelay::~CloudRelay() {
    stop();
}

// Times the publishing and reading intervals, and can be replaced through the options. The pause
// between passes uses the steady clock instead and is not affected by it.
Date CloudRelay::now() const {
    return options_.now ? options_.now() : std::chrono::system_clock::now();
}

std::string CloudRelay::describeCloudError(const std::exception& error) {
    if (const auto* cloud = dynamic_cast<const CloudError*>(&error))
        return std::string(cloud->what()) + " [TolvanCloudErrorDomain " +
               std::to_string(static_cast<int>(cloud->code())) + "]";
    // An error of another type is reported in the same form, under the code `other`.
    return std::string(error.what()) + " [TolvanCloudErrorDomain " +
           std::to_string(static_cast<int>(CloudError::Code::other)) + "]";
}

void CloudRelay::start() {
    // A second start while the thread has not been joined does nothing.
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] {
        connect();
        for (;;) {
            // The first pass runs right after connecting, before any pause.
            step();
            if (!pause())
                return;
        }
    });
}

// The caller must hold the cycle's mutex, as the fleet's callbacks change this map from another
// thread.
bool CloudRelay::Cycle::anyAnswered() const {
    return std::any_of(answers.begin(), answers.end(),
                       [](const auto& waiting) { return waiting.second.outcome.has_value(); });
}

// Returns true when the next pass is due and false when the relay is stopping.
bool CloudRelay::pause() {
    // Measured from the end of the pass, so passes never overlap; an outcome that comes in the
    // pause closes its record at once instead of at the next pass.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(pauseSeconds));
    for (;;) {
        {
            std::unique_lock lock(cycle_->mutex);
            cycle_->wake.wait_until(lock, until,
                                    [&] { return cycle_->stopping || cycle_->anyAnswered(); });
            // Stopping comes before outcomes that are ready: their records are left unclosed.
            if (cycle_->stopping)
                return false;
            if (!cycle_->anyAnswered())
                return true; // the pause is over
        }
        // Called outside the lock, because it takes the same mutex and then writes to the store.
        // The deadline stays as computed, so early outcomes do not push the next pass back.
        closeAnswered();
    }
}

void CloudRelay::stop() {
    {
        std::lock_guard lock(cycle_->mutex);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep.
        cycle_->stopping = true;
    }
    cycle_->wake.notify_all();
    // Must come before the join. The relay's thread may be blocked waiting for the main queue, and
    // a stop called on the main thread would otherwise wait for it for ever.
    fleet_->cancel();
    if (thread_.joinable())
        thread_.join();
}

void CloudRelay::connect() {
    try {
        cloud_.ensureZone();
        fleet_->setCloudStatus("connected");
    } catch (const std::exception& error) {
        // Not fatal: the passes start anyway and report their own failures.
        fleet_->setCloudStatus("Cloud store unavailable: " + describeCloudError(error));
    }
}

std::set<AttentionKind> CloudRelay::enabledKinds() {
    static const std::vector<std::pair<std::string, std::vector<AttentionKind>>> groups = {
        {"notifications.questions",
         {AttentionKind::question, AttentionKind::asking, AttentionKind::blocked}},
        {"notifications.plans", {AttentionKind::plan}},
        {"notifications.permissions", {AttentionKind::permission}},
        {"notifications.finished", {AttentionKind::finished, AttentionKind::error}},
    };
    std::set<AttentionKind> kinds;
    // A setting that is missing or not a boolean counts as off. With only questions and finished
    // on, the result is question, asking, blocked, finished and error.
    for (const auto& [key, members] : groups)
        if (fleet_->setting(key).asBool().value_or(false))
            kinds.insert(members.begin(), members.end());
    return kinds;
}

// One pass, in a fixed order. A store failure in the steps for machines, devices, subscriptions,
// route state, cards or pending answers sets the status and ends the pass, and the next one begins
// again at the top. Failures in acknowledging devices, closing answers and publishing the glance
// are handled locally.
void CloudRelay::step() {
    auto failed = [this](const std::exception& error) {
        fleet_->setCloudStatus("Cloud store: " + describeCloudError(error));
    };
    // 0. The store itself: a file truncated or deleted under the app fails no call at once
    // (SQLite works on from what it holds), so it is looked at before anything is trusted.
    if (options_.health) {
        std::optional<std::string> problem;
        try {
            problem = options_.health();
        } catch (const std::exception& error) {
            // A check that throws is treated like one that reports a problem.
            problem = error.what();
        }
        if (problem) {
            // Printed when the problem's text changes, not on each pass, while the status below is
            // set every time.
            if (problem != healthProblem_)
                say("TOLVAN_CLOUD store problem: " + *problem);
            healthProblem_ = problem;
            fleet_->setCloudStatus("Cloud store damaged: " + *problem);
            // Nothing is published or answered in a pass that found the store damaged.
            return;
        }
        if (healthProblem_) {
            healthProblem_.reset();
            fleet_->setCloudStatus("connected");
        }
    }
    // 1. Machine records.
    if (secondsBetween(lastMachinesPublish_, now()) > machinesInterval) {
        try {
            std::set<std::string> excluded;
            JSON excludedSetting = fleet_->setting("machines.excluded");
            if (const auto* items = excludedSetting.asArray())
                for (const JSON& item : *items)
                    if (const auto* label = item.asString())
                        excluded.insert(std::string(*label));
            std::vector<CloudMachine> machines;
            if (options_.machineRecords) {
                machines = options_.machineRecords(excluded);
            } else {
                machines = fleet_->machineLinks();
                std::erase_if(machines, [&](const CloudMachine& machine) {
                    return excluded.contains(machine.label);
                });
            }
            cloud_.publish(machines);
            // Stamped after success, so a failed publish is tried again on the next pass. The
            // device read below is stamped beforehand and waits a full interval after a failure,
            // with the previous list kept.
            lastMachinesPublish_ = now();
        } catch (const std::exception& error) {
            return failed(error);
        }
    }
    // 2. Device list.
    if (secondsBetween(lastDeviceRead_, now()) > deviceReadInterval) {
        lastDeviceRead_ = now();
        try {
            devices_ = cloud_.devices();
        } catch (const std::exception& error) {
            return failed(error);
        }
    }
    // 3. Route decision.
    std::set<AttentionKind> kinds = enabledKinds();
    std::vector<NotificationDestination> destinations;
    for (const auto& device : devices_)
        destinations.push_back(device.notificationDestination());
    NotificationVisibleRoutes gate =
        NotificationMigrationGate::routes(live_->pushKey().has_value(), destinations);
    // 4. Subscriptions.
    bool acknowledged = false;
    try {
        // True once the store confirms the state of the visible subscription; the routes below
        // depend on it.
        acknowledged = cloud_.configureAlertSubscriptions(gate.visibleCloudKitCards);
    } catch (const std::exception& error) {
        return failed(error);
    }
    // 5. Route state: targeted pushes only once the visible subscription is confirmed gone.
    NotificationRouteState routeState;
    // Keeps visible cards on until their removal is confirmed. When the gate wants targeted
    // without visible and the removal is unconfirmed, visible is true and targeted false, so
    // alerts still have a route. Once confirmed, visible becomes false and targeted true.
    routeState.routes.visibleCloudKitCards = gate.targetedAPNs
                                                 ? (gate.visibleCloudKitCards || !acknowledged)
                                                 : gate.visibleCloudKitCards;
    routeState.routes.targetedAPNs = gate.targetedAPNs && acknowledged;
    routeState.routes.silentCloudKitChanges = gate.silentCloudKitChanges;
    routeState.visibleCloudKitDeletionAcknowledged = acknowledged;
    routeState.updatedAt = now();
    try {
        // Saved before the cards are synced: if this fails, the pass ends and no card goes out
        // under a route state that was not recorded.
        cloud_.save(routeState);
    } catch (const std::exception& error) {
        return failed(error);
    }
    // 6.
    if (gate.targetedAPNs && !acknowledged)
        fleet_->setCloudStatus("Cloud store visible alerts still active: waiting for subscription "
                               "deletion acknowledgement");
    // 7. Cards.
    bool visible = routeState.routes.visibleCloudKitCards;
    bool targeted = routeState.routes.targetedAPNs;
    std::vector<AttentionEntry> queue = fleet_->queue();
    TolvanCloud::SyncResult synced;
    try {
        // A route that is off gets an empty set of kinds, but the whole queue is synced either
        // way.
        synced = cloud_.sync(queue, visible ? kinds : std::set<AttentionKind>{},
                             targeted ? kinds : std::set<AttentionKind>{});
    } catch (const std::exception& error) {
        return failed(error);
    }
    // 8. Targeted pushes.
    if (targeted) {
        std::vector<NotificationEvent> events;
        std::map<std::string, CloudCard> cards;
        // Events come only from the cards this sync reports as new.
        for (const auto& card : synced.newCards) {
            events.push_back(
                {card.recordName, card.machine, card.item.card.paneID, card.item.kind});
            // Keyed by the record name, which the matching event carries too.
            cards.emplace(card.recordName, card);
        }
        auto routed = NotificationDeliveryPlanner::targetedRoutes(
            routeState, events, destinations, kinds, NotificationDeliveryTracker());
        live_->sendAlerts(events, routed, cards, options_.teamID);
        for (const auto& device : devices_) {
            if (device.notificationPreferences.pendingSenderAck.empty())
                continue;
            // Caught for each device, so one that fails does not hold back the others.
            try {
                cloud_.acknowledge(device);
            } catch (const std::exception&) {
                // Acknowledged on a later pass: the device keeps its mutes pending until then.
            }
        }
    }
    // This device's own mutes: its desktop alerts read them from the configuration, so from
    // this pass on the sender holds them.
    fleet_->acknowledgeThisDevicesMutes();
    // 9.
    if (synced.saved > 0 || synced.deleted > 0)
        fleet_->setCloudStatus("synced " + std::to_string(queue.size()) + " cards");
    // 10. Answers. Those still with the fleet are not waited for: a machine that is away holds
    // its own answers back, and nothing else.
    closeAnswered();
    std::vector<CloudAnswer> answers;
    try {
        answers = cloud_.pendingAnswers();
    } catch (const std::exception& error) {
        return failed(error);
    }
    for (const auto& answer : answers)
        apply(answer);
    // 11. Live activity.
    live_->update(fleet_->activityState(), devices_, options_.teamID);
    // 12. Glance.
    publishGlance();
    // 13. Device keys.
    if (secondsBetween(lastDeviceCheck_, now()) > deviceCheckInterval) {
        lastDeviceCheck_ = now();
        if (options_.authorizeDevice)
            for (const auto& device : devices_) {
                // A key already authorized is skipped. One the callback refused is not recorded,
                // so it is offered again at the next check.
                if (device.publicKey.empty() || authorized_.contains(device.publicKey))
                    continue;
                if (options_.authorizeDevice(device.publicKey, "tolvan-" + device.name)) {
                    // Only the insertion needs the lock here: this thread alone changes the set,
                    // so it can read it above without locking, but `authorizedKeys` may be copying
                    // it.
                    std::lock_guard lock(authorizedMutex_);
                    authorized_.insert(device.publicKey);
                }
            }
    }
}

void CloudRelay::publishGlance() {
    FleetGlance glance = fleet_->glance();
    bool same = glance.showsSame(publishedGlance_);
    // Both cases are spaced out, an unchanged glance by its own interval, so it is still written
    // again from time to time.
    double wait = same ? glanceSameInterval : glanceChangedInterval;
    if (!(secondsBetween(lastGlancePublish_, now()) > wait))
        return;
    lastGlancePublish_ = now(); // failures are spaced by the same gaps as successes
    try {
        cloud_.publish(glance);
        // Set only after a successful write, so after a failure the glance is still compared with
        // the last one that was written.
        publishedGlance_ = glance;
        glanceProblem_.reset();
    } catch (const std::exception& error) {
        std::string text = describeCloudError(error);
        // The same failure repeated is printed once. A success clears the text, so the failure is
        // printed again if it returns.
        if (text != glanceProblem_) {
            say("TOLVAN_GLANCE could not write: " + text);
        }
        glanceProblem_ = text;
    }
}

// A failed write is dropped, which works because the outcome can be had again: it was remembered
// beforehand or, for a rejected answer, follows from the same record on the next read.
void CloudRelay::finish(const CloudAnswer& answer, const std::string& outcome) {
    try {
        cloud_.finish(answer, outcome);
    } catch (const std::exception&) {
        // The record stays new; the next pass meets it again and closes it with the remembered
        // outcome, without answering a second time.
    }
}

void CloudRelay::remember(const std::string& key, const std::string& outcome) {
    // The first outcome for a key stands. A repeated key is not queued a second time, so the order
    // list holds each remembered key once.
    if (applied_.emplace(key, outcome).second) {
        appliedOrder_.push_back(key);
        // Bounds the memory by dropping the oldest key. An answer with a dropped key is no longer
        // recognised as a repeat.
        if (appliedOrder_.size() > rememberedAnswers) {
            applied_.erase(appliedOrder_.front());
            appliedOrder_.pop_front();
        }
    }
}

std::size_t CloudRelay::waitingAnswers() const {
    std::lock_guard lock(cycle_->mutex);
    // Includes answers whose outcome has come but has not been closed yet.
    return cycle_->answers.size();
}

// Works in two steps: the answered entries are moved out under the lock, then their records are
// written without it, so a fleet callback is not held up by the store.
void CloudRelay::closeAnswered() {
    std::vector<Cycle::Waiting> answered;
    {
        std::lock_guard lock(cycle_->mutex);
        for (auto at = cycle_->answers.begin(); at != cycle_->answers.end();) {
            if (at->second.outcome) {
                answered.push_back(std::move(at->second));
                at = cycle_->answers.erase(at);
            } else {
                ++at;
            }
        }
    }
    for (const Cycle::Waiting& waiting : answered) {
        std::string message = waiting.outcome->message();
        // Remembered before the record is closed: if the write fails, the next pass finds the key
        // and does not send the answer again.
        remember(waiting.answer.idempotencyKey, message);
        finish(waiting.answer, message);
    }
}

// Takes one pending record through the checks and, if they pass, to the fleet. Rejected, repeated
// and stale answers are closed here; an accepted one is closed later by `closeAnswered`, when its
// outcome is known.
void CloudRelay::apply(const CloudAnswer& answer) {
    if (auto problem = answerProblem(answer)) {
        finish(answer, "rejected: " + *problem);
        return;
    }
    // Seen again because closing its record failed or a second record carries the same key. It is
    // closed with the first outcome and the agent is not answered twice.
    if (auto known = applied_.find(answer.idempotencyKey); known != applied_.end()) {
        finish(answer, known->second);
        return;
    }
    {
        std::lock_guard lock(cycle_->mutex);
        // Still with the fleet (its machine away): read again, it is left to the first; and
        // another answer to the same item is matched once the first has its outcome, when the
        // item has either gone or come back.
        if (cycle_->answers.contains(answer.idempotencyKey) ||
            std::any_of(cycle_->answers.begin(), cycle_->answers.end(), [&](const auto& waiting) {
                return waiting.second.answer.fingerprint == answer.fingerprint;
            }))
            return;
    }
    std::vector<AttentionEntry> queue = fleet_->queue();
    // The match is on the exact text of the fingerprint, against a queue snapshot read afresh for
    // each answer.
    auto entry = std::find_if(queue.begin(), queue.end(), [&](const AttentionEntry& entry) {
        return entry.item.fingerprint.description() == answer.fingerprint;
    });
    if (entry == queue.end()) {
        remember(answer.idempotencyKey, std::string(staleOutcome));
        finish(answer, std::string(staleOutcome));
        return;
    }
    {
        std::lock_guard lock(cycle_->mutex);
        // Registered before the fleet is called, because the callback finds its entry by key and
        // may run before that call returns. The lock must be released by then, as the callback
        // takes it too.
        cycle_->answers.emplace(answer.idempotencyKey, Cycle::Waiting{answer, std::nullopt});
    }
    // Held weakly: an answer kept for an absent machine can outlive the relay, and its callback
    // then does nothing.
    std::weak_ptr<Cycle> cycle = cycle_;
    const std::string key = answer.idempotencyKey;
    fleet_->answer(*entry, answer.choice, answer.text, answer.selectionScope,
                   [cycle, key](std::optional<AnswerOutcome> outcome) {
                       auto shared = cycle.lock();
                       if (!shared)
                           return;
                       {
                           std::lock_guard lock(shared->mutex);
                           auto waiting = shared->answers.find(key);
                           if (waiting == shared->answers.end())
                               return;
                           if (!outcome) {
                               // The app is stopping: the record stays new for the next run.
                               shared->answers.erase(waiting);
                               return;
                           }
                           waiting->second.outcome = std::move(outcome);
                       }
                       // Ends the pause early, so the relay's thread closes the record without
                       // waiting for the next pass.
                       shared->wake.notify_all();
                   });
    closeAnswered(); // an outcome the fleet had at once
}

} // namespace tolvan
