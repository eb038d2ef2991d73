// The window's singletons are their engine's: views in one engine reach the window the shell set
// on that engine, never another engine's, and the engine leaves the object to its owner (a window
// lives on after an engine that showed it, as when the main window is loaded again). An engine
// the shell set nothing on reaches a window of nothing.

#include "app/common/ui/AppWindow.hpp"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <utility>

namespace windowtest::window_rig {
void ensureApplication();
}

namespace enginesingletontest {

using tolvan::AppWindow;

/// A window whose theme names it.
class NamedWindow : public AppWindow::Source {
public:
    explicit NamedWindow(QString name) : name_(std::move(name)) {}
    QVariantMap theme() const override { return {{"text", name_}}; }
    QString search() const override { return {}; }
    void setSearch(const QString&) override {}
    bool libraryOpen() const override { return false; }
    void setLibraryOpen(bool) override {}
    QString paneDetail() const override { return {}; }

private:
    QString name_;
};

/// A view in `engine` that reads the window as the features' views do.
std::unique_ptr<QObject> view(QQmlEngine& engine) {
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml
import Tolvan.Common
QtObject {
    property var text: AppWindow.theme.text
    property bool probes: AppWindow.resizeProbeEnabled
}
)",
                      QUrl("qrc:/EngineSingletonScene.qml"));
    std::unique_ptr<QObject> made(component.create());
    EXPECT_TRUE(made) << component.errorString().toStdString();
    return made;
}

TEST(EngineSingleton, EachEngineReachesItsOwnWindowAndLeavesItToItsOwner) {
    windowtest::window_rig::ensureApplication();
    NamedWindow firstSource("first"), secondSource("second");
    AppWindow first(&firstSource, nullptr), second(&secondSource, nullptr);
    {
        QQmlEngine a, b, bare;
        AppWindow::setFor(a, first);
        AppWindow::setFor(b, second);
        std::unique_ptr<QObject> inA = view(a), inB = view(b), inBare = view(bare);
        ASSERT_TRUE(inA && inB && inBare);
        EXPECT_EQ(inA->property("text").toString(), "first");
        EXPECT_EQ(inB->property("text").toString(), "second");
        EXPECT_FALSE(inBare->property("text").isValid());
        EXPECT_FALSE(inBare->property("probes").toBool());

        // A change of one window is heard by its engine's views alone.
        second.setResizeProbeEnabled(true);
        EXPECT_TRUE(inB->property("probes").toBool());
        EXPECT_FALSE(inA->property("probes").toBool());
    }
    // The engines are gone and the windows are whole: a new engine shows one again.
    QQmlEngine again;
    AppWindow::setFor(again, first);
    std::unique_ptr<QObject> shown = view(again);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->property("text").toString(), "first");
}

} // namespace enginesingletontest
