// Shows one artifact page in the secure view on a real display (the window tests' offscreen
// platform has nothing the web engine can draw with) and reports what became of it: the loads
// refused, the address the view ended on and the page's title, and, given a PICTURE path, the
// window's picture; then takes the view down ("closed" once it is gone). Usage:
// artifact_page_probe FILE SECONDS [PICTURE]. Prints "problem ..." and nothing else when the engine
// cannot draw on this display.

#include "../EngineHelpers.hpp"
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/artifacts/ui/SecureArtifactPage.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using tolvan::artifacts::ArtifactCard;
using tolvan::artifacts::SecureArtifactPage;

// The web engine's own library frees one of its objects, as its view is taken down, through a
// base of another size (both the allocation and the free are inside the library); that check
// would stop the probe at every teardown, so it alone is off here.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace {

QQuickItem* find(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = find(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: artifact_page_probe FILE SECONDS [PICTURE]\n");
        return 2;
    }
    // The engine's own sandbox refuses to run as root (CI).
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    SecureArtifactPage::registerScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    if (const QString problem = SecureArtifactPage::engineProblem(); !problem.isEmpty()) {
        std::printf("problem %s\n", problem.toUtf8().constData());
        std::fflush(stdout);
        windowtest::endEngineHelpers();
        std::_Exit(0);
    }
    ArtifactCard::registerTypes();
    QQmlEngine engine;
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(QString(R"(
import QtQuick
import QtQuick.Window
import Tolvan.Conversation.Artifacts
Window {
    width: 640; height: 400; visible: true
    SecureArtifactPreview {
        objectName: "preview"
        width: 600
        theme: ({ text: "black", secondary: "gray", background: "white", textSize: 13 })
        path: "%1"
    }
}
)")
                          .arg(QString::fromLocal8Bit(argv[1]))
                          .toUtf8(),
                      QUrl("qrc:/artifact-probe.qml"));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::printf("error %s\n", component.errorString().toUtf8().constData());
        std::fflush(stdout);
        windowtest::endEngineHelpers();
        std::_Exit(1);
    }
    QQuickItem* preview = find(window->contentItem(), "preview");
    auto* page = qobject_cast<SecureArtifactPage*>(preview->property("page").value<QObject*>());
    QElapsedTimer timer;
    timer.start();
    const double seconds = std::atof(argv[2]);
    // Until the page has tried all it tries, or the time is up.
    while (timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QQuickItem* view = find(window->contentItem(), "artifact-web-view");
        // The page writes what it tried into its title; the navigation away comes last.
        const QString title = view ? view->property("title").toString() : QString();
        if (page->refusals() >= 4 && !title.contains("undefined") && title.startsWith("ran"))
            break;
    }
    QQuickItem* view = find(window->contentItem(), "artifact-web-view");
    if (argc == 4)
        window->grabWindow().save(QString::fromLocal8Bit(argv[3]));
    std::printf("refused %d\n", page->refusals());
    for (const QString& url : page->refusedUrls())
        std::printf("refused %s\n", url.toUtf8().constData());
    std::printf("url %s\n",
                view ? view->property("url").toUrl().toString().toUtf8().constData() : "");
    std::printf("title %s\n", view ? view->property("title").toString().toUtf8().constData() : "");
    // The card taken down as a conversation drops it: the view, its page and its profile go in
    // one pass, and nothing may touch what went first.
    root.reset();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("closed\n");
    std::fflush(stdout);
    // The engine's threads still run; a normal exit would take their state away beneath them.
    // Nor would its helpers end with the probe on their own.
    windowtest::endEngineHelpers();
    std::_Exit(0);
}
