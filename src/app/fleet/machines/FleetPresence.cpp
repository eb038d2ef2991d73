/*
 * Builds this device's description from `thisDevice`, the fleet's machines and the relay links,
 * and hands it out two ways: into the box under its lock, and as a job on the sender of each
 * machine that has a link. Changes to the relay links or the cloud store end in publish(), which
 * takes one copy and uses it for both. Main-thread state is read only on the main thread; the
 * reading thread merely posts its result back.
 */
#include "app/fleet/machines/FleetPresence.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/machines/LinksLine.hpp"
#include "platform/ThreadName.hpp"

#include <thread>

namespace tolvan {

DevicePresence FleetPresence::current() const {
    DevicePresence presence = thisDevice;
    // Rebuilt from nothing on each call, so links set on `thisDevice` itself never show.
    presence.links.clear();
    for (const auto& state : fleet_.machines()) {
        // A connected machine has no problem, whatever error text it kept from before.
        std::optional<std::string> problem;
        if (!state->connected())
            problem = state->lastError();
        presence.links.push_back(
            {state->name(), state->endpoint().via(), state->connected(), problem});
    }
    presence.links.insert(presence.links.end(), relayLinks_.begin(), relayLinks_.end());
    return presence;
}

void FleetPresence::store() {
    std::lock_guard<std::mutex> guard(box_->lock);
    box_->stored = current();
}

void FleetPresence::setRelayLinks(std::vector<DevicePresence::Link> links) {
    if (links == relayLinks_)
        return;
    relayLinks_ = std::move(links);
    publish();
}

std::string FleetPresence::buildOf(std::string_view version) {
    if (version.empty() || version == "1")
        return "local";
    return std::string(version);
}

void FleetPresence::resolveCloudStore(bool enabled,
                                      std::function<std::optional<std::string>()> read,
                                      const std::shared_ptr<MainQueue>& main,
                                      std::weak_ptr<bool> alive) {
    if (!enabled) {
        thisDevice.cloudStore = "off";
        store();
        return;
    }
    thisDevice.cloudStore = "unknown";
    store();
    // Reading the executable takes a moment and must not hold the launch: the answer comes back
    // to the main thread, where the fleet is checked before the presence is touched.
    std::weak_ptr<MainQueue> queue = main;
    // `this` is captured but not used on the thread itself: only the posted step touches it, after
    // `alive` has been checked on the main thread.
    std::thread([this, read = std::move(read), queue, alive = std::move(alive)] {
        nameThisThread("tolvan.presence");
        std::optional<std::string> found;
        try {
            found = read();
        } catch (const std::exception&) {
        }
        if (auto target = queue.lock())
            target->post([this, alive, found] {
                if (!alive.lock())
                    return;
                // A read that threw, gave nothing or gave "" all end here as "development".
                thisDevice.cloudStore = found && !found->empty() ? *found : "development";
                publish();
            });
    }).detach();
}

void FleetPresence::publish() {
    DevicePresence now = current();
    {
        std::lock_guard<std::mutex> guard(box_->lock);
        // linksOutput runs with the box locked, so it must not call store() or publish(), which
        // take the same mutex.
        if (!box_->stored || box_->stored->links != now.links) {
            std::string line = linksLine(now.links);
            if (linksOutput)
                linksOutput(line);
        }
        box_->stored = now;
    }
    for (const auto& state : fleet_.machines()) {
        if (!state->link)
            continue;
        // The job holds its own link and presence, so later changes on the main thread do not
        // reach it.
        state->sender().async([link = state->link, now] {
            try {
                link->send(now);
            } catch (const std::exception&) {
            }
        });
    }
}

} // namespace tolvan
