#pragma once
// The fleet as the content rows reach it: the window hands it to its views as "contentsFleet",
// and a row's model asks it where an artifact comes from when a chip is opened.
//
// Threads: the main thread only, like the fleet.

#include <QObject>

namespace tolvan {

class Fleet;

class ContentsFleet : public QObject {
    Q_OBJECT
public:
    ContentsFleet(const Fleet& fleet, QObject* parent);
    const Fleet& fleet() const { return fleet_; }

private:
    const Fleet& fleet_;
};

} // namespace tolvan
