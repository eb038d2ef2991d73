#pragma once
// What a message of a pane's conversation offers besides being read: its menu (copy, open links,
// quote or resend through the composer, hand to another agent, save an excerpt, quote in review
// feedback, raw source) and the actions behind the items. The Markdown is read by Qt's own
// Markdown reader; the menu's rules are MessageMenu.hpp's.
//
// Threads: main thread, like the fleet; only the plain text a copy puts on the clipboard is read
// on a thread of its own (plainText is pure), and handed back to the main thread.

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/WindowContext.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace tolvan {

/// The message menus reach it as the engine's singleton MessageActions, set by the window as it
/// loads its views.
class MessageActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The review feedback draft last opened from a message ("id", "machine", "pane", "context",
    /// "quote"); empty while none is open.
    Q_PROPERTY(QVariantMap reviewDraft READ reviewDraft NOTIFY reviewDraftChanged)
public:
    MessageActions(WindowContext& owner, QObject* parent);

    /// The one set for `engine`; null when none was (a view loaded without its window).
    static MessageActions* create(QQmlEngine* engine, QJSEngine*);
    /// Makes `actions` the one `engine`'s message menus reach; before the engine loads them.
    static void setFor(QQmlEngine& engine, MessageActions& actions);

    /// The menu of a message of the pane: a list of items ("action", "label", "argument",
    /// "symbol", "machine" and "pane" of a destination, "children"). `sentAt` is seconds since
    /// 1970, or below 0 when unknown; `selection` empty when nothing is selected; `printed` for
    /// a text shown as a program printed it (MessageMenuInput::printed).
    Q_INVOKABLE QVariantList menu(const QString& machine, const QString& pane, const QString& text,
                                  bool yours, bool showRaw, double sentAt, const QString& selection,
                                  bool printed = false) const;
    /// Carries out a menu item for the message.
    Q_INVOKABLE void trigger(const QString& machine, const QString& pane, const QVariantMap& item,
                             const QString& text, double sentAt);
    QVariantMap reviewDraft() const { return reviewDraft_; }
    /// Shows a message's feedback draft in the window's review composer, which keeps it; the
    /// shell sets it. Unset, the draft is kept in the remembered values only.
    std::function<void(const ReviewFeedbackDraft&)> openFeedback;
    Q_INVOKABLE void closeReviewDraft();

    /// The plain text of Markdown, as Qt's Markdown reader sees it. Any thread.
    static QString plainText(const QString& markdown);

signals:
    void reviewDraftChanged();

private:
    void reply(const AgentRef& ref, const std::string& text);
    void saveExcerpt(const AgentRef& ref, const std::string& text, const std::string& excerpt,
                     const std::optional<Date>& sentAt);
    void review(const AgentRef& ref, const std::string& text, const std::string& quoted,
                const std::optional<Date>& sentAt);
    void copy(const QString& text);
    /// Puts the plain text of `markdown` on the clipboard once it is read, unless a later copy
    /// came first.
    void copyPlain(const QString& markdown);
    WindowContext& owner_;
    QVariantMap reviewDraft_;
    /// The copies asked for so far: a plain text read for an earlier one is not put on the
    /// clipboard over a later one.
    quint64 copies_ = 0;
    // Reads plain text, one copy at a time and in the order asked. Last, so that it goes first:
    // it waits for a reading under way while the rest of this is still whole.
    QThreadPool reader_;
};

} // namespace tolvan
