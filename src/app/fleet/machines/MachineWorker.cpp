#include "app/fleet/machines/MachineWorker.hpp"

#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHBridgeOpener.hpp"
#include "app/ssh/TunnelOpener.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <pthread.h>
#include <thread>

namespace tolvan {

double MachineWorker::nextDelay(double delay) {
    return std::min(delay * 2, maxDelay);
}

MachineWorker::MachineWorker(const std::string& machine,
                             std::shared_ptr<const LineChannelOpener> opener,
                             std::shared_ptr<PresenceBox> presence, Deliver deliver)
    : control_(std::make_shared<Control>()) {
    std::thread thread(&MachineWorker::run, control_, std::move(opener), std::move(presence),
                       std::move(deliver));
    // Linux limits thread names to 15 bytes.
    std::string name = ("tolvan.watch." + machine).substr(0, 15);
    pthread_setname_np(thread.native_handle(), name.c_str());
    thread.detach();
}

MachineWorker::~MachineWorker() {
    cancel();
}

void MachineWorker::cancel() {
    std::shared_ptr<DaemonLink> link;
    {
        std::lock_guard<std::mutex> guard(control_->lock);
        control_->cancelled = true;
        link = std::move(control_->link);
    }
    control_->wake.notify_all();
    if (link)
        link->close();
}

void MachineWorker::run(std::shared_ptr<Control> control,
                        std::shared_ptr<const LineChannelOpener> opener,
                        std::shared_ptr<PresenceBox> presence, Deliver deliver) {
    auto cancelled = [&] {
        std::lock_guard<std::mutex> guard(control->lock);
        return control->cancelled;
    };
    double delay = firstDelay;
    // A link that had opened and was cut under it (the tunnel said nothing of why, or the app's
    // own connection was closed by the machine) tells how it ended, not why the machine cannot
    // be reached now. Its end is told at once without a reason (the machine is not linked, and
    // nothing is said to be wrong), and the next attempt, made at once, finds the cause.
    bool awaitingCause = false;
    // The end told without a reason, the link gone and the next attempt made at once.
    auto endWithoutReason = [&] {
        {
            std::lock_guard<std::mutex> guard(control->lock);
            control->link.reset();
        }
        awaitingCause = true;
        deliver(MachineEvents::Closed{std::string()});
    };
    while (!cancelled()) {
        DaemonClient client(opener);
        std::optional<DevicePresence> device;
        {
            std::lock_guard<std::mutex> guard(presence->lock);
            device = presence->stored;
        }
        DaemonSubscriptionHandlers handlers;
        bool opened = false;
        handlers.onOpen = [&](const std::shared_ptr<DaemonLink>& link) {
            opened = true;
            bool closeNow = false;
            {
                std::lock_guard<std::mutex> guard(control->lock);
                if (control->cancelled)
                    closeNow = true;
                else
                    control->link = link;
            }
            if (closeNow) {
                link->close();
                return;
            }
            deliver(MachineEvents::Opened{link});
        };
        handlers.onSnapshot = [&](const MachineSnapshot& snapshot) {
            delay = firstDelay;
            awaitingCause = false;
            deliver(MachineEvents::Snapshot{snapshot});
        };
        handlers.onReply = [&](const CommandReply& reply) { deliver(MachineEvents::Reply{reply}); };
        handlers.onConversation = [&](const ConversationPush& push) {
            deliver(MachineEvents::Conversation{push});
        };
        handlers.onDevices = [&](const std::vector<ConnectedDevice>& devices) {
            deliver(MachineEvents::Devices{devices});
        };
        handlers.onAnswer = [&](const JSON& line) { deliver(MachineEvents::Answer{line}); };
        std::string reason = "connection closed";
        const auto begun = std::filesystem::file_time_type::clock::now();
        const auto* tunnel = dynamic_cast<const TunnelOpener*>(opener.get());
        const std::string ends = tunnel ? tunnel->ends() : std::string();
        bool reachedSocket = true;
        bool toldBySSH = false;
        try {
            client.subscribe(handlers, device);
        } catch (const SSHBridgeError& error) {
            reason = error.what();
            reachedSocket = false; // the opener said why already
            toldBySSH = true;
        } catch (const SocketError& error) {
            reason = error.what();
            reachedSocket = error.kind() != SocketError::Kind::connect;
        } catch (const std::exception& error) {
            reason = error.what();
        }
        // A tunnel's socket takes the link even when the far end has no daemon: the link then
        // ends at once ("Broken pipe", a closed connection), and the tunnel's log says why.
        if (tunnel && !opened && reachedSocket)
            if (std::optional<std::string> why = tunnel->forwardFailure(begun, 4))
                reason = *why;
        // The app's own client's channels just end with their connection; the connection knows
        // why, and the row says it now rather than at the next attempt.
        if (const auto* bridge = dynamic_cast<const SSHBridgeOpener*>(opener.get());
            bridge && opened) {
            if (bridge->dropped() && !awaitingCause) {
                endWithoutReason();
                continue;
            }
            if (std::optional<std::string> why = bridge->failure())
                reason = *why;
        }
        // A tunnel's link that had opened says why it ended as the tunnel does: its ssh ended
        // with its closing lines, or a session of the relay wrote why.
        if (tunnel && opened && !toldBySSH) {
            if (std::optional<std::string> why = tunnel->endWords(
                    std::filesystem::file_time_type::clock::now(), ends, endWordsWait)) {
                reason = *why;
            } else if (!awaitingCause) {
                endWithoutReason();
                continue;
            }
        }
        awaitingCause = false;
        {
            std::lock_guard<std::mutex> guard(control->lock);
            control->link.reset();
        }
        deliver(MachineEvents::Closed{reason});
        std::unique_lock<std::mutex> lock(control->lock);
        if (control->cancelled)
            break;
        // A tunnel whose ssh ended (or whose machine could not be asked for its home) has just
        // written why: the next attempt comes at once and shows it, not the last attempt's.
        const std::chrono::steady_clock::time_point until =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(delay));
        while (!control->cancelled && std::chrono::steady_clock::now() < until) {
            if (tunnel) {
                lock.unlock();
                const bool ended = tunnel->ends() != ends;
                lock.lock();
                if (ended)
                    break;
            }
            control->wake.wait_until(
                lock,
                std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(200)),
                [&] { return control->cancelled; });
        }
        delay = nextDelay(delay);
    }
}

} // namespace tolvan
