// The tray item on a private session bus (dbus-daemon) with a stand-in StatusNotifierWatcher in
// this process: the item registers with the watcher (also with one that appears after it), says
// NeedsAttention while agents wait and Active otherwise, pops its menu up when asked, and exports
// the menu for hosts that draw it themselves.

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/TrayItem.hpp"
#include "app/shell/ui/TrayMenu.hpp"
#include "platform/Process.hpp"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QTest>

#include <mutex>
#include <unistd.h>

namespace windowtest::window_rig {
void ensureApplication();
}

using namespace tolvan;

namespace {

/// The watcher as a tray host offers it: it records each item registered, by name and sender.
class StandInWatcher : public QDBusVirtualObject {
public:
    struct Registration {
        QString service;
        QString sender;
    };

    QString introspect(const QString&) const override {
        return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface>
)xml");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem") ||
            message.arguments().size() != 1)
            return false;
        {
            std::lock_guard guard(lock_);
            registrations_.push_back({message.arguments().at(0).toString(), message.service()});
        }
        connection.send(message.createReply());
        return true;
    }

    std::vector<Registration> registrations() const {
        std::lock_guard guard(lock_);
        return registrations_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Registration> registrations_;
};

/// Runs Qt's events until the condition holds; whether it did within ten seconds.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        QTest::qWait(20);
    }
    return condition();
}

/// The next whole line of the process's output, waiting at most ten seconds.
std::string firstLine(Process& process) {
    std::string buffer;
    waitFor([&] {
        process.readOutput(buffer, std::chrono::milliseconds(0));
        return buffer.find('\n') != std::string::npos;
    });
    std::size_t end = buffer.find('\n');
    return end == std::string::npos ? "" : buffer.substr(0, end);
}

/// A property of the item as a host reads it; an invalid value when the call failed. Asked
/// without blocking: the item answers on this thread.
QVariant property(QDBusConnection& bus, const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    QDBusPendingCall call = bus.asyncCall(get);
    if (!waitFor([&] { return call.isFinished(); }) || call.isError())
        return {};
    return call.reply().arguments().value(0).value<QDBusVariant>().variant();
}

/// A node of the exported menu as a host reads it.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;

    QString label() const { return properties.value("label").toString(); }
};

MenuNode readNode(const QDBusArgument& in) {
    MenuNode node;
    in.beginStructure();
    in >> node.id >> node.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        node.children.push_back(readNode(child.variant().value<QDBusArgument>()));
    }
    in.endArray();
    in.endStructure();
    return node;
}

/// A call on the exported menu, waited for without blocking this thread's bus.
QDBusMessage callMenu(QDBusConnection& bus, const QString& service, const QString& member,
                      const QList<QVariant>& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu", member);
    call.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(call);
    waitFor([&] { return pending.isFinished(); });
    return pending.reply();
}

/// The whole menu tree; an empty root when the call failed.
MenuNode layout(QDBusConnection& bus, const QString& service) {
    QDBusMessage reply =
        callMenu(bus, service, "GetLayout", {0, -1, QVariant::fromValue(QStringList{})});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    return readNode(reply.arguments().at(1).value<QDBusArgument>());
}

} // namespace

