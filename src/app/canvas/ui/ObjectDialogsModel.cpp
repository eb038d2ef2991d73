#include "app/canvas/ui/ObjectDialogsModel.hpp"

#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"

namespace tolvan {

ObjectDialogsModel::ObjectDialogsModel(Fleet& fleet, Watch watch, QObject* parent)
    : QObject(parent), fleet_(fleet), watch_(std::move(watch)) {
    std::weak_ptr<bool> alive = alive_;
    fleet_.addObserver([this, alive](FleetProperty property) {
        if (alive.lock() && property == FleetProperty::objectRequest)
            refresh();
    });
    refresh();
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

} // namespace tolvan
