#pragma once
// The secure web view's model: one HTML file an agent wrote, shown from the app's private scheme
// in a web profile of its own (off the record: nothing the page stores outlives the view), with
// every load the page makes judged before it starts (ArtifactRequests) and the scheme answering
// from the one file the view was made for. The page gets no channel into the app, opens no
// windows and downloads nothing. Where the web engine cannot start (a build without it, a
// display it cannot draw on) `problem` says why and the card offers the user's browser instead.
//
// Threads: the main thread; the file's digest is checked on a worker, and the engine calls the
// interceptor on its own thread (its judgement is pure).

#include "app/conversation/artifacts/ArtifactRequests.hpp"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tolvan::artifacts {

class SecureArtifactPage : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    /// The file shown. A view keeps showing the file it was made for: once QML has made the
    /// page (or its web profile exists), the file and its origin no longer change.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY sourceChanged)
    /// Where an artifact came from (its machine and identifier); empty for a file of this machine.
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY sourceChanged)
    Q_PROPERTY(QString artifactID READ artifactID WRITE setArtifactID NOTIFY sourceChanged)
    Q_PROPERTY(QObject* profile READ profile NOTIFY sourceChanged)
    Q_PROPERTY(QUrl startUrl READ startUrl CONSTANT)
    Q_PROPERTY(QString problem READ problem CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(int refusals READ refusals NOTIFY refused)
    /// The addresses refused, on the main thread's count (a few may still be on their way).
    Q_PROPERTY(QStringList refusedUrls READ refusedUrls NOTIFY refused)

public:
    explicit SecureArtifactPage(QObject* parent = nullptr);
    ~SecureArtifactPage() override;

    /// Registers the private scheme with the web engine; before the application is made.
    static void registerScheme();
    /// Why pages cannot be drawn here, empty when they can.
    static QString engineProblem();
    /// Hands an address to the user's browser; a test records instead.
    static std::function<void(const QUrl&)>& openExternally();

    QString path() const { return path_; }
    void setPath(const QString& path);
    QString machine() const { return machine_; }
    void setMachine(const QString& machine);
    QString artifactID() const { return artifactID_; }
    void setArtifactID(const QString& id);
    /// The page's web profile, made when the view asks for it; nothing without a web engine.
    QObject* profile();
    QUrl startUrl() const;
    QString problem() const { return engineProblem(); }
    /// The card's words when the engine cannot start.
    QString notice() const;
    int refusals() const { return refusals_->load(); }
    Source source() const;

    /// The navigation policy the view applies to a link, a form or a script's navigation; a
    /// refusal is counted with the loads the engine was refused.
    Q_INVOKABLE bool allowsNavigation(const QUrl& url, bool mainFrame);
    QStringList refusedUrls() const { return refusedUrls_; }
    /// Counts a refused load of `url`; on the main thread.
    void refuse(const QUrl& url);
    /// Opens the artifact in the user's browser (its file, never the private scheme's address).
    Q_INVOKABLE void openInBrowser() const;

    void classBegin() override {}
    void componentComplete() override { complete_ = true; }

signals:
    void sourceChanged();
    /// A load of the page was refused (counted in `refusals`).
    void refused();

private:
    class Engine;
    bool locked() const;
    bool complete_ = false;
    QString path_;
    QString machine_;
    QString artifactID_;
    std::shared_ptr<std::atomic<int>> refusals_ = std::make_shared<std::atomic<int>>(0);
    QStringList refusedUrls_;
    std::unique_ptr<Engine> engine_;
};

} // namespace tolvan::artifacts
