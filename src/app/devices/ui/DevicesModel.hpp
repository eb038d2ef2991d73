#pragma once
// The devices strip and the devices view for QML: the view's sections as plain maps, the strip's
// warning, and the two copy actions. The tailnet client is asked off the main thread whenever the
// view opens; while it is shown the view is redrawn every 30 seconds, so ages move on.
//
// Threads: main thread only, like the fleet; the tailnet answer is posted back to it.

#include "app/devices/DevicesFaces.hpp"
#include "app/fleet/Fleet.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tolvan {

class DevicesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    /// Empty without warnings, else one warning per line.
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
public:
    explicit DevicesModel(Fleet& fleet, QObject* parent = nullptr);
    ~DevicesModel() override;

    QVariantMap view() const { return view_; }
    QString warning() const { return warning_; }
    bool shown() const { return shown_; }
    void setShown(bool shown);

    /// Puts the devices report on the clipboard and says so.
    Q_INVOKABLE void copyReport();
    Q_INVOKABLE void copyRepairRequest();
    /// Reads the fleet again (the window models call it on every fleet change).
    Q_INVOKABLE void refresh();

    /// Where the tailnet client is looked for; tests give a stand-in.
    std::vector<std::string> tailnetClients = Tailnet::standardClients();

signals:
    void changed();
    void shownChanged();

private:
    void readTailnet();

    Fleet& fleet_;
    QVariantMap view_;
    QString warning_;
    bool shown_ = false;
    QTimer tick_;
    Date now_{};
    Tailnet::Reading tailnet_{std::nullopt, "Tailnet not read yet"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
