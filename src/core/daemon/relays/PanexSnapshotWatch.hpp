#pragma once
// Follows the multiplexer's own state (its key bindings, its release notes and announcements)
// from the snapshots its client-shell endpoint sends, reached through a daemon's shell relay so
// that any machine can be followed. Each snapshot is turned into a value by a projection; a
// value equal to the last one delivered on the same connection is not delivered again. Any
// failure ends only the connection: the watch says it was interrupted and connects again after
// a pause of 0.5 s that doubles up to 30 s while nothing arrives.
//
// Threads: one background thread per watch runs the loop and the callbacks (never under the
// watch's lock); close() from any thread wakes the pause, breaks a blocked read and waits for a
// callback in flight, so what the callbacks use may go once it returns (close() from inside a
// callback does not wait for itself). The loop holds the watch's state: a watch that is not
// closed keeps running.

#include "core/daemon/client/DaemonClient.hpp"
#include "core/daemon/relays/PanexShellRelay.hpp"
#include "core/panex/PanexUpdates.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace tolvan {

/// The shared part of every snapshot watch: its stop flag and the channel of its connection.
class SnapshotWatchState {
public:
    /// True once closed.
    bool stopped();
    /// Waits up to `seconds` unless closed meanwhile.
    void pause(double seconds);
    /// Takes the current channel (leaving none) so that the loop can close it.
    std::shared_ptr<LineChannel> takeChannel();
    /// Marks the calling thread as the loop's, whose callbacks close() does not wait for.
    void loopStarted();
    /// Runs `callback` unless closed; close() waits for it meanwhile. False once closed.
    bool deliver(const std::function<void()>& callback);
    /// Stops the watch; once it returns no callback runs (unless called from one).
    void close();

    /// Opens channels through `base` and records each as the watch's current one; refuses
    /// once the watch is closed.
    class Opener : public LineChannelOpener {
    public:
        Opener(std::shared_ptr<const LineChannelOpener> base,
               std::shared_ptr<SnapshotWatchState> owner)
            : base_(std::move(base)), owner_(std::move(owner)) {}
        std::shared_ptr<LineChannel> open(double timeout) const override;
        std::string label() const override { return base_->label(); }

    private:
        std::shared_ptr<const LineChannelOpener> base_;
        std::shared_ptr<SnapshotWatchState> owner_;
    };

private:
    // Lock order: calling_, then lock_.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;                 // lock_
    std::shared_ptr<LineChannel> channel_; // lock_
    std::thread::id loop_;                 // lock_
    // Held by the loop across a look at the flag and the callback it allows, and taken by
    // close() after it sets the flag: a callback that saw the watch open ends before close()
    // returns.
    std::mutex calling_;
};

template <typename Value> class PanexSnapshotWatch {
public:
    using Project = std::function<Value(const std::string& data)>;

    PanexSnapshotWatch(
        const DaemonClient& client, Project project, std::function<void(const Value&)> receive,
        std::function<void()> interrupted = [] {})
        : state_(std::make_shared<SnapshotWatchState>()) {
        auto opener = std::make_shared<SnapshotWatchState::Opener>(client.opener(), state_);
        std::thread([state = state_, opener, project = std::move(project),
                     receive = std::move(receive), interrupted = std::move(interrupted)] {
            state->loopStarted();
            loop(*state, opener, project, receive, interrupted);
        }).detach();
    }
    ~PanexSnapshotWatch() = default;
    PanexSnapshotWatch(const PanexSnapshotWatch&) = delete;
    PanexSnapshotWatch& operator=(const PanexSnapshotWatch&) = delete;

    void close() { state_->close(); }

private:
    static void loop(SnapshotWatchState& state,
                     const std::shared_ptr<SnapshotWatchState::Opener>& opener,
                     const Project& project, const std::function<void(const Value&)>& receive,
                     const std::function<void()>& interrupted) {
        double delay = 0.5;
        while (!state.stopped()) {
            std::unique_ptr<PanexShellLink> link;
            try {
                link = DaemonClient(opener).openPanexShell(3);
                std::optional<Value> last;
                while (!state.stopped()) {
                    auto message = link->read();
                    if (!message)
                        break;
                    const auto* control = std::get_if<panex::PanexEndpointControl>(&*message);
                    if (control == nullptr || control->kind != "shell.snapshot.v1")
                        continue;
                    Value value = project(control->data);
                    if (!(last && *last == value)) {
                        last = value;
                        state.deliver([&] { receive(value); });
                    }
                    delay = 0.5;
                }
            } catch (const std::exception&) {
            }
            if (link)
                link->close();
            if (auto channel = state.takeChannel())
                channel->close();
            if (!state.deliver(interrupted))
                return;
            state.pause(delay);
            delay = std::min(delay * 2, 30.0);
        }
    }

    std::shared_ptr<SnapshotWatchState> state_;
};

/// The server's key bindings as TOML text, from a snapshot's "server_keybindings_toml" (none
/// when absent or null). Throws when the text is not a JSON object or the member is of another
/// kind.
std::optional<std::string> keybindingsProfile(const std::string& data);

/// Follows a machine's multiplexer key bindings.
std::unique_ptr<PanexSnapshotWatch<std::optional<std::string>>>
watchPanexKeybindings(const DaemonClient& client,
                      std::function<void(const std::optional<std::string>&)> receive);

/// Follows a machine's multiplexer release notes, announcement and configuration diagnostic.
std::unique_ptr<PanexSnapshotWatch<PanexUpdatesSnapshot>> watchPanexUpdates(
    const DaemonClient& client, std::function<void(const PanexUpdatesSnapshot&)> receive,
    std::function<void()> interrupted = [] {});

} // namespace tolvan
