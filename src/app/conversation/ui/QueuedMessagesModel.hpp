#pragma once
// The selected pane's messages the daemon has not delivered yet, shown below its conversation as
// they will arrive, each with its state; a held one can be sent into the running turn now, and
// one (or an answer) that waits for its machine can be taken back.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/RowsModel.hpp"

#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

namespace tolvan {

class QueuedMessagesModel : public RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
public:
    /// Asks the daemon to deliver a held message now (the composer's message road, which sends
    /// each message once).
    using SendNow = std::function<void(const PendingMessage&, const AgentRef&)>;
    QueuedMessagesModel(Fleet& fleet, SendNow sendNow, QObject* parent);
    void refresh();
    /// Follows `ref` from now on instead of the selected pane (a cell's own reply area).
    void pin(const AgentRef& ref);
    /// Sends the held message of this row into the running turn; nothing once it is no longer
    /// held.
    Q_INVOKABLE void sendNow(int row);
    /// Takes back the message or answer `id` that waits for its machine, so it is never sent;
    /// once a daemon may have it, the window's notice says it went.
    Q_INVOKABLE void withdraw(const QString& id);

private:
    Fleet& fleet_;
    SendNow sendNow_;
    std::optional<AgentRef> ref_;
    std::optional<AgentRef> pinned_;
    std::vector<PendingMessage> messages_;
};

} // namespace tolvan
