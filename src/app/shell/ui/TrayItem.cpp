/*
 * Shows the count of waiting agents in the desktop's tray by one of two roads: a
 * StatusNotifierItem object on the session bus when a watcher service runs there, or Qt's own tray
 * icon otherwise. setCount() draws the picture and stores it with the label under a lock; the bus
 * object answers property requests from a copy of that state, and signals tell hosts to ask again.
 * show() picks the road and watches the watcher's service, so that the item moves between the
 * roads as hosts come and go, until hide() withdraws it from both.
 */
#include "app/shell/ui/TrayItem.hpp"

#include "app/shell/StatusMenuModel.hpp"
#include "app/shell/ui/TrayMenu.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QtEndian>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tolvan {

namespace TrayItemParts {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
/// The app's icon as the packages install it into the hicolor theme.
const QString iconName = QStringLiteral("com.ostrel.tolvan");

/// One picture of the item: ARGB32 pixels in network byte order.
struct Pixmap {
    // Width and height are in pixels; `bytes` holds four bytes for each pixel, row after row
    // without padding.
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using Pixmaps = QList<Pixmap>;

/// The tool tip: an icon name, pictures, a title and a text.
struct ToolTip {
    QString icon;
    Pixmaps pixmaps;
    QString title;
    QString text;
};

// Writes the structure (iiay). The field order has to agree with operator>> and with the type that
// introspect() declares for the pictures.
QDBusArgument& operator<<(QDBusArgument& out, const Pixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.bytes;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Pixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.bytes;
    in.endStructure();
    return in;
}

// Writes (sa(iiay)ss), the type declared for ToolTip; the nested array goes through the Pixmap
// operator above.
QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& tip) {
    out.beginStructure();
    out << tip.icon << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& tip) {
    in.beginStructure();
    in >> tip.icon >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

} // namespace TrayItemParts

} // namespace tolvan

Q_DECLARE_METATYPE(tolvan::TrayItemParts::Pixmap)
Q_DECLARE_METATYPE(tolvan::TrayItemParts::ToolTip)

namespace tolvan {

namespace TrayItemParts {

// Qt can put these types into a D-Bus message only after they are registered. The static
// initialiser runs once, however many items are made.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    (void)registered;
}

/// The count drawn on a disc: orange with the number while agents wait, grey without.
QImage countImage(int count) {
    // The disc is 52 pixels wide with a margin of 6 on each side, which fills the 64-pixel square.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(count > 0 ? QColor("#e8590c") : QColor("#868e96"));
    painter.drawEllipse(6, 6, 52, 52);
    if (count > 0) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(34);
        font.setBold(true);
        painter.setFont(font);
        // Two characters are the most the disc has to hold: 9 is drawn as "9", while 10 and above
        // become "9+".
        painter.drawText(QRect(6, 6, 52, 52), Qt::AlignCenter,
                         count > 9 ? QString("9+") : QString::number(count));
    }
    return image;
}

// Turns an image into the item's picture list, which holds one size only; a null image gives an
// empty list.
Pixmaps pixmapsOf(const QImage& image) {
    if (image.isNull())
        return {};
    // After this each pixel is one 32-bit number, 0xAARRGGBB in the machine's own byte order,
    // whatever format came in.
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Pixmap pixmap{argb.width(), argb.height(), {}};
    // Widened before multiplying so the product isn't computed as an int; a 64 by 64 image needs
    // 16384 bytes.
    pixmap.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* to = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        // Each row is fetched by its own start, since an image's rows may be padded while the
        // output is not.
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            *to++ = qToBigEndian(row[x]);
    }
    return {pixmap};
}

// The one place that maps a count to a status word, so the Status property, the NewStatus signal
// and status() agree.
QString statusOf(int count) {
    return count > 0 ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
}

