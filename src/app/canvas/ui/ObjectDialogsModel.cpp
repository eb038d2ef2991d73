#include "app/canvas/ui/ObjectDialogsModel.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"

#include <QVariantMap>

namespace tolvan {

ObjectDialogsModel::ObjectDialogsModel(Fleet& fleet, Watch watch, QObject* parent)
    : QObject(parent), fleet_(fleet), watch_(std::move(watch)), swap_(fleet) {
    std::weak_ptr<bool> alive = alive_;
    fleet_.addObserver([this, alive](FleetProperty property) {
        if (!alive.lock())
            return;
        if (property == FleetProperty::objectRequest)
            refresh();
        else if (property == FleetProperty::agentSwapReview)
            refreshSwap();
    });
    refresh();
    refreshSwap();
}

ObjectDialogsModel::~ObjectDialogsModel() = default;

void ObjectDialogsModel::refresh() {
    const std::optional<ObjectRequest>& request = CanvasController::objectRequest(fleet_);
    std::string id = request ? request->id : std::string();
    if (id == shownID_)
        return;
    shownID_ = id;
    face_ = ObjectDialogFace::of(fleet_, request);
    emit changed();
}

void ObjectDialogsModel::confirm(const QString& text) {
    // The request the dialog was opened for; the confirmation may raise another.
    if (std::optional<ObjectRequest> request = CanvasController::objectRequest(fleet_)) {
        CanvasController(fleet_).setObjectRequest(std::nullopt);
        ObjectDialogFace::confirmed(fleet_, *request, text.toStdString(), watch_);
    }
    refresh();
}

void ObjectDialogsModel::dismiss() {
    CanvasController(fleet_).setObjectRequest(std::nullopt);
    refresh();
}

void ObjectDialogsModel::refreshSwap() {
    // The review is replaced whenever its status changes: the face follows it.
    AgentSwapDialog::Face face = swap_.face();
    if (face == swapFace_)
        return;
    swapFace_ = std::move(face);
    emit swapChanged();
}

QVariantList ObjectDialogsModel::swapButtons() const {
    QVariantList out;
    for (AgentSwapDialog::Button button : swapFace_.buttons)
        out.append(QVariantMap{{"label", QString::fromStdString(AgentSwapDialog::label(button))},
                               {"cancels", AgentSwapDialog::cancels(button)}});
    return out;
}

void ObjectDialogsModel::pressSwapButton(const QString& label) {
    // Only a button the dialog offers for the review as it stands: a press that arrives after
    // the review changed (a "Swap" after the confirmation was sent) does nothing.
    for (AgentSwapDialog::Button button : swap_.face().buttons)
        if (QString::fromStdString(AgentSwapDialog::label(button)) == label) {
            swap_.press(button);
            break;
        }
    refreshSwap();
}

void ObjectDialogsModel::swapDismissed() {
    swap_.dismissed();
    refreshSwap();
}

} // namespace tolvan

#include "moc_ObjectDialogsModel.cpp"
