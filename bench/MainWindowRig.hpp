#pragma once
// The real main window over a fleet the bench fills, for the benches that measure a frame of it:
// the set-up they share and the main thread's share of a frame. The offscreen platform unless a
// bench asks for another (the desktop's, on an X server of its own).

#include "LeaveNothing.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/TolvanConfig.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace benchrig {

struct MainWindowRig {
    std::string dir;
    std::shared_ptr<tolvan::ManualMainQueue> main = std::make_shared<tolvan::ManualMainQueue>();
    std::unique_ptr<tolvan::Fleet> fleet;
    std::unique_ptr<tolvan::WindowModels> models;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    /// A fleet in a temporary folder named after the bench (`name`, also the program's name for
    /// Qt), with its machines added by `fill` (given the folder) before the window's models are
    /// made. `platform` is Qt's platform plugin.
    MainWindowRig(const std::string& name,
                  const std::function<void(tolvan::Fleet&, const std::string& dir)>& fill,
                  const char* platform = "offscreen") {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        dir = ::mkdtemp(pattern.data());
        bench::LeaveNothing::instance().folder(dir);
        ::setenv("TOLVAN_DATA_DIR", (dir + "/data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 1);
        static int argc = 1;
        static std::string program;
        program = name;
        static char* argv[] = {program.data(), nullptr};
        new QApplication(argc, argv);
        std::ofstream(dir + "/config.toml") << "";
        fleet = std::make_unique<tolvan::Fleet>(tolvan::TolvanConfig(dir + "/config.toml"), main,
                                                "here");
        fleet->holdLaunchJump();
        fill(*fleet, dir);
        models = std::make_unique<tolvan::WindowModels>(*fleet);
        fleet->addObserver([this](tolvan::FleetProperty property) {
            if (models)
                models->fleetChanged(property);
        });
    }

    ~MainWindowRig() {
        engine.reset();
        models.reset();
        fleet.reset();
        std::filesystem::remove_all(dir);
    }

    MainWindowRig(const MainWindowRig&) = delete;
    MainWindowRig& operator=(const MainWindowRig&) = delete;

    /// Loads Main.qml and shows its window; false when it did not load. `prepare` adds to the
    /// engine what the window's views need beyond the models (the pop-out windows) before it
    /// loads.
    bool load(const std::function<void(QQmlApplicationEngine&)>& prepare = nullptr) {
        engine = std::make_unique<QQmlApplicationEngine>();
        models->expose(*engine);
        if (prepare)
            prepare(*engine);
        engine->load(QUrl("qrc:/Tolvan/Main.qml"));
        if (engine->rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (!window)
            return false;
        window->show();
        return true;
    }

    /// A frame's main-thread work up to drawing: posted events, then polish of every item
    /// (lists make their delegates here).
    void updateItems() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::function<void(QQuickItem*)> polish = [&](QQuickItem* item) {
            item->ensurePolished();
            for (QQuickItem* child : item->childItems())
                polish(child);
        };
        polish(window->contentItem());
    }
};

} // namespace benchrig
