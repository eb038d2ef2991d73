#pragma once
// Every cell's own reply area: the strips, composer, note and queued messages of that cell's
// pane, whichever pane is selected. `PaneReplies` makes each cell's set of models (through the
// maker the window's models give: the models are the composer's and the conversation's) and
// passes the fleet's changes on to every set alive. `PaneReplyScope` is the QML item that holds
// one set: it builds its content with that set's models as the content's required properties
// (composer, replies, replyArea, queuedMessages), fixed for the content's life, which hands them
// to the reply area's views, so the same views serve the selected pane and every other cell. Drafts
// stay the fleet's, one per pane: two composers of one pane (the main window's cell and a
// pop-out's) show and edit the same text.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/FleetTypes.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>

class QQmlComponent;
class QQmlContext;

namespace tolvan {

class PaneReplies : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
public:
    /// One pane's models, each owned by the object they were made under.
    struct Models {
        QObject* composer = nullptr;
        QObject* replies = nullptr;
        QObject* replyArea = nullptr;
        QObject* queuedMessages = nullptr;
    };
    /// Makes a pane's models under `parent`, and tells one set of a change of the fleet.
    struct Maker {
        std::function<Models(QObject* parent, const AgentRef& ref)> make;
        std::function<void(const Models& models, FleetProperty property)> changed;
    };

    explicit PaneReplies(QObject* parent = nullptr) : QObject(parent) {}
    void setMaker(Maker maker) { maker_ = std::move(maker); }

    /// The pane's models, made under `owner` and followed until `owner` is destroyed; empty
    /// without a maker.
    Models make(QObject* owner, const AgentRef& ref);
    /// Passes a change of the fleet on to every set alive.
    void fleetChanged(FleetProperty property);
    std::size_t alive() const { return alive_.size(); }

private:
    Maker maker_;
    std::map<QObject*, Models> alive_;
};

class PaneReplyScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// Where the models come from (the window's `paneReplies`).
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY paneChanged)
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY paneChanged)
    /// What is built in the scope's context: the reply area's views, whose root declares the
    /// set's models as its required properties.
    Q_PROPERTY(QQmlComponent* content READ content WRITE setContent NOTIFY contentChanged)
    /// The built content; null while the scope lacks a source, a pane or content.
    Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)
public:
    explicit PaneReplyScope(QQuickItem* parent = nullptr);
    ~PaneReplyScope() override;

    QObject* source() const { return source_; }
    void setSource(QObject* source);
    QString machine() const { return machine_; }
    void setMachine(const QString& machine);
    QString pane() const { return pane_; }
    void setPane(const QString& pane);
    QQmlComponent* content() const { return content_; }
    void setContent(QQmlComponent* content);
    QQuickItem* item() const { return item_; }

signals:
    void sourceChanged();
    void paneChanged();
    void contentChanged();
    void itemChanged();

protected:
    void componentComplete() override;

private:
    void rebuild();
    void build();
    void clear();

    QPointer<QObject> source_;
    QString machine_;
    QString pane_;
    QPointer<QQmlComponent> content_;
    QQuickItem* item_ = nullptr;
    QQmlContext* context_ = nullptr;
    QObject* owner_ = nullptr; // owns the models of the set shown and their context
    bool building_ = false;
    bool again_ = false;
};

} // namespace tolvan
