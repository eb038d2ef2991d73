#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QThreadPool>
#include <QtQml/qqml.h>

#if TOLVAN_WITH_WEBENGINE
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#endif

#include <optional>
#include <string>

namespace tolvan::artifacts {

namespace {

std::string stdText(const QString& text) {
    return text.toStdString();
}

} // namespace

#if TOLVAN_WITH_WEBENGINE

namespace {

Load loadOf(QWebEngineUrlRequestInfo::ResourceType type) {
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
        return Load::page;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        return Load::frame;
    default:
        return Load::resource;
    }
}

/// Judges every load of the page before the engine starts it.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    Interceptor(std::shared_ptr<std::atomic<int>> refusals, QPointer<SecureArtifactPage> page)
        : refusals_(std::move(refusals)), page_(std::move(page)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        Request request{stdText(url.scheme()), stdText(url.host()),
                        info.requestMethod().toStdString(), loadOf(info.resourceType())};
        if (allowed(request))
            return;
        info.block(true);
        refusals_->fetch_add(1);
        // The engine may call from its own thread: the page hears of it on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [page = page_, url] {
                if (page)
                    page->refuse(url);
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<std::atomic<int>> refusals_;
    QPointer<SecureArtifactPage> page_;
};

/// Answers the private scheme: the artifact's file for its own host, Forbidden otherwise.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    SchemeHandler(std::function<Source()> source, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), source_(std::move(source)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (answer(stdText(job->requestUrl().host()), job->requestMethod().toStdString()) ==
            Answer::forbidden) {
            // This engine has no way to give a custom scheme's answer a status: the page gets
            // the body and its type, and loads nothing from it.
            auto* body = new QBuffer(job);
            body->setData(QByteArray(forbiddenBody.data(), qsizetype(forbiddenBody.size())));
            body->open(QIODevice::ReadOnly);
            job->reply(QByteArray(forbiddenType.data(), qsizetype(forbiddenType.size())), body);
            return;
        }
        // The digest of a fetched artifact is read off the main thread; the job may be gone by
        // the time it is known (the page stopped the load), and then nothing is answered.
        QPointer<QWebEngineUrlRequestJob> kept(job);
        QThreadPool::globalInstance()->start([kept, source = source_()] {
            std::optional<std::string> file = servedFile(source);
            QMetaObject::invokeMethod(
                qApp,
                [kept, file = std::move(file)] {
                    if (!kept)
                        return;
                    if (!file) {
                        kept->fail(QWebEngineUrlRequestJob::UrlNotFound);
                        return;
                    }
                    auto* device = new QFile(QString::fromStdString(*file), kept.data());
                    if (!device->open(QIODevice::ReadOnly)) {
                        kept->fail(QWebEngineUrlRequestJob::UrlNotFound);
                        return;
                    }
                    kept->reply(QByteArray(pageType.data(), qsizetype(pageType.size())), device);
                },
                Qt::QueuedConnection);
        });
    }

private:
    std::function<Source()> source_;
};

} // namespace

class SecureArtifactPage::Engine {
public:
    explicit Engine(SecureArtifactPage& page)
        // Not the page's child: the web view may outlive the page by a moment as the card is
        // taken down, and its profile must outlive the view.
        : profile(new QQuickWebEngineProfile()),
          interceptor(page.refusals_, QPointer<SecureArtifactPage>(&page)),
          handler([&page] { return page.source(); }, &page) {
        // No storage name: off the record, in memory, this view's alone.
        profile->setOffTheRecord(true);
        profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(&interceptor);
        profile->installUrlSchemeHandler(QByteArray(scheme.data(), qsizetype(scheme.size())),
                                         &handler);
        // Nothing is ever saved from the page: a download no one accepts while the profile
        // announces it is refused, and this profile's announcement has no listener.
    }
    ~Engine() {
        profile->setUrlRequestInterceptor(nullptr);
        profile->removeAllUrlSchemeHandlers();
        profile->deleteLater();
    }
    QQuickWebEngineProfile* profile;
    Interceptor interceptor;
    SchemeHandler handler;
};

#else

class SecureArtifactPage::Engine {};

#endif

SecureArtifactPage::SecureArtifactPage(QObject* parent) : QObject(parent) {}

SecureArtifactPage::~SecureArtifactPage() = default;

void SecureArtifactPage::registerScheme() {
#if TOLVAN_WITH_WEBENGINE
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme artifact(QByteArray(scheme.data(), qsizetype(scheme.size())));
    artifact.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so the page runs as in a secure context; no access to local files; the page is
    // its own origin, and no other scheme's page may load it.
    artifact.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
    QWebEngineUrlScheme::registerScheme(artifact);
#endif
}

QString SecureArtifactPage::engineProblem() {
#if TOLVAN_WITH_WEBENGINE
    // The engine draws through the context shared with the windows; the offscreen platform has
    // none it can use.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal" || !QOpenGLContext::globalShareContext())
        return "the web engine cannot draw on this display";
    return {};
#else
    return "this build has no web engine";
#endif
}

std::function<void(const QUrl&)>& SecureArtifactPage::openExternally() {
    static std::function<void(const QUrl&)> open = [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
    return open;
}

bool SecureArtifactPage::locked() const {
    return complete_ || engine_ != nullptr;
}

void SecureArtifactPage::setPath(const QString& path) {
    if (locked() || path == path_)
        return;
    path_ = path;
    emit sourceChanged();
}

void SecureArtifactPage::setMachine(const QString& machine) {
    if (locked() || machine == machine_)
        return;
    machine_ = machine;
    emit sourceChanged();
}

void SecureArtifactPage::setArtifactID(const QString& id) {
    if (locked() || id == artifactID_)
        return;
    artifactID_ = id;
    emit sourceChanged();
}

QObject* SecureArtifactPage::profile() {
#if TOLVAN_WITH_WEBENGINE
    if (!engineProblem().isEmpty())
        return nullptr;
    if (!engine_)
        engine_ = std::make_unique<Engine>(*this);
    return engine_->profile;
#else
    return nullptr;
#endif
}

QUrl SecureArtifactPage::startUrl() const {
    return QUrl(QString::fromUtf8(startAddress.data(), qsizetype(startAddress.size())));
}

QString SecureArtifactPage::notice() const {
    const QString why = engineProblem();
    return why.isEmpty() ? QString() : "This page can\u2019t be shown here: " + why + ".";
}

Source SecureArtifactPage::source() const {
    Source out;
    out.path = stdText(path_);
    if (!machine_.isEmpty() && !artifactID_.isEmpty()) {
        out.machine = stdText(machine_);
        out.artifactID = stdText(artifactID_);
    }
    return out;
}

bool SecureArtifactPage::allowsNavigation(const QUrl& url, bool mainFrame) {
    if (allowed({stdText(url.scheme()), stdText(url.host()), "GET",
                 mainFrame ? Load::page : Load::frame}))
        return true;
    refusals_->fetch_add(1);
    refuse(url);
    return false;
}

void SecureArtifactPage::refuse(const QUrl& url) {
    // The list is for a person reading why a page looks incomplete: a few hundred suffice.
    if (refusedUrls_.size() < 200)
        refusedUrls_.push_back(url.toString());
    emit refused();
}

void SecureArtifactPage::openInBrowser() const {
    if (!path_.isEmpty())
        openExternally()(QUrl::fromLocalFile(path_));
}

} // namespace tolvan::artifacts

#include "moc_SecureArtifactPage.cpp"
