/*
 * Keeps one pane's status line and its menu ready for a view. Setting the machine or the pane
 * moves the observers through follow(); they, the timer and the branch setting all end in
 * refresh(), which computes the whole line again and signals only a visible difference. The
 * accessors convert that stored result, and choose() looks its index up in the same stored menu.
 */
#include "app/conversation/ui/StatusLineModel.hpp"

#include "app/fleet/ui/QtText.hpp"

#include <QVariantMap>

namespace tolvan {

StatusLineModel::StatusLineModel(Fleet& fleet, QObject* parent) : QObject(parent), fleet_(fleet) {
    // No observer reports the passing of time, so while the agent works a tick every 30 seconds
    // computes the line with a new `now`.
    clock_.setInterval(30'000);
    connect(&clock_, &QTimer::timeout, this, [this] { refresh(); });
}

// The observers hold `this`, so they must be gone before the model is; the fleet has to outlive
// it.
StatusLineModel::~StatusLineModel() {
    unfollow();
}

QString StatusLineModel::machine() const {
    return QtText::text(wanted_.machine);
}

QString StatusLineModel::pane() const {
    return QtText::text(wanted_.pane);
}

void StatusLineModel::setMachine(const QString& machine) {
    if (machine == this->machine())
        return;
    wanted_.machine = machine.toStdString();
    // The two halves arrive one at a time: going from a/1 to b/2 by machine first follows b/1
    // until the pane is set.
    follow();
    emit paneChanged();
}

void StatusLineModel::setPane(const QString& pane) {
    if (pane == this->pane())
        return;
    wanted_.pane = pane.toStdString();
    follow();
    emit paneChanged();
}

void StatusLineModel::setShowsBranch(bool shows) {
    if (shows == showsBranch_)
        return;
    showsBranch_ = shows;
    refresh();
}

void StatusLineModel::unfollow() {
    // A null `state_` and a `cacheObserver_` of -1 mean nothing is registered, which makes a
    // second call harmless.
    if (state_ != nullptr)
        state_->removeObserver(stateObserver_);
    if (cacheObserver_ >= 0)
        fleet_.conversations.removeObserver(cacheObserver_);
    state_ = nullptr;
    cacheObserver_ = -1;
}

void StatusLineModel::follow() {
    unfollow();
    ref_.reset();
    if (!wanted_.machine.empty() && !wanted_.pane.empty()) {
        ref_ = wanted_;
        state_ = &fleet_.paneState(*ref_);
        stateObserver_ = state_->addObserver([this](PaneState::Field field) {
            if (field == PaneState::Field::agent || field == PaneState::Field::statusLine)
                refresh();
        });
        cacheObserver_ = fleet_.conversations.addObserver([this](const AgentRef& changed) {
            if (ref_ && changed == *ref_)
                refresh();
        });
    }
    // Runs with no pane followed too, so that the former pane's line and menu are emptied.
    refresh();
}

void StatusLineModel::refresh() {
    std::vector<StatusLineRules::Segment> segments;
    std::vector<StatusLineRules::MenuItem> menu;
    // Set before the early return below, as a change of kind alone emits nothing but choose()
    // still needs the current one.
    kind_ = AgentKind::other;
    bool working = false;
    bool present = false;
    if (ref_ && state_ != nullptr) {
        StatusLineRules::Inputs inputs;
        inputs.line = state_->statusLine();
        present = inputs.line.has_value();
        inputs.agent = state_->agent();
        inputs.transcript = fleet_.conversations.transcript(*ref_);
        inputs.showsBranch = showsBranch_;
        inputs.now = fleet_.clock();
        segments = StatusLineRules::segments(inputs);
        menu = StatusLineRules::menu(inputs.line, inputs.agent);
        if (inputs.agent) {
            kind_ = inputs.agent->kind();
            working = inputs.agent->status.kind == panex::AgentStatus::Case::working;
        }
    }
    // Starting a running QTimer begins its interval again, so frequent refreshes would keep
    // putting off the tick.
    if (working && !clock_.isActive())
        clock_.start();
    else if (!working)
        clock_.stop();
    if (segments == segments_ && menu == menu_ && present == present_)
        return;
    present_ = present;
    segments_ = std::move(segments);
    menu_ = std::move(menu);
    emit changed();
}

QVariantList StatusLineModel::segments() const {
    QVariantList list;
    for (const StatusLineRules::Segment& segment : segments_)
        list.append(
            QVariantMap{{"text", QtText::text(segment.text)},
                        {"colour", QtText::text(StatusLineRules::colourName(segment.colour))}});
    return list;
}

QString StatusLineModel::text() const {
    return QtText::text(StatusLineRules::plainText(segments_));
}

QVariantList StatusLineModel::menu() const {
    QVariantList list;
    for (std::size_t i = 0; i < menu_.size(); ++i)
        list.append(
            QVariantMap{{"title", QtText::text(menu_[i].title)}, {"index", static_cast<int>(i)}});
    return list;
}

void StatusLineModel::choose(int index) {
    if (!ref_ || index < 0 || static_cast<std::size_t>(index) >= menu_.size())
        return;
    StatusLineRules::run(fleet_, *ref_, menu_[static_cast<std::size_t>(index)].command, kind_);
}

} // namespace tolvan

#include "moc_StatusLineModel.cpp"
