#include "core/daemon/relays/PanexSnapshotWatch.hpp"

namespace tolvan {

bool SnapshotWatchState::stopped() {
    std::lock_guard guard(lock_);
    return stopped_;
}

void SnapshotWatchState::pause(double seconds) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return stopped_; });
}

std::shared_ptr<LineChannel> SnapshotWatchState::takeChannel() {
    std::lock_guard guard(lock_);
    return std::exchange(channel_, nullptr);
}

void SnapshotWatchState::loopStarted() {
    std::lock_guard guard(lock_);
    loop_ = std::this_thread::get_id();
}

bool SnapshotWatchState::deliver(const std::function<void()>& callback) {
    std::lock_guard calling(calling_);
    if (stopped())
        return false;
    callback();
    return true;
}

void SnapshotWatchState::close() {
    std::shared_ptr<LineChannel> channel;
    bool inLoop;
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        channel = channel_;
        inLoop = loop_ == std::this_thread::get_id();
    }
    wake_.notify_all();
    if (channel)
        channel->close();
    if (!inLoop)
        std::lock_guard wait(calling_);
}

std::shared_ptr<LineChannel> SnapshotWatchState::Opener::open(double timeout) const {
    std::shared_ptr<LineChannel> channel = base_->open(timeout);
    {
        std::lock_guard guard(owner_->lock_);
        if (!owner_->stopped_) {
            owner_->channel_ = channel;
            return channel;
        }
    }
    channel->close();
    throw SocketError::closed();
}

std::optional<std::string> keybindingsProfile(const std::string& data) {
    JSON value = JSON::parse(data);
    if (!value.asObject())
        throw JSONError("a snapshot is an object");
    const JSON* member = value.member("server_keybindings_toml");
    if (member == nullptr || member->isNull())
        return std::nullopt;
    if (const auto* text = member->asString())
        return *text;
    throw JSONError("server_keybindings_toml is not text");
}

std::unique_ptr<PanexSnapshotWatch<std::optional<std::string>>>
watchPanexKeybindings(const DaemonClient& client,
                      std::function<void(const std::optional<std::string>&)> receive) {
    return std::make_unique<PanexSnapshotWatch<std::optional<std::string>>>(
        client, keybindingsProfile, std::move(receive));
}

std::unique_ptr<PanexSnapshotWatch<PanexUpdatesSnapshot>>
watchPanexUpdates(const DaemonClient& client,
                  std::function<void(const PanexUpdatesSnapshot&)> receive,
                  std::function<void()> interrupted) {
    return std::make_unique<PanexSnapshotWatch<PanexUpdatesSnapshot>>(
        client, [](const std::string& data) { return projectUpdatesSnapshot(data); },
        std::move(receive), std::move(interrupted));
}

} // namespace tolvan
