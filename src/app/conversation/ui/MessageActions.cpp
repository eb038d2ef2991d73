#include "app/conversation/ui/MessageActions.hpp"

#include "app/conversation/MessageDestinations.hpp"
#include "app/conversation/MessageExcerpt.hpp"
#include "app/conversation/MessageMenu.hpp"
#include "app/conversation/MessageSource.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/ui/EngineSingleton.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/library/LibraryRules.hpp"
#include "core/library/SavedLibraryController.hpp"
#include "core/relay/WatchReviewFeedbackDraftPersistence.hpp"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace tolvan {

namespace {

/// The date as the locale writes it abbreviated: its long form without the weekday and with the
/// month's short name ("Jan 3, 2027"); the short form ("1/3/27") reads as a number a reader in
/// another country takes for another day.
QString abbreviatedDate(const QLocale& locale, const QDate& date) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*|[,\\s]*d{4}"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return locale.toString(date, format.trimmed());
}

/// The whole milliseconds of a bubble's sent time, which the window holds as seconds; nothing
/// for none (negative).
std::optional<std::int64_t> shownMillis(double seconds) {
    if (seconds < 0)
        return std::nullopt;
    return std::llround(seconds * 1000);
}

const char* actionName(MessageMenuItem::Action action) {
    using Action = MessageMenuItem::Action;
    switch (action) {
    case Action::separator:
        return "separator";
    case Action::copy:
        return "copy";
    case Action::copyPlain:
        return "copyPlain";
    case Action::openLink:
        return "openLink";
    case Action::saveExcerpt:
        return "saveExcerpt";
    case Action::reply:
        return "reply";
    case Action::send:
        return "send";
    case Action::review:
        return "review";
    case Action::toggleRaw:
        return "toggleRaw";
    case Action::label:
        return "label";
    case Action::submenu:
        return "submenu";
    }
    return "label";
}

QVariantMap itemMap(const MessageMenuItem& item) {
    QVariantList children;
    for (const MessageMenuItem& child : item.children)
        children.push_back(itemMap(child));
    return {{"action", QString(actionName(item.action))},
            {"label", QtText::text(item.label)},
            {"argument", QtText::text(item.argument)},
            {"symbol", QtText::text(item.symbol)},
            {"machine", item.destination ? QtText::text(item.destination->machine) : QString()},
            {"pane", item.destination ? QtText::text(item.destination->pane) : QString()},
            {"children", children}};
}

} // namespace

MessageActions::MessageActions(WindowContext& owner, QObject* parent)
    : QObject(parent), owner_(owner) {
    reader_.setMaxThreadCount(1);
}

MessageActions* MessageActions::create(QQmlEngine* engine, QJSEngine*) {
    return engine_singleton::find<MessageActions>(engine);
}

void MessageActions::setFor(QQmlEngine& engine, MessageActions& actions) {
    engine_singleton::set(engine, actions);
}

QString MessageActions::plainText(const QString& markdown) {
    QTextDocument document;
    // The whole reading in one edit block: outside one, every piece of text the reader inserts
    // moves its cursor and lays out the paragraph it grows to find the cursor's place again. A
    // table is one paragraph to CommonMark, so its text was laid out once per cell: 12,000 rows
    // took minutes.
    QTextCursor reading(&document);
    reading.beginEditBlock();
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectCommonMark);
    reading.endEditBlock();
    return document.toPlainText();
}

QVariantList MessageActions::menu(const QString& machine, const QString& pane, const QString& text,
                                  bool yours, bool showRaw, double sentAt, const QString& selection,
                                  bool printed) const {
    AgentRef ref{machine.toStdString(), pane.toStdString()};
    MessageMenuInput in;
    in.text = text.toStdString();
    in.yours = yours;
    in.showRaw = showRaw;
    in.printed = printed;
    if (sentAt >= 0) {
        QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(sentAt * 1000));
        QLocale locale;
        in.sentLine = ("Sent " + abbreviatedDate(locale, when.date()) + " " +
                       locale.toString(when.time(), QLocale::ShortFormat))
                          .toStdString();
    }
    if (!selection.isEmpty())
        in.selection = selection.toStdString();
    in.canReply = in.canSaveExcerpt = in.canReview = true;
    for (const MessageDestination& destination : MessageDestinations::of(owner_.fleet(), ref))
        in.destinations.push_back({destination.id, destination.name});
    // From the source, not from its parse: a message of a long table parsed whole (twice) held
    // the app for minutes as its menu opened.
    in.codeBlocks = MessageSource::codeBlocks(in.text);
    for (MessageSource::Link& link : MessageSource::links(in.text))
        in.links.push_back({std::move(link.url), std::move(link.label)});
    QVariantList out;
    for (const MessageMenuItem& item : MessageMenu::items(in))
        out.push_back(itemMap(item));
    return out;
}

