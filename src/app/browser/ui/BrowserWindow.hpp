#pragma once
// The browser window's view-model: the page the fleet's link router shows, its model, the web
// profile of the page's machine, the page scripts' channel, and the page review that sends the
// captured page with its picked target and errors to the agent as review feedback.
//
// Each machine's pages get an off-the-record web profile of their own: localhost on one machine
// is another site than localhost on the next, but the browser sees both as localhost, so one
// shared profile would hand one machine's cookies and storage to the other's page.

#include "app/browser/BrowserModel.hpp"
#include "app/browser/LinkRouting.hpp"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>

namespace tolvan {

/// What the page scripts reach in the app: their two channels, nothing else.
class PageChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void tolvanErrors(const QVariant& text);
    Q_INVOKABLE void tolvanPick(const QVariant& body);
signals:
    void error(const QString& text);
    void pick(const QVariantMap& body);
};

class BrowserWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool open READ open NOTIFY pageChanged)
    Q_PROPERTY(QString url READ url NOTIFY pageChanged)
    Q_PROPERTY(QString through READ through NOTIFY pageChanged)
    Q_PROPERTY(QObject* profile READ profile NOTIFY pageChanged)
    Q_PROPERTY(QObject* channel READ channel CONSTANT)
    Q_PROPERTY(bool engineAvailable READ engineAvailable CONSTANT)
    Q_PROPERTY(QString engineProblem READ engineProblem CONSTANT)
    Q_PROPERTY(QString errorScript READ errorScript CONSTANT)
    Q_PROPERTY(QString pickScript READ pickScript CONSTANT)
    Q_PROPERTY(int scriptWorld READ scriptWorld CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString note READ note NOTIFY stateChanged)
    Q_PROPERTY(QString systemBrowserProblem READ systemBrowserProblem NOTIFY stateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stateChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY stateChanged)
    Q_PROPERTY(bool targeted READ targeted NOTIFY stateChanged)
    Q_PROPERTY(int errorCount READ errorCount NOTIFY stateChanged)
    Q_PROPERTY(bool reviewing READ reviewing NOTIFY reviewChanged)
    Q_PROPERTY(QString reviewAddress READ reviewAddress NOTIFY reviewChanged)
    Q_PROPERTY(QString reviewTarget READ reviewTarget NOTIFY reviewChanged)
    Q_PROPERTY(QString reviewRecipient READ reviewRecipient NOTIFY reviewChanged)
    Q_PROPERTY(QString reviewImage READ reviewImageUrl NOTIFY reviewChanged)
    Q_PROPERTY(QString reviewError READ reviewError NOTIFY reviewChanged)

public:
    explicit BrowserWindow(Fleet& fleet, QObject* parent = nullptr);
    ~BrowserWindow() override;

    LinkRouter& router() { return router_; }
    /// The model of the shown page; nothing while no page shows.
    BrowserModel* model() { return model_.get(); }
    /// Hands an address to the system's browser; a test records instead.
    std::function<void(const std::string&)> openExternally;
    /// What the screenshot editor is opened with to mark up a page review.
    struct Markup {
        QImage image;
        std::string address;
        std::vector<std::string> errors;
        std::string machine;
        ReviewTarget target;
        std::string recipientTitle;
        std::optional<ReviewPageContext> context;
        /// Runs once the agent's machine confirmed the marked review, with the recipient's title.
        std::function<void(const std::string& recipientTitle)> sent;
    };
    /// Opens the screenshot editor; the shell sets it. Unset: the page review has no Mark up.
    std::function<void(Markup)> openEditor;
    /// How long a flashed note stays, in seconds.
    double flashSeconds = 2.5;

    bool open() const { return router_.webPage().has_value(); }
    QString url() const;
    QString through() const;
    QObject* profile();
    QObject* channel() { return &channel_; }
    static bool engineAvailable();
    /// Why pages cannot be drawn here, empty when they can: no web engine in this build, or no
    /// graphics the engine can draw with (an offscreen session without a GPU context).
    static QString engineProblem();
    QString errorScript() const;
    QString pickScript() const;
    /// The script world the page scripts and the channel share: the engine's application world,
    /// isolated from the page's own. Handed to the view from here, where the engine's enum is
    /// typed: the engine's QML types declare its script type twice, and its enums cannot be
    /// checked there. 0 (the page's own world) without the engine, whose view is never made.
    static int scriptWorld();
    QString title() const;
    QString note() const;
    /// Why the page did not open in the system's browser, said at the button that asked for it
    /// (for a while after); empty otherwise.
    QString systemBrowserProblem() const { return systemBrowserProblem_; }
    bool canGoBack() const { return model_ && model_->canGoBack(); }
    bool canGoForward() const { return model_ && model_->canGoForward(); }
    bool targeted() const { return model_ && model_->pickedContext(); }
    int errorCount() const { return model_ ? int(model_->errors().size()) : 0; }
    bool reviewing() const { return review_.has_value(); }
    QString reviewAddress() const;
    QString reviewTarget() const;
    QString reviewRecipient() const;
    QImage reviewImage() const { return review_ ? review_->image : QImage(); }
    /// The capture as a data address for the view's image.
    QString reviewImageUrl() const;
    QString reviewError() const { return reviewError_; }

    /// The web view's reports.
    Q_INVOKABLE void committed(const QString& url, bool back, bool forward);
    /// A load of a document began, and the web view's address changed: together they tell a
    /// committed navigation from a move within the shown document.
    Q_INVOKABLE void loadStarted(const QString& url);
    Q_INVOKABLE void addressChanged(const QString& url, bool back, bool forward);
    Q_INVOKABLE void finished(const QString& url, bool back, bool forward);
    Q_INVOKABLE void consoleMessage(int level, const QString& message, int line,
                                    const QString& source);
    /// The window's controls.
    Q_INVOKABLE void done();
    /// Arms the pick; the view then runs pickScript in the browser's world.
    Q_INVOKABLE void startPicking();
    Q_INVOKABLE void openInSystemBrowser();
    /// Shares the page's original address. The desktop has no share sheet: the link goes to
    /// the clipboard, and the page says so.
    Q_INVOKABLE void shareLink();
    /// Captures `view` (the web view) as the page review: the snapshot, the picked target if it
    /// still belongs to the page, the page's errors.
    Q_INVOKABLE void captureReview(QQuickItem* view);
    /// Sends the review with the user's words to the page's agent; `decision` "approve",
    /// "reject" or "comment".
    Q_INVOKABLE void sendReview(const QString& decision, const QString& words);
    Q_INVOKABLE void closeReview();
    /// Hands the captured page to the screenshot editor to be marked up and sent from there.
    Q_INVOKABLE void markUpReview();
    Q_INVOKABLE void flash(const QString& text);

    /// The capture's second half, once the snapshot answered (an empty image when it failed).
    void captured(const BrowserDocumentIdentity& identity, const QImage& image);

signals:
    void pageChanged();
    void stateChanged();
    void reviewChanged();

private:
    struct Review {
        QImage image;
        std::string address;
        std::vector<std::string> errors;
        WebPage page;
        std::optional<ReviewPageContext> context;
    };
    void pageSwitched();
    void setNote(std::optional<std::string> note);

    Fleet& fleet_;
    LinkRouter router_;
    PageChannel channel_;
    std::unique_ptr<BrowserModel> model_;
    std::optional<std::string> modelUrl_;
    std::map<std::string, QPointer<QObject>> profiles_;
    std::optional<Review> review_;
    QString reviewError_;
    /// The address the system browser button last handed on, and what it said of its failure.
    std::string systemBrowserAddress_;
    QString systemBrowserProblem_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