/// Where a build tree finds the app's icon: its source tree's data/icons (named in the tree's
/// CMakeCache.txt), which holds com.ostrel.tolvan.svg; an installed app finds the icon in the
/// hicolor theme, and so does an app whose build tree names no such folder.
QString iconThemePath() {
    std::error_code error;
    std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    // Climbs from the program's folder towards the root, which itself is not looked at;
    // /work/build/bin/app tries /work/build/bin, then /work/build, then /work.
    for (std::filesystem::path folder = program.parent_path();
         !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        std::ifstream cache(folder / "CMakeCache.txt");
        if (!cache)
            continue;
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);) {
            // Asks for a match at position 0, so a line that merely contains the key further on is
            // passed over. A value of /work/src leads to /work/src/data/icons.
            if (line.rfind(key, 0) != 0)
                continue;
            std::filesystem::path icons =
                std::filesystem::path(line.substr(key.size())) / "data" / "icons";
            // With the error code passed in, a folder that can't be examined counts as missing
            // instead of throwing.
            if (std::filesystem::exists(icons / (iconName.toStdString() + ".svg"), error))
                return QString::fromStdString(icons.string());
        }
        // The nearest cache file decides: when it leads to no icon, folders higher up are not
        // tried.
        return {};
    }
    return {};
}

// The process number keeps names of different processes apart and the counter those within one:
// process 4242 gets names ending in -4242-1, then -4242-2.
QString nextServiceName() {
    static std::atomic<int> made{0};
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++made);
}

} // namespace TrayItemParts

using namespace TrayItemParts;

/// The item's object on the bus: its properties and methods, answered from what the lock guards.
class TrayItem::Exported : public QDBusVirtualObject {
public:
    Exported(TrayItem& owner, std::shared_ptr<bool> alive) : owner_(owner), alive_(alive) {}

    // The types declared here must match what properties() puts into its map and what the stream
    // operators write.
    QString introspect(const QString&) const override {
        return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
<property name="Category" type="s" access="read"/>
<property name="Id" type="s" access="read"/>
<property name="Title" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="WindowId" type="i" access="read"/>
<property name="IconThemePath" type="s" access="read"/>
<property name="IconName" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="OverlayIconName" type="s" access="read"/>
<property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionIconName" type="s" access="read"/>
<property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
<property name="AttentionMovieName" type="s" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/>
<property name="Menu" type="o" access="read"/>
<method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
<signal name="NewTitle"/>
<signal name="NewIcon"/>
<signal name="NewAttentionIcon"/>
<signal name="NewOverlayIcon"/>
<signal name="NewToolTip"/>
<signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
)xml");
    }

    // Returns true once a reply has been sent; false leaves the call to Qt, which answers it with
    // an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == propertiesInterface) {
            if (member == QLatin1String("Get") && arguments.size() == 2) {
                QVariantMap all = properties();
                QString name = arguments.at(1).toString();
                // A known property name asked for under another interface is refused as well.
                if (arguments.at(0).toString() != itemInterface || !all.contains(name)) {
                    connection.send(message.createErrorReply(
                        QDBusError::UnknownProperty, QStringLiteral("No property ") + name));
                    return true;
                }
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all[name]))));
                return true;
            }
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(properties()));
                return true;
            }
            // Set ends up here, as the item offers nothing to write.
            connection.send(message.createErrorReply(QDBusError::PropertyReadOnly,
                                                     QStringLiteral("The item's properties are "
                                                                    "read-only")));
            return true;
        }
        // D-Bus lets a caller leave the interface out, so an empty one is accepted and the method
        // name alone decides.
        if (message.interface() != itemInterface && !message.interface().isEmpty())
            return false;
        // All three clicks open the same menu, in keeping with ItemIsMenu being true.
        if (member == QLatin1String("ContextMenu") || member == QLatin1String("Activate") ||
            member == QLatin1String("SecondaryActivate")) {
            QPoint at = arguments.size() == 2
                            ? QPoint(arguments.at(0).toInt(), arguments.at(1).toInt())
                            : QPoint();
            popUpMenu(at);
            connection.send(message.createReply());
            return true;
        }
        // Answered so that the caller gets a normal reply, but scrolling changes nothing.
        if (member == QLatin1String("Scroll")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    QVariantMap properties() const {
        // The state is copied under the lock and the pictures are encoded after its release, so
        // setCount() doesn't wait for the conversion.
        Shown shown;
        {
            std::lock_guard guard(owner_.lock_);
            shown = owner_.state_;
        }
        Pixmaps pixmaps = pixmapsOf(shown.image);
        QVariantMap all;
        all.insert(QStringLiteral("Category"), QStringLiteral("ApplicationStatus"));
        all.insert(QStringLiteral("Id"), iconName);
        all.insert(QStringLiteral("Title"), QStringLiteral("Tolvan"));
        all.insert(QStringLiteral("Status"), statusOf(shown.count));
        all.insert(QStringLiteral("WindowId"), 0);
        all.insert(QStringLiteral("IconThemePath"), shown.iconThemePath);
        all.insert(QStringLiteral("IconName"), iconName);
        all.insert(QStringLiteral("IconPixmap"), QVariant::fromValue(pixmaps));
        all.insert(QStringLiteral("OverlayIconName"), QString());
        all.insert(QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(Pixmaps{}));
        all.insert(QStringLiteral("AttentionIconName"), iconName);
        // The attention picture is the ordinary one, because countImage() has already coloured it
        // for the count.
        all.insert(QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(pixmaps));
        all.insert(QStringLiteral("AttentionMovieName"), QString());
        all.insert(QStringLiteral("ToolTip"),
                   QVariant::fromValue(ToolTip{iconName, pixmaps, shown.label, QString()}));
        all.insert(QStringLiteral("ItemIsMenu"), true);
        all.insert(QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(TrayMenu::path)));
        return all;
    }

    // Queues the popup on the application's thread, where widgets must be used, and returns at
    // once; the caller's reply doesn't wait for the menu to close.
    void popUpMenu(QPoint at) {
        std::weak_ptr<bool> alive = alive_;
        TrayItem* owner = &owner_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, owner, at] {
                // Checked when the queued work runs, as the item or its menu may have gone since
                // the click.
                if (!alive.lock() || !owner->menu_)
                    return;
                // A point of (0, 0), which also stands for missing arguments, opens the menu at
                // the mouse pointer; (300, 20) is used as given.
                owner->menu_->popup(at.isNull() ? QCursor::pos() : at);
            },
            Qt::QueuedConnection);
    }

    TrayItem& owner_;
    std::weak_ptr<bool> alive_;
};

