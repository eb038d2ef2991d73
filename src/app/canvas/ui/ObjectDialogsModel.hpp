#pragma once
// The object requests' dialogs over the main window: the fleet's pending request shown as its
// dialog, confirming or dismissing it clears the request; and the review dialog of the fleet's
// visible agent swap, whose buttons and closing follow `AgentSwapDialog`.
//
// Threads: main thread only, like the fleet.

#include "app/canvas/AgentSwapDialog.hpp"
#include "app/canvas/ObjectDialog.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace tolvan {

class Fleet;

class ObjectDialogsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool destructive READ destructive NOTIFY changed)
    /// The field's text as the dialog opens; a new request refills it.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool swapOpen READ swapOpen NOTIFY swapChanged)
    Q_PROPERTY(QString swapTitle READ swapTitle NOTIFY swapChanged)
    Q_PROPERTY(QString swapMessage READ swapMessage NOTIFY swapChanged)
    /// The swap dialog's buttons in order: {label, cancels} each.
    Q_PROPERTY(QVariantList swapButtons READ swapButtons NOTIFY swapChanged)
public:
    using Watch = std::function<void(const AgentRef&, const std::string&)>;
    ObjectDialogsModel(Fleet& fleet, Watch watch, QObject* parent);
    ~ObjectDialogsModel() override;

    bool open() const { return !face_.kind.empty(); }
    QString kind() const { return QString::fromStdString(face_.kind); }
    QString title() const { return QString::fromStdString(face_.title); }
    QString placeholder() const { return QString::fromStdString(face_.placeholder); }
    QString confirmText() const { return QString::fromStdString(face_.confirm); }
    QString message() const { return QString::fromStdString(face_.message); }
    bool destructive() const { return face_.destructive; }
    QString text() const { return QString::fromStdString(face_.text); }

    /// The confirm button, with the field's text; the request is cleared after it.
    Q_INVOKABLE void confirm(const QString& text);
    /// Cancel, Escape or closing the dialog.
    Q_INVOKABLE void dismiss();

    bool swapOpen() const { return swapFace_.open; }
    QString swapTitle() const { return QString::fromStdString(swapFace_.title); }
    QString swapMessage() const { return QString::fromStdString(swapFace_.message); }
    QVariantList swapButtons() const;
    /// The swap dialog's button of that label; nothing for a label it does not offer now.
    Q_INVOKABLE void pressSwapButton(const QString& label);
    /// Escape or closing the swap dialog by other means than its buttons.
    Q_INVOKABLE void swapDismissed();

signals:
    void changed();
    void swapChanged();

private:
    void refresh();
    void refreshSwap();

    Fleet& fleet_;
    Watch watch_;
    ObjectDialogFace face_;
    std::string shownID_;
    AgentSwapDialog swap_;
    AgentSwapDialog::Face swapFace_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
