// The subscribers' feeds and the devices that said hello on them: a connection's feed, its end,
// and the "devices" event every subscriber gets when the roster changes.

#include "core/daemon/TolvanDaemon.hpp"

namespace tolvan {

// Looks the connection up by its address alone; a socket that never subscribed, or that drop has
// already erased, gives nullptr.
std::shared_ptr<SubscriberFeed> TolvanDaemon::feed(const LineSocket* socket) {
    std::lock_guard guard(lock_);
    auto found = subscribers_.find(socket);
    return found == subscribers_.end() ? nullptr : found->second;
}

// Erases the connection's entries under lock_ before the roster is told, so the "devices" event
// sent from here no longer goes to the leaving subscriber.
void TolvanDaemon::drop(const std::shared_ptr<LineSocket>& socket) {
    bool hadWatches = false;
    {
        std::lock_guard guard(lock_);
        subscribers_.erase(socket.get());
        hadWatches = watches_.erase(socket.get()) > 0;
        clients_.erase(socket.get());
    }
    socket->close();
    if (devices_.left(socket.get(), engine_->now()))
        sendDevices();
    // Only a connection that had an entry in watches_ can change what is watched, so others leave
    // the arming alone.
    if (hadWatches)
        scheduleArming();
}

std::string TolvanDaemon::devicesEvent() {
    JSON::Array list;
    for (const ConnectedDevice& device : devices_.devices(engine_->now()))
        list.push_back(device.encode());
    return JSON(JSON::Object{{"devices", std::move(list)}, {"event", "devices"}}).serialized();
}

void TolvanDaemon::sendDevices() {
    std::vector<std::shared_ptr<SubscriberFeed>> feeds;
    {
        // The copied shared pointers keep each feed alive once lock_ is released, even if drop
        // erases its subscriber before the line is sent.
        std::lock_guard guard(lock_);
        for (const auto& [key, feed] : subscribers_)
            feeds.push_back(feed);
    }
    std::string line = devicesEvent();
    for (const auto& feed : feeds)
        feed->sendLine(line);
}

// False means the presence was null or did not decode, and the roster is untouched; true means it
// was taken, even when no event had to go out.
bool TolvanDaemon::hello(const JSON* presence, const std::shared_ptr<LineSocket>& socket) {
    if (presence == nullptr)
        return false;
    DevicePresence device;
    try {
        device = DevicePresence::decode(*presence);
    } catch (const std::exception&) {
        return false;
    }
    if (devices_.hello(device, socket.get(), engine_->now()))
        sendDevices();
    return true;
}

} // namespace tolvan
