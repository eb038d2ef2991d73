#pragma once
// The status line of one pane for its QML view: the segments with their colour roles, the plain
// text for accessibility, and the menu of agent commands when the pane has one. It follows only
// its own pane's state and cached conversation, and while the agent works it refreshes each
// half minute so the working time moves on. The rules are in StatusLineRules.hpp.
//
// Threads: main thread only, like the fleet.

#include "app/conversation/StatusLineRules.hpp"
#include "app/fleet/Fleet.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>

namespace tolvan {

class StatusLineModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY paneChanged)
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY paneChanged)
    /// [{text, colour}]: colour is a theme colour's name, empty for the text colour.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    /// [{title, command}]: empty when the line opens no menu.
    Q_PROPERTY(QVariantList menu READ menu NOTIFY changed)
    /// Whether the pane reports a status line at all (the reply area shows the line only then).
    Q_PROPERTY(bool present READ present NOTIFY changed)
public:
    StatusLineModel(Fleet& fleet, QObject* parent = nullptr);
    ~StatusLineModel() override;

    QString machine() const;
    QString pane() const;
    void setMachine(const QString& machine);
    void setPane(const QString& pane);
    bool showsBranch() const { return showsBranch_; }
    void setShowsBranch(bool shows);
    QVariantList segments() const;
    QString text() const;
    QVariantList menu() const;
    bool present() const { return present_; }
    /// Runs the menu item at `index`; nothing out of range.
    Q_INVOKABLE void choose(int index);
    /// Reads the pane's state again.
    void refresh();

signals:
    void paneChanged();
    void changed();

private:
    void follow();
    void unfollow();

    Fleet& fleet_;
    std::optional<AgentRef> ref_;
    AgentRef wanted_;
    bool showsBranch_ = true;
    bool present_ = false;
    std::vector<StatusLineRules::Segment> segments_;
    std::vector<StatusLineRules::MenuItem> menu_;
    AgentKind kind_ = AgentKind::other;
    PaneState* state_ = nullptr;
    std::int64_t stateObserver_ = -1;
    std::int64_t cacheObserver_ = -1;
    QTimer clock_;
};

} // namespace tolvan
