/*
 * Turns the fleet's state and the last tailnet reading into maps and strings for QML, and signals
 * a change only when the result differs from the one held. A timer tick, opening the view and a
 * tailnet answer all end in refresh(), which builds everything anew. The tailnet client runs on a
 * detached thread that works on copies and posts its answer to the main queue, where the members
 * are updated. The copy actions take their text from a temporary controller.
 */
#include "app/devices/ui/DevicesModel.hpp"

#include "app/devices/DevicesController.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantList>

#include <thread>

namespace tolvan {

namespace devices_model {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QVariantMap deviceMap(const DevicesFaces::DeviceRow& row) {
    QVariantList links;
    for (const auto& link : row.links)
        links.push_back(QVariantMap{
            {"machine", q(link.machine)}, {"text", q(link.text)}, {"connected", link.connected}});
    return {{"id", q(row.id)},         {"name", q(row.name)},        {"symbol", q(row.symbol)},
            {"status", q(row.status)}, {"connected", row.connected}, {"links", links}};
}

} // namespace devices_model

using namespace devices_model;

DevicesModel::DevicesModel(Fleet& fleet, QObject* parent) : QObject(parent), fleet_(fleet) {
    tick_.setInterval(30'000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        now_ = std::chrono::system_clock::now();
        refresh();
    });
    now_ = std::chrono::system_clock::now();
    refresh();
}

DevicesModel::~DevicesModel() {
    *alive_ = false;
}

void DevicesModel::setShown(bool shown) {
    // Setting the same value again must not restart the timer or run the tailnet client once more.
    if (shown == shown_)
        return;
    shown_ = shown;
    if (shown) {
        now_ = std::chrono::system_clock::now();
        tick_.start();
        // The answer comes later, so the refresh that follows shows the previous reading at once,
        // and the posted answer refreshes again.
        readTailnet();
        refresh();
    } else {
        tick_.stop();
    }
    emit shownChanged();
}

void DevicesModel::readTailnet() {
    // The thread can outlive the model, so it gets its own copies of the queue and the client
    // paths. The weak pointer expires when the model's members are destroyed; both guards are
    // tested on the main queue before the model is touched.
    QPointer<DevicesModel> self(this);
    std::weak_ptr<bool> alive = alive_;
    auto main = fleet_.mainQueue();
    std::thread([self, alive, main, clients = tailnetClients] {
        Tailnet::Reading reading = Tailnet::read(clients);
        main->post([self, alive, reading] {
            if (!alive.lock() || !self)
                return;
            self->tailnet_ = reading;
            self->refresh();
        });
    }).detach();
}

void DevicesModel::refresh() {
    // Ages are measured against now_, which moves on a tick or on opening the view, so a refresh
    // caused by a fleet change does not shift them by itself.
    auto face = DevicesFaces::view(fleet_, std::nullopt, now_, tailnet_);
    QVariantList warnings;
    for (const auto& warning : face.warnings)
        warnings.push_back(q(warning));
    QVariantList machines;
    for (const auto& section : face.machines) {
        QVariantList devices;
        for (const auto& device : section.devices)
            devices.push_back(deviceMap(device));
        machines.push_back(QVariantMap{{"id", q(section.id)},
                                       {"name", q(section.name)},
                                       {"via", q(section.via)},
                                       {"detail", q(section.detail)},
                                       {"connected", section.connected},
                                       {"devices", devices},
                                       {"none", q(section.none.value_or(""))}});
    }
    QVariantMap view{
        {"warnings", warnings},       {"header", q(face.header)},
        {"name", q(face.name)},       {"symbol", q(face.symbol)},
        {"detail", q(face.detail)},   {"cloudStatus", q(face.cloudStatus.value_or(""))},
        {"tailnet", q(face.tailnet)}, {"machines", machines}};
    // The strip has no timer: its warning follows the fleet's changes, measured now.
    QString warning =
        q(DevicesFaces::stripWarning(fleet_, std::chrono::system_clock::now()).value_or(""));
    // Without this test each tick and fleet change would make QML evaluate its bindings again for
    // an identical view.
    if (view == view_ && warning == warning_)
        return;
    view_ = std::move(view);
    warning_ = std::move(warning);
    emit changed();
}

void DevicesModel::copyReport() {
    // Uses the view's now_ and not the clock, so the report is measured from the same moment as
    // the ages on screen.
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(q(DevicesController(fleet_).devicesReport(std::nullopt, now_)));
    fleet_.flash("Devices report copied");
}

void DevicesModel::copyRepairRequest() {
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(q(DevicesController(fleet_).repairRequest(std::nullopt, now_)));
    fleet_.flash("Repair request copied");
}

} // namespace tolvan

#include "moc_DevicesModel.cpp"
