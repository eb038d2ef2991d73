#include "app/administration/UpdatesWatch.hpp"

#include "app/administration/AdminTexts.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "core/daemon/relays/PanexSnapshotWatch.hpp"

namespace tolvan {

namespace {

constexpr double kDismissSeconds = 15;

UpdatesWatch::Starter defaultStarter() {
    return [](const DaemonClient& client, std::function<void(const PanexUpdatesSnapshot&)> receive,
              std::function<void()> interrupted) -> std::function<void()> {
        std::shared_ptr<PanexSnapshotWatch<PanexUpdatesSnapshot>> watch =
            watchPanexUpdates(client, std::move(receive), std::move(interrupted));
        return [watch] { watch->close(); };
    };
}

/// The client-shell endpoint of generation 1, as the server's ping reports it.
bool speaksEndpoint(const JSON& ping) {
    const JSON* capabilities = ping.member("capabilities");
    const JSON* generation =
        capabilities ? capabilities->member("endpoint_protocol_generation") : nullptr;
    return generation && generation->asInt() == 1;
}

} // namespace

std::string dismissFailure(const std::string& title, const std::string& failure) {
    return "Could not mark " + title + " as read: " + failure;
}

UpdatesWatch::UpdatesWatch(Starter starter)
    : starter_(starter ? std::move(starter) : defaultStarter()) {}

UpdatesWatch::~UpdatesWatch() {
    if (closeWatch_)
        closeWatch_();
}

void UpdatesWatch::start(Fleet& fleet, const std::string& machine) {
    if (fleet_ != &fleet || !fleetAlive_.lock() || machine_ != machine)
        stop();
    fleet_ = &fleet;
    fleetAlive_ = fleet.alive();
    machine_ = machine;
    active_ = true;
    reconcile();
}

void UpdatesWatch::teardown() {
    if (closeWatch_)
        closeWatch_();
    closeWatch_ = nullptr;
    watchID_ = 0;
    instance_.clear();
    connection_.clear();
    snapshot.reset();
    reading.reset();
    error.reset();
    pending.clear();
    read.clear();
}

void UpdatesWatch::stop() {
    active_ = false;
    teardown();
    notify();
}

void UpdatesWatch::reconcile() {
    if (!active_ || !fleetAlive_.lock() || !machine_)
        return;
    MachineState* m = fleet_->machine(*machine_);
    const bool watchable = m && m->connected() && m->panexPing && speaksEndpoint(*m->panexPing);
    if (watchable && watchID_ != 0 && instance_ == m->instanceID() &&
        connection_ == m->connectionGeneration())
        return;
    teardown();
    if (!watchable) {
        status = !m || !m->connected() ? Status::disconnected
                 : m->panexPing        ? Status::unsupported
                                       : Status::loading;
        notify();
        return;
    }
    status = Status::loading;
    instance_ = m->instanceID();
    connection_ = m->connectionGeneration();
    const int watch = watchID_ = ++nextWatch_;
    std::weak_ptr<UpdatesWatch> weak = weak_from_this();
    std::weak_ptr<MainQueue> main = fleet_->mainQueue();
    closeWatch_ = starter_(
        DaemonClient(m->opener()),
        [weak, main, watch](const PanexUpdatesSnapshot& s) {
            if (auto queue = main.lock())
                queue->post([weak, watch, s] {
                    auto self = weak.lock();
                    if (!self || !self->isCurrent(watch))
                        return;
                    if (self->snapshot == s && self->status == Status::ready)
                        return;
                    self->snapshot = s;
                    self->status = Status::ready;
                    self->notify();
                });
        },
        [weak, main, watch] {
            if (auto queue = main.lock())
                queue->post([weak, watch] {
                    auto self = weak.lock();
                    if (!self || !self->isCurrent(watch) || self->status == Status::reconnecting)
                        return;
                    self->status = Status::reconnecting; // the last entries stay listed
                    self->notify();
                });
        });
    notify();
}

bool UpdatesWatch::isCurrent(int watch) const {
    if (!active_ || watch == 0 || watchID_ != watch || !machine_ || !fleetAlive_.lock())
        return false;
    const MachineState* m = fleet_->machine(*machine_);
    return m && m->connected() && instance_ == m->instanceID() &&
           connection_ == m->connectionGeneration();
}

std::vector<UpdateEntry> UpdatesWatch::items() const {
    std::vector<UpdateEntry> out;
    if (!snapshot)
        return out;
    if (const auto& notes = snapshot->releaseNotes)
        out.push_back(
            {{notes->version, std::nullopt}, "Release notes", notes->body, notes->preview});
    if (const auto& a = snapshot->announcement) {
        UpdateEntry::ID id{a->version, a->id};
        if (!pending.count(id) && !read.count(id))
            out.push_back({id, a->title, a->body, a->preview});
    }
    return out;
}

bool UpdatesWatch::canMarkRead(const UpdateEntry::ID& id) const {
    if (!isCurrent(watchID_) || pending.count(id) || read.count(id) || !snapshot)
        return false;
    if (!id.announcement)
        return snapshot->releaseNotes && snapshot->releaseNotes->version == id.version;
    return snapshot->announcement && snapshot->announcement->id == *id.announcement &&
           snapshot->announcement->version == id.version;
}

void UpdatesWatch::open(const UpdateEntry::ID& id) {
    for (const auto& entry : items())
        if (entry.id == id) {
            reading = entry;
            notify();
            return;
        }
}

void UpdatesWatch::close() {
    if (!reading)
        return;
    reading.reset();
    notify();
}

void UpdatesWatch::dismiss() {
    if (!reading || !canMarkRead(reading->id) || !machine_ || !fleetAlive_.lock() ||
        !fleet_->machine(*machine_))
        return;
    const UpdateEntry entry = *reading;
    JSON::Object params{{"version", entry.id.version}};
    std::string method = "release_notes.dismiss";
    if (entry.id.announcement) {
        params["id"] = *entry.id.announcement;
        method = "product_announcement.dismiss";
    }
    pending.insert(entry.id);
    reading.reset();
    error.reset();
    notify();
    std::weak_ptr<UpdatesWatch> weak = weak_from_this();
    const int watch = watchID_;
    FleetCalls(*fleet_).daemonRequest(
        *machine_, "panex", JSON::Object{{"method", method}, {"params", JSON(params)}},
        kDismissSeconds, [weak, watch, entry](const CallResult& result) {
            auto self = weak.lock();
            if (!self || !self->isCurrent(watch))
                return;
            self->pending.erase(entry.id);
            std::optional<std::string> failure;
            if (const auto* f = callFailure(result))
                failure = failureText(*f);
            else if (!std::get<JSON>(result).asObject())
                failure = kAnswerUnreadable;
            if (failure)
                self->error = dismissFailure(entry.title, *failure);
            else
                self->read.insert(entry.id);
            self->notify();
        });
}

} // namespace tolvan
