/*
 * Posts, replaces and withdraws desktop notifications over D-Bus and turns the service's signals
 * into calls of one response callback. Callers know a notification by their own identifier, the
 * service by a number it gives only in its reply to Notify. Two maps, one for each direction, join
 * the two once that reply is in; until then a third map remembers the open calls and whether the
 * item was withdrawn meanwhile. Signals are looked up by number, and one for an unknown number is
 * ignored. Categories have to be set before a request that uses them, because its buttons are
 * built as it is sent.
 */
#include "app/shell/ui/DesktopNotifications.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace tolvan {

namespace DesktopNotificationsParts {

// The service uses the same text for its bus name and its interface name, so this constant is
// passed for both.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace DesktopNotificationsParts

std::shared_ptr<DesktopNotifications> DesktopNotifications::connect(Response onResponse) {
    return connect(QDBusConnection::sessionBus(), std::move(onResponse));
}

std::shared_ptr<DesktopNotifications> DesktopNotifications::connect(QDBusConnection bus,
                                                                    Response onResponse) {
    using namespace DesktopNotificationsParts;
    // The name must have an owner at this moment. A null result tells the caller that there is
    // nothing to post to.
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(service).value())
        return nullptr;
    // This call blocks until the service answers, but it is made just once per connection. A
    // failed answer counts as having neither capability: reply actions are then left out and
    // bodies are sent as they are.
    QDBusInterface notifications(service, path, service, bus);
    QDBusReply<QStringList> capabilities = notifications.call(QStringLiteral("GetCapabilities"));
    bool inlineReply =
        capabilities.isValid() && capabilities.value().contains(QStringLiteral("inline-reply"));
    bool markup =
        capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<DesktopNotifications> center(
        new DesktopNotifications(bus, std::move(onResponse), inlineReply, markup));
    // These connections are matched by text at run time: renaming a slot or changing its parameter
    // types still compiles, but its signal no longer arrives. Qt drops them when the object is
    // destroyed.
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), center.get(),
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationReplied"), center.get(),
                SLOT(replied(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), center.get(),
                SLOT(closed(uint, uint)));
    return center;
}

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Response onResponse,
                                           bool inlineReply, bool markup)
    : bus_(std::move(bus)), onResponse_(std::move(onResponse)), inlineReply_(inlineReply),
      markup_(markup) {}

void DesktopNotifications::setCategories(const std::vector<Category>& categories) {
    // The new list replaces the old one entirely. If an identifier occurs twice in it, the first
    // entry stays, as emplace does not overwrite.
    categories_.clear();
    for (const Category& category : categories)
        categories_.emplace(category.identifier, category);
}

