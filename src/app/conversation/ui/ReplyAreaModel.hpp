#pragma once
// The reply area under the selected pane's conversation: the note under the composer, whether the
// draft can be sent, how high the answer strips may grow, the interrupt, and the face of the
// button that switches to the terminal. The strips and the composer themselves, and sending, are
// the composer feature's (RepliesModel, ComposerModel).
//
// Threads: main thread only, like the fleet.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/WindowContext.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tolvan {

class ReplyAreaModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    /// The pane answered here is the selected one: the window's send key is this area's.
    Q_PROPERTY(bool selected READ selected NOTIFY changed)
public:
    ReplyAreaModel(WindowContext& owner, QObject* parent);
    void refresh();
    /// Answers `ref` from now on instead of the selected pane (a cell's own reply area).
    void pin(const AgentRef& ref);
    bool selected() const;

    QString note() const;
    /// False while the draft holds only white space and no files (or there is none).
    bool canSend() const;
    /// The strips' most before they scroll, for the view's height and the composer's.
    Q_INVOKABLE double stripsMaxHeight(double available, double composerHeight) const;
    /// What shows in `room` (ReplyArea::fit) for the parts' heights ("queued", "strips",
    /// "stripsCap", "stripMinimum", "composer", "composerRow", "note", "status",
    /// "composerCompact", "standIn", "standInChoices"): "queued", "note", "status",
    /// "composerRow" (shown or not), "strips" ("whole", "scrolled" or "standIn"),
    /// "stripsHeight" and "composerCompact" (the composer's compact form or not).
    Q_INVOKABLE QVariantMap fit(double room, const QVariantMap& parts, bool standIn) const;
    /// Escape in the composer: interrupts the agent while its turn runs (`activity` is the
    /// conversation's activity label, empty when no turn runs); whether the key was used.
    Q_INVOKABLE bool interrupt(const QString& activity);
    /// The terminal toggle's "symbol" and "label" while the pane shows its terminal or not.
    Q_INVOKABLE QVariantMap terminalToggle(bool terminalShown) const;

signals:
    void changed();

private:
    std::optional<AgentRef> pane() const;
    WindowContext& owner_;
    std::optional<AgentRef> pinned_;
};

} // namespace tolvan
