#pragma once
// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus): each request becomes a notification with its choices as action buttons,
// "Open" and, where the service offers inline replies, a reply field; the service's signals
// come back as responses. The categories of a request give its actions.

#include "app/shell/AttentionNotifier.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace tolvan {

class DesktopNotifications : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    /// Nothing when the session bus has no notification service.
    static std::shared_ptr<DesktopNotifications> connect(Response onResponse);
    /// The same on another bus.
    static std::shared_ptr<DesktopNotifications> connect(QDBusConnection bus, Response onResponse);

    void setCategories(const std::vector<Category>& categories) override;
    void add(const Request& request) override;
    void removeDelivered(const std::vector<std::string>& identifiers) override;

private slots:
    void actionInvoked(uint id, const QString& action);
    void replied(uint id, const QString& text);
    void closed(uint id, uint reason);

private:
    DesktopNotifications(QDBusConnection bus, Response onResponse, bool inlineReply, bool markup);
    void shown(const std::string& identifier, const JSON& userInfo, uint id, bool withdrawn);

    struct Shown {
        std::string identifier;
        JSON userInfo;
    };
    QDBusConnection bus_;
    Response onResponse_;
    bool inlineReply_;
    bool markup_;
    std::map<std::string, Category> categories_;
    std::map<uint, Shown> shown_;
    std::map<std::string, uint> ids_;
    /// A request the service has not answered yet: how many calls it awaits, and whether it was
    /// withdrawn meanwhile (closed as soon as its number comes).
    struct Asking {
        int calls = 0;
        bool withdrawn = false;
    };
    std::map<std::string, Asking> asking_;
};

} // namespace tolvan
