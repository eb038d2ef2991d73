#pragma once
// Pairing a phone with the hub: at launch it decides whether the pairing tutorial is needed, and
// while the tutorial is open it watches the cloud's device list until a new phone has joined and
// the relay has authorised its key; then the tutorial names that phone. Once a phone has joined,
// "tutorial.phoneJoined" records it for good.
//
// Threads: every call and every field belongs to the main queue's thread. Device lists are read
// off it (the source calls back on any thread) and come back through the main queue.

#include "app/fleet/FleetTypes.hpp"
#include "app/relay/TolvanCloud.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

class FleetDefaults;
class MainQueue;

namespace PhoneArrivalDiff {
/// The first device of `after` whose key was not among `before`'s and is among the keys the relay
/// authorised; devices are told apart by their public key alone.
std::optional<CloudDevice> newlyArrived(const std::vector<CloudDevice>& before,
                                        const std::vector<CloudDevice>& after,
                                        const std::set<std::string>& authorized);
} // namespace PhoneArrivalDiff

class PhoneArrival {
public:
    static constexpr const char* joinedKey = "tutorial.phoneJoined";
    static constexpr double pollSeconds = 3;

    /// A device list, or nothing when it could not be read.
    using DeviceRead = std::optional<std::vector<CloudDevice>>;
    struct Source {
        /// Whether the cloud runs in this build; without it the launch check does nothing.
        bool enabled = false;
        /// Reads the device list and calls back once, on any thread.
        std::function<void(std::function<void(DeviceRead)> done)> readDevices;
        /// The keys the relay has authorised in this run; any thread.
        std::function<std::set<std::string>()> authorized;
    };

    PhoneArrival(std::shared_ptr<MainQueue> main, Source source, FleetDefaults& defaults,
                 std::function<Date()> now = {});
    ~PhoneArrival();
    PhoneArrival(const PhoneArrival&) = delete;
    PhoneArrival& operator=(const PhoneArrival&) = delete;

    /// The launch check: opens the tutorial on a hub without any device (or whose devices could
    /// not be read) that never saw a phone join; records a join silently when devices exist.
    void begin(bool atLaunch);
    /// Opens the tutorial with the devices known now and watches for a new one; a watch already
    /// running is replaced.
    void watch();
    /// Closes the tutorial; records the join when a phone arrived.
    void dismiss();

    bool showing() const { return showing_; }
    Date shownAt() const { return shownAt_; }
    const std::optional<CloudDevice>& arrived() const { return arrived_; }
    const std::vector<CloudDevice>& before() const { return before_; }
    /// Whether a poll loop runs (or the device read that starts one is under way).
    bool watching() const { return watching_; }
    bool phoneJoined() const;
    /// Expires with this object: callers that may outlive it check it before a call.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    /// Called after any field took a different value.
    std::function<void()> onChange;
    /// Seconds between two reads of the device list while watching.
    double pollInterval = pollSeconds;

private:
    /// Reads the device list and hands it to `then` on the main queue, unless this object is gone
    /// or `generation` is no longer current by then.
    void read(std::uint64_t generation, std::function<void(DeviceRead)> then);
    void poll(std::uint64_t generation);
    void schedulePoll(std::uint64_t generation);
    void opened(const std::vector<CloudDevice>& devices);
    Date now() const;
    void changed();

    std::shared_ptr<MainQueue> main_;
    Source source_;
    FleetDefaults& defaults_;
    std::function<Date()> now_;
    std::vector<CloudDevice> before_;
    bool watching_ = false;
    std::optional<CloudDevice> arrived_;
    Date shownAt_;
    bool showing_ = false;
    /// Numbers the watch that is current: a new watch or a dismissal makes every read and poll of
    /// an older one void, which is how the running loop is cancelled.
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