TrayItem::TrayItem(QMenu* menu) : TrayItem(menu, QDBusConnection::sessionBus()) {}

TrayItem::TrayItem(QMenu* menu, QDBusConnection bus)
    : menu_(menu), bus_(std::move(bus)), systemTray_(std::make_unique<QSystemTrayIcon>()) {
    registerTypes();
    systemTray_->setContextMenu(menu_);
    state_.iconThemePath = iconThemePath();
    // Gives the state a picture and label before anything is shown; no signal goes out, because
    // nothing is exported yet.
    setCount(0);
}

TrayItem::~TrayItem() {
    // Off the bus first, so that no call reaches the item while it goes.
    if (exported_) {
        bus_.unregisterObject(itemPath);
        bus_.unregisterService(serviceName_);
    }
    exportedMenu_.reset();
    *alive_ = false;
    watcher_.reset();
}

// Updates both roads whichever is in use, so a later switch shows the current count. The state is
// stored before the signals go out, because a host answers them by reading the properties again.
void TrayItem::setCount(int count) {
    QImage image = countImage(count);
    QString label = QString::fromStdString(StatusMenuModel::label(count));
    bool statusChanged = false;
    {
        std::lock_guard guard(lock_);
        // Compares the status words, not the counts: going from 0 to 1 announces a new status,
        // going from 2 to 3 does not.
        statusChanged = statusOf(state_.count) != statusOf(count);
        state_.count = count;
        state_.label = label;
        state_.image = image;
    }
    systemTray_->setIcon(QIcon(QPixmap::fromImage(image)));
    systemTray_->setToolTip(label);
    // Without an exported object there is nobody to signal; a host that comes later reads the
    // stored state.
    if (!exported_)
        return;
    // These signals carry no values; they only tell the host which properties to fetch again.
    for (const char* name : {"NewIcon", "NewAttentionIcon", "NewToolTip"})
        bus_.send(QDBusMessage::createSignal(itemPath, itemInterface, QLatin1String(name)));
    if (statusChanged) {
        QDBusMessage signal =
            QDBusMessage::createSignal(itemPath, itemInterface, QStringLiteral("NewStatus"));
        signal << statusOf(count);
        bus_.send(signal);
    }
}

