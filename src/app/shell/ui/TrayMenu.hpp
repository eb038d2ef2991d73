#pragma once
// The tray's menu as tray hosts read it over the bus (the com.canonical.dbusmenu interface):
// GNOME's tray extensions and most panels draw only a menu exported this way and never ask the
// item to pop one up. The export follows the app's Qt menu: its entries (labels, enabled,
// separators, check marks, submenus) are taken again whenever the menu changes, and a click a
// host reports triggers the entry's action once, on the main thread.
//
// Threads: the snapshot is taken on the main thread; the bus reads it under a lock from
// whichever thread it calls on, and what a call does is posted to the main thread.

#include <QDBusVirtualObject>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QDBusConnection;
class QMenu;

namespace tolvan {

class TrayMenu : public QDBusVirtualObject {
public:
    /// Where the menu is exported on the item's connection.
    static const QString path;

    explicit TrayMenu(QMenu* menu);
    ~TrayMenu() override;

    /// Exports the menu on the connection; false when the path is taken.
    bool exportOn(QDBusConnection& bus);
    /// Takes the menu's entries again and tells hosts the layout changed (main thread).
    void refresh();
    /// The revision hosts were last told of.
    unsigned revision() const;

    /// One entry as exported: 0 is the menu itself.
    struct Entry {
        int id = 0;
        QVariantMap properties;
        std::vector<int> children;
    };

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    class Watch;
    void collect(QMenu* menu, int id);
    int idOf(QAction* action);
    void activate(int id);
    void showing(int id);

    QPointer<QMenu> menu_;
    std::unique_ptr<Watch> watch_;
    std::unique_ptr<QDBusConnection> bus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Main thread only: the ids given to actions (kept while the action lives, so a host's
    // click still finds its entry after a refresh) and each id's action.
    QHash<QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    int nextID_ = 1;
    std::vector<Entry> building_;

    mutable std::mutex lock_;
    QHash<int, Entry> entries_; // lock_
    unsigned revision_ = 0;     // lock_
};

} // namespace tolvan