TEST(TrayItem, RegistersWithTheWatcherAndSaysWhenAgentsWait) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon";
    windowtest::window_rig::ensureApplication();
    Process daemon("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    daemon.setStandardOutput(Process::Output::pipe);
    daemon.start();
    QString address = QString::fromStdString(firstLine(daemon));
    ASSERT_FALSE(address.isEmpty());
    QDBusConnection host = QDBusConnection::connectToBus(address, "tray-test-host");
    QDBusConnection app = QDBusConnection::connectToBus(address, "tray-test-app");
    ASSERT_TRUE(host.isConnected());
    ASSERT_TRUE(app.isConnected());

    // No watcher yet: the item is not a StatusNotifierItem (offscreen there is no XEmbed tray
    // either).
    QMenu menu;
    menu.addAction("Open Tolvan");
    auto owned = std::make_unique<TrayItem>(&menu, app);
    TrayItem& item = *owned;
    item.setCount(0);
    item.show();
    EXPECT_NE(item.road(), TrayItem::Road::statusNotifier);

    // The host's watcher appears: the item registers under its own name.
    StandInWatcher watcher;
    ASSERT_TRUE(host.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher"));
    ASSERT_TRUE(waitFor([&] { return !watcher.registrations().empty(); }));
    StandInWatcher::Registration registered = watcher.registrations().front();
    EXPECT_EQ(registered.service, item.serviceName());
    EXPECT_TRUE(registered.service.startsWith("org.kde.StatusNotifierItem-"));
    EXPECT_EQ(host.interface()->serviceOwner(registered.service).value(), app.baseService());
    EXPECT_EQ(registered.sender, app.baseService());
    EXPECT_EQ(item.road(), TrayItem::Road::statusNotifier);
    EXPECT_TRUE(item.isVisible());

    // What the host reads: the app's icon, and the status following the count.
    EXPECT_EQ(property(host, registered.service, "IconName").toString(), "com.ostrel.tolvan");
    EXPECT_EQ(property(host, registered.service, "Title").toString(), "Tolvan");
    struct Step {
        int count;
        const char* status;
    };
    for (Step step : {Step{0, "Active"}, Step{2, "NeedsAttention"}, Step{1, "NeedsAttention"},
                      Step{0, "Active"}}) {
        item.setCount(step.count);
        EXPECT_EQ(property(host, registered.service, "Status").toString(), step.status)
            << step.count;
        EXPECT_EQ(item.status(), step.status);
    }
    EXPECT_FALSE(property(host, registered.service, "NoSuchProperty").isValid());

    // The host asks for the menu: the app's Qt menu opens.
    QDBusMessage open = QDBusMessage::createMethodCall(registered.service, "/StatusNotifierItem",
                                                       "org.kde.StatusNotifierItem", "ContextMenu");
    open << 10 << 10;
    host.asyncCall(open);
    EXPECT_TRUE(waitFor([&] { return menu.isVisible(); }));
    menu.hide();

    // The host goes away: the item is no longer in a tray (offscreen there is no XEmbed tray to
    // stand in); when a host comes back, the item registers with it again.
    host.unregisterService("org.kde.StatusNotifierWatcher");
    EXPECT_TRUE(waitFor([&] { return item.road() != TrayItem::Road::statusNotifier; }));
    EXPECT_FALSE(item.isVisible());
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher"));
    EXPECT_TRUE(waitFor([&] { return watcher.registrations().size() == 2; }));
    EXPECT_EQ(item.road(), TrayItem::Road::statusNotifier);

    // Hidden (the tray switch off), the item leaves the bus, which is how a host drops it;
    // shown again, it registers anew and answers the host.
    const QString hiddenName = item.serviceName();
    item.hide();
    EXPECT_FALSE(item.isVisible());
    EXPECT_TRUE(
        waitFor([&] { return !host.interface()->isServiceRegistered(hiddenName).value(); }));
    item.show();
    EXPECT_TRUE(waitFor([&] { return watcher.registrations().size() == 3; }));
    EXPECT_TRUE(item.isVisible());
    EXPECT_EQ(watcher.registrations().back().service, item.serviceName());
    EXPECT_EQ(property(host, item.serviceName(), "Status").toString(), "Active");

    owned.reset();
    host.unregisterService("org.kde.StatusNotifierWatcher");
    host.unregisterObject("/StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus("tray-test-host");
    QDBusConnection::disconnectFromBus("tray-test-app");
}

TEST(TrayItem, ExportsItsMenuToHostsThatDrawItThemselves) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "no dbus-daemon";
    windowtest::window_rig::ensureApplication();
    Process daemon("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    daemon.setStandardOutput(Process::Output::pipe);
    daemon.start();
    QString address = QString::fromStdString(firstLine(daemon));
    ASSERT_FALSE(address.isEmpty());
    QDBusConnection host = QDBusConnection::connectToBus(address, "tray-menu-host");
    QDBusConnection app = QDBusConnection::connectToBus(address, "tray-menu-app");
    StandInWatcher watcher;
    ASSERT_TRUE(host.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(host.registerService("org.kde.StatusNotifierWatcher"));

    // The menu as the app fills it when it opens.
    QMenu menu;
    int opened = 0;
    int triggered = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++opened;
        menu.clear();
        menu.addAction("&Open Tolvan");
        menu.addSeparator();
        QAction* waiting = menu.addAction("w1:p2 asks_about && more");
        QObject::connect(waiting, &QAction::triggered, [&] { ++triggered; });
        menu.addAction("Nothing else waits")->setEnabled(false);
        QMenu* agents = menu.addMenu("Agents");
        agents->addAction("Build release");
    });
    emit menu.aboutToShow();
    opened = 0;
    auto owned = std::make_unique<TrayItem>(&menu, app);
    owned->show();
    ASSERT_TRUE(waitFor([&] { return !watcher.registrations().empty(); }));
    QString service = watcher.registrations().front().service;
    EXPECT_EQ(property(host, service, "Menu").value<QDBusObjectPath>().path(), "/MenuBar");

    // The tree: labels in the bus's access-key marking, the separator, the disabled entry and
    // the submenu with its entry.
    MenuNode root = layout(host, service);
    ASSERT_EQ(root.children.size(), 5u);
    EXPECT_EQ(root.children[0].label(), "_Open Tolvan");
    EXPECT_EQ(root.children[1].properties.value("type").toString(), "separator");
    EXPECT_EQ(root.children[2].label(), "w1:p2 asks__about & more");
    EXPECT_TRUE(root.children[2].properties.value("enabled", true).toBool());
    EXPECT_FALSE(root.children[3].properties.value("enabled", true).toBool());
    EXPECT_EQ(root.children[4].properties.value("children-display").toString(), "submenu");
    ASSERT_EQ(root.children[4].children.size(), 1u);
    EXPECT_EQ(root.children[4].children[0].label(), "Build release");

    // A click on an entry triggers its action once; a click on the disabled one or an unknown
    // id does nothing but the error.
    int waitingID = root.children[2].id;
    uint stamp = 0;
    QDBusMessage click = callMenu(
        host, service, "Event",
        {waitingID, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), stamp});
    EXPECT_EQ(click.type(), QDBusMessage::ReplyMessage) << click.errorMessage().toStdString();
    callMenu(host, service, "Event",
             {root.children[3].id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
              stamp});
    EXPECT_TRUE(waitFor([&] { return triggered == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(
        callMenu(host, service, "Event",
                 {9999, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), stamp})
            .type(),
        QDBusMessage::ErrorMessage);

    // The host is about to show the menu: the app fills it (now with one more entry), and the
    // host is told of a new revision whose layout holds it.
    unsigned before = owned->exportedMenu()->revision();
    QObject::disconnect(&menu, &QMenu::aboutToShow, nullptr, nullptr);
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++opened;
        menu.addAction("Quit Tolvan");
    });
    QDBusMessage showing = callMenu(host, service, "AboutToShow", {0});
    EXPECT_EQ(showing.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return opened == 1; }));
    EXPECT_TRUE(waitFor([&] { return owned->exportedMenu()->revision() > before; }));
    root = layout(host, service);
    ASSERT_FALSE(root.children.empty());
    EXPECT_EQ(root.children.back().label(), "Quit Tolvan");

    owned.reset();
    host.unregisterService("org.kde.StatusNotifierWatcher");
    host.unregisterObject("/StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus("tray-menu-host");
    QDBusConnection::disconnectFromBus("tray-menu-app");
}

#endif
