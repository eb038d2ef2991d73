#pragma once
// The tray item. Where the session bus has a StatusNotifierWatcher (the tray hosts of KDE, the
// GNOME extensions, waybar and most others), it is our own StatusNotifierItem: the app's icon,
// the label as its tool tip, and its status NeedsAttention while agents wait (Active otherwise),
// which Qt's tray icon cannot say. Its menu is the app's Qt menu, exported over the bus for hosts
// that draw menus themselves (TrayMenu) and popped up where a host asks for it instead. Without a
// watcher it falls back to Qt's tray icon (the XEmbed tray); that icon also carries the tray's
// messages.
//
// Threads: constructed and driven on the main thread. The bus may call the item from its own
// thread, so what it answers is read under a lock, and what a call does (the menu) is posted to
// the main thread.

#include <QDBusConnection>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace tolvan {
class TrayMenu;
}

namespace tolvan {

class TrayItem {
public:
    /// How the item reaches the desktop.
    enum class Road { none, statusNotifier, systemTray };

    /// On the session bus.
    explicit TrayItem(QMenu* menu);
    /// On another bus (tests use a private one).
    TrayItem(QMenu* menu, QDBusConnection bus);
    ~TrayItem();
    TrayItem(const TrayItem&) = delete;
    TrayItem& operator=(const TrayItem&) = delete;

    /// Shows how many agents need the user: the icon, the label and the status.
    void setCount(int count);
    /// Puts the item in the tray: registered with the watcher when there is one (and again
    /// whenever a watcher appears), else Qt's tray icon where the session has an XEmbed tray
    /// (also while a watcher that went away is gone).
    void show();
    /// Takes the item out of every tray: off the bus (hosts drop an item whose name goes) and
    /// Qt's tray icon hidden. `show()` puts it back.
    void hide();
    /// Whether the item is in a tray.
    bool isVisible() const;
    Road road() const { return road_; }
    /// "NeedsAttention" while agents wait, else "Active".
    QString status() const;
    /// The bus name the item is registered under ("org.kde.StatusNotifierItem-<pid>-<n>").
    const QString& serviceName() const { return serviceName_; }
    /// The menu as hosts read it over the bus; null until the item is registered.
    const TrayMenu* exportedMenu() const { return exportedMenu_.get(); }
    /// Qt's tray icon: the fallback item, and the tray's messages.
    QSystemTrayIcon* systemTray() const { return systemTray_.get(); }

    /// What the bus reads, under the lock.
    struct Shown {
        int count = 0;
        QString label;
        QImage image;
        QString iconThemePath;
    };

private:
    class Exported;
    void registerWithWatcher();
    void showSystemTray();

    QMenu* menu_;
    QDBusConnection bus_;
    QString serviceName_;
    std::unique_ptr<QSystemTrayIcon> systemTray_;
    std::unique_ptr<Exported> exported_;
    std::unique_ptr<TrayMenu> exportedMenu_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Road road_ = Road::none;
    bool shown_ = false;
    mutable std::mutex lock_;
    Shown state_; // lock_
};

} // namespace tolvan
