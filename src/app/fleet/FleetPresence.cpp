/*
 * Builds this device's presence from the fleet's machines followed by the relay links. Storing
 * only leaves it in the lock-guarded box, while publishing also reports a changed links line and
 * queues a send to each machine that has a link. New relay links are published only when they
 * differ from the ones held.
 */
#include "app/fleet/FleetPresence.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/LinksLine.hpp"

namespace tolvan {

DevicePresence FleetPresence::current() const {
    DevicePresence presence = thisDevice;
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

void FleetPresence::publish() {
    DevicePresence now = current();
    {
        // The lock is held while linksOutput runs, so that callback must not call store() or
        // publish(): std::mutex is not recursive.
        std::lock_guard<std::mutex> guard(box_->lock);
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
        state->sender().async([link = state->link, now] {
            try {
                link->send(now);
            } catch (const std::exception&) {
            }
        });
    }
}

} // namespace tolvan
