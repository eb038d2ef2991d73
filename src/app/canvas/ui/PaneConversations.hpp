#pragma once
// The live conversations of the panes a canvas or a pop-out window draws as cells: one
// conversation view-model per cell, made when the cell first asks for it and kept while the
// cell's pane stays drawn (hidden kept tabs included), so a cell shown again finds its rows and
// its reader's place as they were. Making a conversation lays out its first screen, so the
// makings are paced: one a display frame, and none in the frame after one, left to the new
// conversation's first layout. The view-models are the conversation feature's; the window's
// models give the maker.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/conversations/ConversationGrowthGate.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tolvan {

class PaneConversations : public QObject {
    Q_OBJECT
public:
    /// Makes a conversation view-model (a QObject with `machine` and `pane` properties) that
    /// grows through `gate` (none: whenever it has rows left), and tells one of a change of the
    /// fleet.
    struct Maker {
        std::function<QObject*(QObject* parent, std::shared_ptr<ConversationGrowthGate> gate)> make;
        std::function<void(QObject* conversation, FleetProperty property)> changed;
    };

    explicit PaneConversations(QObject* parent = nullptr);
    ~PaneConversations() override;

    void setMaker(Maker maker) { maker_ = std::move(maker); }
    const Maker& maker() const { return maker_; }

    /// The conversation made under `key`; null while it waits for its turn (asked for now when
    /// it was not yet), and always without a maker. `ready` tells when it is made.
    QObject* take(const std::string& key, const AgentRef& ref,
                  std::shared_ptr<ConversationGrowthGate> gate);
    /// Lets every conversation and waiting request go whose key is not in `keys`.
    void keepOnly(const std::set<std::string>& keys);
    /// Passes a change of the fleet on to every conversation made.
    void fleetChanged(FleetProperty property);
    std::size_t made() const { return made_.size(); }

signals:
    void ready(const QString& key);

private:
    struct Request {
        std::string key;
        AgentRef ref;
        std::shared_ptr<ConversationGrowthGate> gate;
    };
    void makeNext();

    Maker maker_;
    std::map<std::string, QObject*> made_;
    std::deque<Request> waiting_;
    bool holdFrame_ = false;
    QTimer frames_;
};

} // namespace tolvan
