#pragma once
// The agents in the desktop's search: the GNOME Shell search provider interface
// (org.gnome.Shell.SearchProvider2) on the session bus, answered from the agent index, so typing
// an agent's title or space in the desktop's search finds it and activating a result opens the
// agent. The desktop finds the provider through the .ini file installed beside the desktop entry.
//
// Threads: the bus calls arrive on the thread of the Qt event loop, the fleet's main thread.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace tolvan {

class AgentIntents;

class DesktopSearch : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    static constexpr const char* service = "com.ostrel.tolvan.SearchProvider";
    static constexpr const char* path = "/com/ostrel/tolvan/SearchProvider";

    /// `raise` brings the main window forward after an agent is opened.
    DesktopSearch(AgentIntents& intents, std::function<void()> raise, QObject* parent = nullptr);
    /// Registers the object and takes the service name on the bus; false when either failed.
    bool publish(QDBusConnection bus);

public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previous, const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& ids);
    void ActivateResult(const QString& id, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    AgentIntents& intents_;
    std::function<void()> raise_;
};

} // namespace tolvan