void DesktopNotifications::add(const Request& request) {
    using namespace DesktopNotificationsParts;
    // A click on the notification is its default action.
    QStringList actions{QString::fromUtf8(AttentionNotifier::defaultAction.data(),
                                          AttentionNotifier::defaultAction.size()),
                        QStringLiteral("Open")};
    QVariantMap hints;
    // An unknown category is no error; the notification then has just its default action.
    if (auto found = categories_.find(request.category); found != categories_.end())
        for (const Action& action : found->second.actions) {
            if (action.textInput) {
                if (!inlineReply_)
                    continue;
                // The list is flat, alternating key and label. The key here is the fixed one the
                // service knows for a reply field, not the action's identifier, and the typed text
                // comes back through replied().
                actions << QStringLiteral("inline-reply") << text(action.buttonTitle);
                hints.insert(QStringLiteral("x-kde-reply-placeholder-text"),
                             text(action.placeholder));
                continue;
            }
            // The default action above opens the pane already; a second "Open" would be listed
            // beside it.
            if (action.identifier == AttentionNotifier::openAction)
                continue;
            actions << text(action.identifier) << text(action.title);
        }
    // The service expects this hint as a D-Bus byte, so the value is wrapped as uchar; a plain int
    // would travel as another type. 1 is normal urgency, 0 is low.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(request.timeSensitive ? 1 : 0));
    // The app's desktop entry and icon, as the packages install them (com.ostrel.tolvan.desktop,
    // the hicolor icon of the same name).
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.ostrel.tolvan"));
    if (request.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    std::string plain = request.subtitle;
    if (!request.body.empty())
        plain += "\n" + request.body;
    // Agents write these texts: a service that reads markup in bodies gets them escaped, so a
    // message cannot bring in links or pictures.
    QString body = markup_ ? text(plain).toHtmlEscaped() : text(plain);
    Asking& asking = asking_[request.identifier];
    // Counted because an identifier can be added again before the first reply: two adds make 2,
    // the first reply leaves 1 and keeps the entry, the second reaches 0 and erases it.
    ++asking.calls;
    // Adding again overrides a withdrawal made while an earlier call was still open.
    asking.withdrawn = false;
    // 0 asks for a new notification; a number already known makes the service update that one in
    // place.
    uint replaces = 0;
    if (auto found = ids_.find(request.identifier); found != ids_.end())
        replaces = found->second;
    QDBusInterface notifications(service, path, service, bus_);
    // Sent without waiting, so a slow service does not hold up the caller. The final -1 leaves the
    // display time to the service.
    QDBusPendingCall call = notifications.asyncCall(
        QStringLiteral("Notify"), QStringLiteral("Tolvan"), replaces,
        QStringLiteral("com.ostrel.tolvan"), text(request.title), body, actions, hints, -1);
    // As a child of this object the watcher goes with it, so the handler cannot run on a destroyed
    // center.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, identifier = request.identifier,
                      userInfo = request.userInfo](QDBusPendingCallWatcher* done) {
                         QDBusPendingReply<uint> reply = *done;
                         done->deleteLater();
                         bool withdrawn = false;
                         if (auto asking = asking_.find(identifier); asking != asking_.end()) {
                             // Taken before the count drops, since the entry may be erased on the
                             // next line. Failed calls are counted down too; otherwise their entry
                             // would stay for good.
                             withdrawn = asking->second.withdrawn;
                             if (--asking->second.calls == 0)
                                 asking_.erase(asking);
                         }
                         if (!reply.isError())
                             shown(identifier, userInfo, reply.value(), withdrawn);
                     });
}

void DesktopNotifications::shown(const std::string& identifier, const JSON& userInfo, uint id,
                                 bool withdrawn) {
    // Both maps are filled before the withdrawal is acted on, because removeDelivered() finds the
    // number through them. With number 7, a withdrawn item is recorded under 7, closed at once and
    // erased again.
    ids_[identifier] = id;
    // A replacement that keeps its number overwrites the entry, so a later click reports the
    // newest user info.
    shown_[id] = {identifier, userInfo};
    if (withdrawn)
        removeDelivered({identifier});
}

void DesktopNotifications::removeDelivered(const std::vector<std::string>& identifiers) {
    using namespace DesktopNotificationsParts;
    QDBusInterface notifications(service, path, service, bus_);
    for (const std::string& identifier : identifiers) {
        auto found = ids_.find(identifier);
        if (found == ids_.end()) {
            // Closed as soon as the service tells its number; one never asked for (an item
            // that left without being posted) has nothing to close and is not kept.
            if (auto asking = asking_.find(identifier); asking != asking_.end())
                asking->second.withdrawn = true;
            continue;
        }
        notifications.asyncCall(QStringLiteral("CloseNotification"), found->second);
        // Forgotten right away, without waiting for the service's closing signal, which then finds
        // no entry and does nothing. `found` supplies the key here, so its own entry goes last.
        shown_.erase(found->second);
        ids_.erase(found);
    }
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    auto found = shown_.find(id);
    // The reply key is skipped because the text itself arrives through replied(); answering here
    // as well would report one reply twice.
    if (found == shown_.end() || action == QStringLiteral("inline-reply"))
        return;
    // A copy, so the response can withdraw this very notification, which erases the entry, while
    // its values are still in use.
    Shown shown = found->second;
    onResponse_(shown.userInfo, action.toStdString(), std::nullopt, shown.identifier);
}

void DesktopNotifications::replied(uint id, const QString& text) {
    auto found = shown_.find(id);
    if (found == shown_.end())
        return;
    Shown shown = found->second;
    onResponse_(shown.userInfo, std::string(AttentionNotifier::replyAction), text.toStdString(),
                shown.identifier);
}

void DesktopNotifications::closed(uint id, uint) {
    auto found = shown_.find(id);
    if (found == shown_.end())
        return;
    // With the number forgotten, the next request for this identifier asks for a new notification
    // instead of replacing a closed one. The identifier is read from the entry, so the entry is
    // erased second.
    ids_.erase(found->second.identifier);
    shown_.erase(found);
}

} // namespace tolvan

#include "moc_DesktopNotifications.cpp"
