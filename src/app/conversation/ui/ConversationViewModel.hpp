#pragma once
// The conversation view of one pane: which pane it shows. The view binds to it; the rules it
// applies live in the feature's headless part.
//
// Threads: the main thread only.

#include <QObject>
#include <QString>

namespace tolvan {

class Fleet;

class ConversationViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY paneChanged)
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY paneChanged)
public:
    ConversationViewModel(Fleet& fleet, QObject* parent);

    QString machine() const { return machine_; }
    QString pane() const { return pane_; }
    void setMachine(const QString& machine);
    void setPane(const QString& pane);

signals:
    void paneChanged();

private:
    Fleet& fleet_;
    QString machine_;
    QString pane_;
};

} // namespace tolvan