QString TrayItem::status() const {
    std::lock_guard guard(lock_);
    return statusOf(state_.count);
}

// Can be called again after hide(): the service watcher is made once and kept, and only the choice
// of road is repeated.
void TrayItem::show() {
    shown_ = true;
    if (!watcher_ && bus_.isConnected()) {
        // A tray host that starts (or restarts) after the app gets the item too.
        watcher_ =
            std::make_unique<QDBusServiceWatcher>(watcherService, bus_,
                                                  QDBusServiceWatcher::WatchForRegistration |
                                                      QDBusServiceWatcher::WatchForUnregistration);
        std::weak_ptr<bool> alive = alive_;
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered,
                         [this, alive](const QString&) {
                             if (alive.lock())
                                 registerWithWatcher();
                         });
        // A tray host that goes away takes the item with it: Qt's tray icon stands in until a
        // host comes back.
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered,
                         [this, alive](const QString&) {
                             // After hide() the road is `none`, so a host that leaves then doesn't
                             // bring the icon back. The exported object stays on the bus, and a
                             // returning host is given the same service name.
                             if (!alive.lock() || road_ != Road::statusNotifier)
                                 return;
                             road_ = Road::none;
                             showSystemTray();
                         });
    }
    // Without a session bus there is no watcher to ask, and Qt's icon is the remaining road.
    QDBusConnectionInterface* daemon = bus_.isConnected() ? bus_.interface() : nullptr;
    if (daemon && daemon->isServiceRegistered(watcherService).value()) {
        registerWithWatcher();
        return;
    }
    showSystemTray();
}

// Clearing `shown_` first matters because the service watcher lives on: a host that starts later
// would otherwise register the hidden item. The next registration makes new objects under a new
// service name.
void TrayItem::hide() {
    shown_ = false;
    if (exported_) {
        bus_.unregisterService(serviceName_);
        bus_.unregisterObject(itemPath);
        exportedMenu_.reset();
        exported_.reset();
    }
    systemTray_->hide();
    road_ = Road::none;
}

void TrayItem::showSystemTray() {
    // With no tray available the road stays as it was, so after a lost host isVisible() answers
    // false.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        systemTray_->show();
        road_ = Road::systemTray;
    }
}

bool TrayItem::isVisible() const {
    return road_ == Road::statusNotifier || (road_ == Road::systemTray && systemTray_->isVisible());
}

void TrayItem::registerWithWatcher() {
    // Reached also from the service watcher, which goes on reporting hosts while the item is
    // hidden.
    if (!shown_)
        return;
    // Exported once and reused for every later host, until hide() drops the objects.
    if (!exported_) {
        serviceName_ = nextServiceName();
        auto exported = std::make_unique<Exported>(*this, alive_);
        auto menu = std::make_unique<TrayMenu>(menu_);
        // The service name comes last, so that both objects already answer when the name appears
        // on the bus. The chain stops at the first failure.
        if (!bus_.registerVirtualObject(itemPath, exported.get()) || !menu->exportOn(bus_) ||
            !bus_.registerService(serviceName_)) {
            // Either path may have been registered before the failing step; both are released
            // before the local objects behind them are destroyed. `exported_` stays empty, so the
            // next registration tries again from the start.
            bus_.unregisterObject(itemPath);
            bus_.unregisterObject(TrayMenu::path);
            return;
        }
        exported_ = std::move(exported);
        exportedMenu_ = std::move(menu);
    }
    // Asked without waiting: the watcher may be served by this very thread (a host in the app's
    // own process, as in the tests), which a blocking call would stall.
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    bus_.asyncCall(call);
    systemTray_->hide();
    road_ = Road::statusNotifier;
}

} // namespace tolvan
