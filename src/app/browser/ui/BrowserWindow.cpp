/*
 * Ties the page chosen by the link router to its model, the page scripts and the review sent to an
 * agent. The router's change callback runs pageSwitched(), which makes or drops the model; reports
 * from the web view and the channel go into that model and are ignored while there is none. A
 * capture notes the document's identity first and checks it again once the picture is there, then
 * becomes a review that is sent directly or handed to the editor. Callbacks that may come late
 * check that the window still exists before they touch it.
 */
#include "app/browser/ui/BrowserWindow.hpp"

#include "app/browser/EngineSandbox.hpp"
#include "app/browser/PageScripts.hpp"
#include "app/fleet/ui/DesktopOpener.hpp"
#include "app/review/ReviewController.hpp"
#include "core/daemon/WebLinks.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickItemGrabResult>
#include <QTimer>
#include <QUrl>

#if TOLVAN_WITH_WEBENGINE
#include <QQuickWebEngineProfile>
#include <QWebEngineScript>
#endif

namespace tolvan {

namespace {
QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

void PageChannel::tolvanErrors(const QVariant& text) {
    // Only text is an error line; anything else a page sends is dropped.
    if (text.typeId() == QMetaType::QString)
        emit error(text.toString());
}

// Lets through only a map, the form in which the script's object arrives. The types of its values
// are checked later, in the constructor's pick handler.
void PageChannel::tolvanPick(const QVariant& body) {
    if (body.typeId() == QMetaType::QVariantMap)
        emit pick(body.toMap());
}

// Installs the callbacks that lead into this window. Those given to the fleet capture `this`, so
// the destructor has to take them back.
BrowserWindow::BrowserWindow(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), router_(fleet), channel_(this) {
    // The system's browser may be missing: a link that opens nowhere says so, in the window's
    // notice and, when the sheet's own button asked, at that button, where the user looks.
    openExternally = [this](const std::string& url) {
        DesktopOpener::open(
            url, [this, alive = std::weak_ptr<bool>(alive_), fleetAlive = fleet_.alive(), url] {
                // The fleet is checked before the window because its notice is still wanted when
                // only this window is gone.
                if (!fleetAlive.lock())
                    return;
                fleet_.flash("No browser to open " + url);
                // The button's own message appears only for the address it handed on last. A
                // failure of some other link, or of an address replaced since, ends with the
                // fleet's notice.
                if (!alive.lock() || url != systemBrowserAddress_)
                    return;
                const QString said = qtext("No browser to open " + url);
                systemBrowserProblem_ = said;
                emit stateChanged();
                // Comparing the text leaves a message about another address standing when this
                // timer runs out.
                QTimer::singleShot(6000, this, [this, alive, said] {
                    if (alive.lock() && systemBrowserProblem_ == said) {
                        systemBrowserProblem_.clear();
                        emit stateChanged();
                    }
                });
            });
    };
    // Looks the member up at each call instead of copying it, so replacing `openExternally` later
    // also redirects the links that the router hands out.
    router_.openExternally = [this](const std::string& url) { openExternally(url); };
    router_.pageChanged = [this] { pageSwitched(); };
    fleet_.openLink = [this](const std::string& url, const AgentRef& from) {
        router_.openLink(url, from, LinkDestination::inApp);
    };
    connect(&channel_, &PageChannel::error, this, [this](const QString& text) {
        if (!model_)
            return;
        model_->appendError(text.toStdString());
        emit stateChanged();
    });
    connect(&channel_, &PageChannel::pick, this, [this](const QVariantMap& body) {
        if (!model_)
            return;
        // Copies only the text entries; a value of another type is left out and the rest of the
        // pick still goes through.
        PickMessage message;
        for (auto it = body.begin(); it != body.end(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                message[it.key().toStdString()] = it.value().toString().toStdString();
        model_->receivePick(message, model_->address());
        emit stateChanged();
    });
}

BrowserWindow::~BrowserWindow() {
    // The fleet may outlive the window, and its callback captures `this`; left in place, the next
    // link would call into a destroyed object.
    fleet_.openLink = nullptr;
    *alive_ = false;
}

// Run by the router after its page changed, including when the page was closed: then there is no
// address and the model goes away. `modelUrl_` and `model_` change together here, so either both
// are set or neither is.
void BrowserWindow::pageSwitched() {
    // A page with another address is another window: a new model. The same address again
    // (relayed anew, say) keeps the window's state.
    const auto& page = router_.webPage();
    std::optional<std::string> url = page ? std::optional(page->url) : std::nullopt;
    if (url != modelUrl_) {
        modelUrl_ = url;
        model_ = url ? std::make_unique<BrowserModel>(*url) : nullptr;
        // The review and the button's message belong to the page that was left, so they go with
        // its model.
        review_.reset();
        reviewError_.clear();
        systemBrowserAddress_.clear();
        systemBrowserProblem_.clear();
        emit reviewChanged();
    }
    // Sent even when the address stayed the same, because the machine behind it, and so `through`
    // and the profile, may differ.
    emit pageChanged();
    emit stateChanged();
}

QString BrowserWindow::url() const {
    return router_.webPage() ? qtext(router_.webPage()->url) : QString();
}

QString BrowserWindow::through() const {
    const auto& page = router_.webPage();
    return page && page->through ? qtext(*page->through) : QString();
}

// Makes a machine's profile when it is first needed and returns the same one afterwards, so coming
// back to a machine finds its cookies again while the window lives. The window owns the profiles
// as their parent.
QObject* BrowserWindow::profile() {
#if TOLVAN_WITH_WEBENGINE
    const auto& page = router_.webPage();
    if (!page)
        return nullptr;
    // Pages that name no machine share the profile kept under the empty key.
    std::string machine = page->machine.value_or("");
    // A QPointer turns null when its object is destroyed, so a profile deleted elsewhere is made
    // anew instead of being returned dangling.
    QPointer<QObject>& kept = profiles_[machine];
    if (!kept) {
        // No storage name: off the record, cookies and storage in memory and this profile's
        // alone.
        auto* made = new QQuickWebEngineProfile(this);
        made->setOffTheRecord(true);
        made->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
        kept = made;
    }
    return kept.data();
#else
    return nullptr;
#endif
}

bool BrowserWindow::engineAvailable() {
#if TOLVAN_WITH_WEBENGINE
    return true;
#else
    return false;
#endif
}

// Gives the first reason that applies: no engine in the build, then a sandbox problem, then no way
// to draw. The display is looked at last, since it does not matter when the engine cannot run.
QString BrowserWindow::engineProblem() {
    if (!engineAvailable())
        return "The in-app browser is unavailable: this build has no web engine";
    if (std::optional<std::string> root = EngineSandbox::problemHere())
        return qtext(*root);
    // The engine draws through the context shared with the windows; the offscreen platform has
    // none it can use.
    QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal" || !QOpenGLContext::globalShareContext())
        return "The in-app browser is unavailable: the web engine cannot draw on this display";
    return {};
}

QString BrowserWindow::errorScript() const {
    return qtext(std::string(PageScripts::errorScript()));
}
QString BrowserWindow::pickScript() const {
    return qtext(std::string(PageScripts::pickScript()));
}
int BrowserWindow::scriptWorld() {
#if TOLVAN_WITH_WEBENGINE
    return QWebEngineScript::ApplicationWorld;
#else
    return 0;
#endif
}

// Prefers the model's address, which follows navigation, and falls back to the address the page
// was opened with while the model has none.
QString BrowserWindow::title() const {
    if (!router_.webPage())
        return {};
    std::string address = model_ && model_->address() ? *model_->address() : router_.webPage()->url;
    return qtext(displayAddress(address));
}

QString BrowserWindow::note() const {
    return model_ && model_->note() ? qtext(*model_->note()) : QString();
}

QString BrowserWindow::reviewAddress() const {
    return review_ ? qtext(review_->address) : "";
}

// Encodes the picture anew at each read, and a binding reads again after reviewChanged, even when
// that signal only brings an error message.
QString BrowserWindow::reviewImageUrl() const {
    if (!review_)
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    review_->image.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

// Names the target as exactly as the pick allows: the selector, else the tag, else the kind. A
// pick without a selector but with the tag "button" reads "button".
QString BrowserWindow::reviewTarget() const {
    if (!review_ || !review_->context)
        return {};
    const ReviewPageContext& c = *review_->context;
    return qtext(c.selector.value_or(c.tag.value_or(c.kind)));
}

QString BrowserWindow::reviewRecipient() const {
    if (!review_ || !review_->page.sourceTarget)
        return {};
    return qtext(review_->page.sourceTarget->agent + " in " + review_->page.sourceTarget->pane);
}

// An empty address from the view is passed on as no address, so the model need not tell an empty
// text from a missing one. addressChanged() and finished() do the same.
void BrowserWindow::committed(const QString& url, bool back, bool forward) {
    if (!model_)
        return;
    model_->commitNavigation(url.isEmpty() ? std::nullopt : std::optional(url.toStdString()), back,
                             forward);
    emit stateChanged();
}

void BrowserWindow::loadStarted(const QString& url) {
    if (!model_)
        return;
    model_->startNavigation(url.toStdString());
    emit stateChanged();
}

void BrowserWindow::addressChanged(const QString& url, bool back, bool forward) {
    if (!model_)
        return;
    model_->changeAddress(url.isEmpty() ? std::nullopt : std::optional(url.toStdString()), back,
                          forward);
    emit stateChanged();
}

void BrowserWindow::finished(const QString& url, bool back, bool forward) {
    if (!model_)
        return;
    model_->finishNavigation(url.isEmpty() ? std::nullopt : std::optional(url.toStdString()), back,
                             forward);
    emit stateChanged();
}

// Takes only messages at error level; consoleError() words them, and they join the same list as
// the failed loads reported over the channel.
void BrowserWindow::consoleMessage(int level, const QString& message, int line,
                                   const QString& source) {
    // The web view's error level; the page's own console.error and uncaught errors arrive here
    // without any script in the page's world.
    constexpr int errorLevel = 2;
    if (!model_ || level != errorLevel)
        return;
    model_->appendError(
        PageScripts::consoleError(message.toStdString(), line, source.toStdString()));
    emit stateChanged();
}

// Closes by clearing the router's page; the model and the review are then dropped by
// pageSwitched() through the router's callback.
void BrowserWindow::done() {
    router_.setWebPage(std::nullopt);
}

// Without a page the note is dropped. The signal is sent only when the model's setNote() answers
// true.
void BrowserWindow::setNote(std::optional<std::string> note) {
    if (model_ && model_->setNote(std::move(note)))
        emit stateChanged();
}

void BrowserWindow::startPicking() {
    if (!model_)
        return;
    model_->startPicking();
    emit stateChanged();
}

void BrowserWindow::openInSystemBrowser() {
    const auto& page = router_.webPage();
    if (!page)
        return;
    std::string address = page->original;
    if (model_ && model_->address())
        address = WebLinks::localTarget(*model_->address()) ? page->agentAddress(*model_->address())
                                                            : *model_->address();
    // Set before the address is handed on, because the failure callback compares against it and
    // would otherwise not show its message at the button.
    systemBrowserAddress_ = address;
    if (!systemBrowserProblem_.isEmpty()) {
        systemBrowserProblem_.clear();
        emit stateChanged();
    }
    openExternally(address);
}

// Copies the printed link even after the user has moved on within the page, unlike
// openInSystemBrowser().
void BrowserWindow::shareLink() {
    const auto& page = router_.webPage();
    if (!page)
        return;
    QGuiApplication::clipboard()->setText(qtext(page->original));
    flash("Link copied");
}

// The text doubles as the mark of the note: the timer, 2500 ms by default, removes the note only
// if it still reads the same.
void BrowserWindow::flash(const QString& text) {
    std::string note = text.toStdString();
    setNote(note);
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(int(flashSeconds * 1000), this, [this, alive, note] {
        // A note set meanwhile (a pick, a later flash) stays.
        if (alive.lock() && model_ && model_->note() == note)
            setNote(std::nullopt);
    });
}

// Grabbing is asynchronous, so the identity is taken before it starts; captured() can then tell
// whether the document changed in between. With no view, or when the grab cannot start, captured()
// gets an empty image and tells the user.
void BrowserWindow::captureReview(QQuickItem* view) {
    if (!model_ || !router_.webPage())
        return;
    BrowserDocumentIdentity identity = model_->documentIdentity(router_.webPage()->url);
    QSharedPointer<QQuickItemGrabResult> grab = view ? view->grabToImage() : nullptr;
    if (!grab) {
        captured(identity, QImage());
        return;
    }
    // Only compared, never dereferenced: the model may be gone when the picture arrives. If
    // another model is in place, the page was switched and the picture is dropped without a word.
    BrowserModel* asked = model_.get();
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [this, grab, identity, asked] {
        if (model_.get() == asked)
            captured(identity, grab->image());
    });
}

// Makes the review only from a picture that exists and still belongs to the current document;
// otherwise the user gets a note and an already open review stays as it was.
void BrowserWindow::captured(const BrowserDocumentIdentity& identity, const QImage& image) {
    if (!model_ || !router_.webPage())
        return;
    if (image.isNull()) {
        flash("Couldn't capture the page");
        return;
    }
    if (!model_->isCurrent(identity)) {
        flash("Page changed; capture again");
        return;
    }
    const WebPage& page = *router_.webPage();
    std::string address = WebLinks::localTarget(identity.address)
                              ? page.agentAddress(identity.address)
                              : identity.address;
    // A pick that was lost does not stop the capture: the user is told to pick again, and the
    // review is still made.
    auto [context, lost] = model_->takePickedContext(identity, address);
    if (lost)
        flash("Page changed; pick the target again");
    // Holds copies of the page and its errors, so errors that come in later do not alter what the
    // user is about to send.
    review_ = Review{image, address, model_->errors(), page, context};
    reviewError_.clear();
    emit reviewChanged();
    emit stateChanged();
}

void BrowserWindow::closeReview() {
    review_.reset();
    reviewError_.clear();
    emit reviewChanged();
}

// Needs both an agent session and a machine to send to. Without them the review stays open and
// shows the reason; without an editor nothing happens.
void BrowserWindow::markUpReview() {
    if (!review_ || !openEditor)
        return;
    const WebPage& page = review_->page;
    if (!page.sourceTarget || !page.machine) {
        reviewError_ = "No agent to send this review to: the page did not come from an agent";
        emit reviewChanged();
        return;
    }
    // Falls back to the agent's name from the target when the page has no source agent or the
    // fleet no longer finds it.
    std::string title = page.sourceTarget->agent;
    if (page.from)
        if (auto agent = fleet_.agent(*page.from))
            title = agent->title();
    std::weak_ptr<bool> alive = alive_;
    // Filled with copies before closeReview() runs, because `page` refers into the review that is
    // destroyed there.
    Markup markup{review_->image,
                  review_->address,
                  review_->errors,
                  *page.machine,
                  *page.sourceTarget,
                  title,
                  review_->context,
                  [this, alive](const std::string& recipient) {
                      if (alive.lock())
                          flash(qtext("Sent to " + recipient));
                  }};
    // The editor takes the review over; the page stays behind it.
    closeReview();
    openEditor(std::move(markup));
}

// Sends the whole review as a single comment, with the capture attached as PNG in base64 text. The
// review stays open until the reply arrives.
void BrowserWindow::sendReview(const QString& decision, const QString& words) {
    if (!review_)
        return;
    const WebPage& page = review_->page;
    if (!page.sourceTarget || !page.machine) {
        reviewError_ = "No agent to send this review to: the page did not come from an agent";
        emit reviewChanged();
        return;
    }
    // A word that is not recognised counts as a plain comment, so it cannot turn into an approval
    // or a rejection.
    ReviewDecision verdict =
        reviewDecision(decision.toStdString()).value_or(ReviewDecision::comment);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    review_->image.save(&buffer, "PNG");
    ReviewFeedbackDraft draft;
    draft.id = "page-" + BrowserModel::newToken();
    draft.machine = *page.machine;
    draft.target = *page.sourceTarget;
    draft.comments.push_back(
        ReviewComment{"c1", "Web page review", review_->address,
                      ReviewMessage::text(verdict, review_->address, words.toStdString(),
                                          review_->errors, false, review_->context),
                      std::nullopt});
    draft.attachments.push_back({"page.png", png.toBase64().toStdString()});
    // Copied for the callback, since closeReview() destroys the review that `page` refers into
    // before the name is used in the note.
    std::string recipient = page.sourceTarget->agent;
    std::weak_ptr<bool> alive = alive_;
    ReviewController(fleet_).submitReviewFeedback(
        draft, [this, alive, recipient](const CommandReply& reply) {
            if (!alive.lock())
                return;
            // Anything but a failed status closes the review. After a failure it stays open with
            // the error, so the user can try again without a new capture.
            if (reply.status != CommandReply::Status::failed) {
                closeReview();
                flash(qtext("Sent to " + recipient));
            } else {
                reviewError_ = qtext(reply.error.value_or("Feedback was not sent"));
                emit reviewChanged();
            }
        });
}

} // namespace tolvan

#include "moc_BrowserWindow.cpp"
