#pragma once
// The multiplexer's keys in the windows: the controller of the prefix keys for the QML views (its
// hint, help sheet and popup sheet), the menu shortcuts that give way to keys it claims, and the
// key monitor, an application-wide filter that offers every key press delivered to one of the
// app's windows to the controller before any item sees it.
//
// Threads: main thread only.

#include "app/shortcuts/PanexShortcuts.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QKeyEvent;

namespace tolvan {

/// A Qt key (with its modifiers and typed text) as the key map reads a press. Shifted symbols
/// are read back to their unshifted key on the US layout, which is what the key map's texts
/// name ("shift+1" as well as "!").
KeyPress keyPressOf(int key, Qt::KeyboardModifiers modifiers, const QString& text);

class ShortcutsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool showingHelp READ showingHelp WRITE setShowingHelp NOTIFY changed)
    Q_PROPERTY(QVariantList helpSections READ helpSections NOTIFY changed)
    Q_PROPERTY(bool hasPopup READ hasPopup NOTIFY changed)
    Q_PROPERTY(QString popupTitle READ popupTitle NOTIFY changed)
    Q_PROPERTY(QString popupMachine READ popupMachine NOTIFY changed)
    Q_PROPERTY(QString popupPane READ popupPane NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    /// Makes the controller over the fleet with the multiplexer's default key map.
    ShortcutsModel(Fleet& fleet, QObject* parent);
    ~ShortcutsModel() override;

    PanexShortcuts& controller() { return *controller_; }
    QString hint() const;
    bool showingHelp() const { return controller_->showingHelp(); }
    void setShowingHelp(bool showing) { controller_->setShowingHelp(showing); }
    /// One map per section: "header" and "rows", each row "keys", "name" and "terminal".
    QVariantList helpSections() const;
    bool hasPopup() const { return controller_->popup().has_value(); }
    QString popupTitle() const;
    /// The machine and pane the popup's command runs in, whose live terminal the sheet shows.
    QString popupMachine() const;
    QString popupPane() const;
    /// Grows with every change the views should read again.
    int revision() const { return revision_; }

    /// Ends the popup and closes its tab.
    Q_INVOKABLE void closePopup() { controller_->closePopup(); }
    /// The key sequence, or an empty text when the key map claims it as a direct key (so the
    /// key reaches the controller rather than the menu). `revision` makes bindings re-read it.
    Q_INVOKABLE QString unlessClaimed(const QString& sequence, int revision) const;

    /// Starts offering the key presses of every window of the application to the controller;
    /// once. Returns the filter, owned by this model.
    QObject* installKeyMonitor();

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Fleet& fleet_;
    std::unique_ptr<PanexShortcuts> controller_;
    int revision_ = 0;
    bool monitoring_ = false;
};

} // namespace tolvan
