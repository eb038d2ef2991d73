#pragma once
// The attention bell's face for the views: the count of waiting items, its badge and symbol, and
// the theme colour of the most urgent level, kept in step with the fleet's queue and settings.
//
// Threads: main thread only, like the fleet.

#include "app/canvas/AttentionBell.hpp"

#include <QObject>
#include <QString>

#include <memory>

namespace tolvan {

class AttentionBellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    /// The level's raw value: 0 quiet, 1 idle, 2 question, 3 blocked.
    Q_PROPERTY(int level READ level NOTIFY changed)
    /// The theme colour's name.
    Q_PROPERTY(QString colour READ colour NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    /// The count in decimal, empty when nothing waits.
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    /// What the bell says to a screen reader and in its tooltip.
    Q_PROPERTY(QString help READ help NOTIFY changed)
public:
    AttentionBellModel(Fleet& fleet, QObject* parent);

    int count() const { return bell_.count; }
    int level() const { return static_cast<int>(bell_.level); }
    QString colour() const { return QString::fromStdString(bellColour(bell_.level)); }
    QString symbol() const { return QString::fromStdString(bell_.symbol()); }
    QString badge() const { return QString::fromStdString(bell_.badge()); }
    QString help() const;

    /// Reads the bell again; notifies only when it changed.
    void refresh();

signals:
    void changed();

private:
    Fleet& fleet_;
    AttentionBell bell_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
