#pragma once
// The fleet as the content rows reach it: the singleton ContentsFleet of the engine, set by the
// window as it loads its views, and a row's model asks it where an artifact comes from when a chip
// is opened. Rows in an engine the window set nothing on (a test's scene) reach one with no fleet,
// which fetches nothing.
//
// Threads: the main thread only, like the fleet.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tolvan {

class Fleet;

class ContentsFleet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    ContentsFleet(const Fleet& fleet, QObject* parent);

    /// The one set for `engine`, or else one with no fleet that the engine keeps.
    static ContentsFleet* create(QQmlEngine* engine, QJSEngine*);
    /// Makes `fleet` the one `engine`'s rows reach; before the engine loads them.
    static void setFor(QQmlEngine& engine, ContentsFleet& fleet);

    /// Null for the one with no fleet.
    const Fleet* fleet() const { return fleet_; }

private:
    explicit ContentsFleet(QObject* parent);

    const Fleet* fleet_ = nullptr;
};

} // namespace tolvan
