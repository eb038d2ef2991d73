/*
 * Runs the pairing watch as a chain of asynchronous steps: watch() takes a new generation and
 * reads a baseline list, opened() stores it and arms the timer, and poll() compares later reads
 * with it. Results come back through the main queue, where the alive flag and the generation are
 * checked before a field is touched, so a second watch() or dismiss() ends the chain by raising
 * the number. The lasting joined flag is written by begin() or dismiss(), not at the moment a
 * phone is found.
 */
#include "app/relay/PhoneArrival.hpp"

#include "app/fleet/FleetDefaults.hpp"
#include "app/fleet/MainQueue.hpp"

#include <utility>

namespace tolvan {

std::optional<CloudDevice> PhoneArrivalDiff::newlyArrived(const std::vector<CloudDevice>& before,
                                                          const std::vector<CloudDevice>& after,
                                                          const std::set<std::string>& authorized) {
    // With A before, A, B and C after, and only C authorised, B is passed over and C is returned.
    std::set<std::string> known;
    for (const CloudDevice& device : before)
        known.insert(device.publicKey);
    for (const CloudDevice& device : after)
        if (!known.contains(device.publicKey) && authorized.contains(device.publicKey))
            return device;
    return std::nullopt;
}

PhoneArrival::PhoneArrival(std::shared_ptr<MainQueue> main, Source source, FleetDefaults& defaults,
                           std::function<Date()> now)
    : main_(std::move(main)), source_(std::move(source)), defaults_(defaults), now_(std::move(now)),
      shownAt_(this->now()) {}

PhoneArrival::~PhoneArrival() {
    *alive_ = false;
}

Date PhoneArrival::now() const {
    return now_ ? now_() : std::chrono::system_clock::now();
}

bool PhoneArrival::phoneJoined() const {
    return defaults_.value(joinedKey).asBool().value_or(false);
}

void PhoneArrival::changed() {
    if (onChange)
        onChange();
}

void PhoneArrival::read(std::uint64_t generation, std::function<void(DeviceRead)> then) {
    if (!source_.readDevices) {
        then(std::nullopt);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MainQueue> weakMain = main_;
    // The callback may run on another thread, so it uses its captures alone; generation_ is
    // compared inside the posted task.
    source_.readDevices([this, alive, weakMain, generation, then](DeviceRead devices) {
        auto main = weakMain.lock();
        if (!main)
            return;
        main->post([this, alive, generation, then, devices = std::move(devices)] {
            auto held = alive.lock();
            if (!held || !*held || generation != generation_)
                return;
            then(devices);
        });
    });
}

void PhoneArrival::begin(bool atLaunch) {
    if (!atLaunch || !source_.enabled)
        return;
    // The number is taken without raising it, so a watch() or dismiss() during this read voids the
    // launch check.
    std::uint64_t generation = generation_;
    read(generation, [this](DeviceRead devices) {
        if (phoneJoined())
            return;
        if (!devices || devices->empty())
            watch();
        else
            defaults_.set(joinedKey, JSON(true)); // a phone joined before this launch
    });
}

void PhoneArrival::watch() {
    std::uint64_t generation = ++generation_;
    bool wasWatching = watching_;
    watching_ = true;
    if (!wasWatching)
        changed();
    // A failed read gives an empty baseline; any authorised device found later then counts as new.
    read(generation,
         [this](DeviceRead devices) { opened(devices.value_or(std::vector<CloudDevice>{})); });
}

void PhoneArrival::opened(const std::vector<CloudDevice>& devices) {
    before_ = devices;
    arrived_.reset();
    shownAt_ = now();
    showing_ = true;
    changed();
    schedulePoll(generation_);
}

void PhoneArrival::schedulePoll(std::uint64_t generation) {
    std::weak_ptr<bool> alive = alive_;
    main_->postAfter(pollInterval, [this, alive, generation] {
        auto held = alive.lock();
        if (held && *held && generation == generation_)
            poll(generation);
    });
}

void PhoneArrival::poll(std::uint64_t generation) {
    read(generation, [this, generation](DeviceRead devices) {
        std::optional<CloudDevice> found = PhoneArrivalDiff::newlyArrived(
            before_, devices.value_or(std::vector<CloudDevice>{}),
            source_.authorized ? source_.authorized() : std::set<std::string>{});
        if (found) {
            arrived_ = std::move(found);
            watching_ = false;
            changed();
            return;
        }
        // The next poll is armed after this read has answered, so the reads of one watch do not
        // overlap. A failed read finds nothing and leads here too.
        schedulePoll(generation);
    });
}

void PhoneArrival::dismiss() {
    ++generation_;
    bool differs = watching_ || showing_;
    watching_ = false;
    if (arrived_)
        defaults_.set(joinedKey, JSON(true));
    showing_ = false;
    if (differs)
        changed();
}

} // namespace tolvan