void MessageActions::trigger(const QString& machine, const QString& pane, const QVariantMap& item,
                             const QString& text, double sentAt) {
    AgentRef ref{machine.toStdString(), pane.toStdString()};
    QString action = item.value("action").toString();
    QString argument = item.value("argument").toString();
    if (action == "copy")
        copy(argument);
    else if (action == "copyPlain")
        copyPlain(argument);
    else if (action == "openLink" && owner_.fleet().openLink)
        owner_.fleet().openLink(argument.toStdString(), ref);
    else if (action == "openLink")
        QDesktopServices::openUrl(QUrl(argument));
    else if (action == "reply")
        reply(ref, argument.toStdString());
    else if (action == "send")
        MessageDestinations::send(owner_.fleet(),
                                  {item.value("machine").toString().toStdString(),
                                   item.value("pane").toString().toStdString()},
                                  argument.toStdString());
    else if (action == "saveExcerpt" || action == "review") {
        // The message's own time, exact: the identifier of a message sent at 0.25 s past a
        // second was another's, and its files were never found, once the time had been through
        // the window's milliseconds and back.
        const std::string message = text.toStdString();
        std::optional<Date> sent = MessageExcerpt::sentTime(
            owner_.fleet().conversations.transcript(ref), message, shownMillis(sentAt));
        if (action == "saveExcerpt")
            saveExcerpt(ref, message, argument.toStdString(), sent);
        else
            review(ref, message, argument.toStdString(), sent);
    }
}

void MessageActions::copy(const QString& text) {
    ++copies_;
    QGuiApplication::clipboard()->setText(text);
}

void MessageActions::copyPlain(const QString& markdown) {
    // Read off the main thread: a long answer's text takes a while however it is read, and the
    // window must not wait for it. The message's own text goes with the reading, so what lands
    // is the message copied even when its bubble has gone meanwhile.
    const quint64 copy = ++copies_;
    reader_.start([this, markdown, copy] {
        QString text = plainText(markdown);
        QMetaObject::invokeMethod(
            this,
            [this, copy, text = std::move(text)] {
                if (copy == copies_)
                    QGuiApplication::clipboard()->setText(text);
            },
            Qt::QueuedConnection);
    });
}

void MessageActions::reply(const AgentRef& ref, const std::string& text) {
    Fleet& fleet = owner_.fleet();
    fleet.prompts.editDraft(ref, Library::appendingParagraph(text, fleet.prompts.drafts.text(ref)));
    owner_.refreshComposer();
    // The composer of the message's pane takes the keyboard, so the user writes on below the
    // quote at once (the main window's and a cell's alike answer this request).
    fleet.requestInput(ref);
}

void MessageActions::saveExcerpt(const AgentRef& ref, const std::string& text,
                                 const std::string& excerpt, const std::optional<Date>& sentAt) {
    Fleet& fleet = owner_.fleet();
    // Everything the excerpt records is taken now, at the moment of the action.
    std::string id = MessageExcerpt::messageID(text, sentAt);
    std::optional<PanexAgent> agent = fleet.agent(ref);
    SavedLibraryProvenance provenance =
        MessageExcerpt::provenance(ref, agent, id, std::chrono::system_clock::now());
    std::vector<SavedLibraryAttachmentReference> references = MessageExcerpt::references(
        MessageExcerpt::attachments(fleet.conversations.transcript(ref), text, sentAt), id);
    SavedLibraryController* library = owner_.library();
    if (!library) {
        fleet.flash("The library is not available.");
        return;
    }
    if (!library->available())
        library->refresh();
    library->saveExcerpt(MessageExcerpt::title(excerpt), excerpt, provenance, references);
    std::optional<std::string> problem = library->problem();
    fleet.flash(problem ? *problem : "Saved to Library");
}

void MessageActions::review(const AgentRef& ref, const std::string& text, const std::string& quoted,
                            const std::optional<Date>& sentAt) {
    Fleet& fleet = owner_.fleet();
    std::optional<ReviewTarget> target = MessageExcerpt::reviewTarget(ref, fleet.agent(ref));
    if (!target) {
        if (fleet.notice() != MessageExcerpt::noSessionNotice)
            fleet.flash(MessageExcerpt::noSessionNotice);
        return;
    }
    ReviewFeedbackDraft draft =
        MessageExcerpt::conversationQuote(ref.machine, *target, text, quoted, sentAt);
    // Kept like every feedback draft, so the feedback survives until it is sent: by the
    // composer that shows it, else here.
    if (openFeedback)
        openFeedback(draft);
    else
        owner_.defaults().set(std::string(MessageExcerpt::feedbackDraftPrefix) + "." +
                                  WatchReviewFeedbackDraftPersistence::key(ref.machine, *target),
                              draft.encode());
    reviewDraft_ = {{"id", QtText::text(draft.id)},
                    {"machine", QtText::text(ref.machine)},
                    {"pane", QtText::text(ref.pane)},
                    {"context", QtText::text(draft.comments.front().context)},
                    {"quote", QtText::text(draft.comments.front().quote)}};
    emit reviewDraftChanged();
}

void MessageActions::closeReviewDraft() {
    if (reviewDraft_.isEmpty())
        return;
    reviewDraft_.clear();
    emit reviewDraftChanged();
}

} // namespace tolvan

#include "moc_MessageActions.cpp"
