#include "app/shell/ui/AppDelegate.hpp"
#include "app/shell/ui/ActivityLog.hpp"

#include "app/canvas/PopOutView.hpp"
#include "app/canvas/ui/PopOutWindows.hpp"
#include "app/composer/PromptController.hpp"
#include "app/conversation/ConversationController.hpp"
#include "app/conversation/ConversationFeeds.hpp"
#include "app/devices/AppearanceSync.hpp"
#include "app/devices/DevicesFaces.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/ui/AppModels.hpp"
#include "app/fleet/ui/WindowGlue.hpp"
#include "app/onboarding/ui/PhoneTutorialHost.hpp"
#include "app/relay/AgentIntents.hpp"
#include "app/relay/CloudRelay.hpp"
#include "app/relay/PhoneArrival.hpp"
#include "app/relay/TolvanCloud.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/settings/ShortcutWords.hpp"
#include "app/shell/AttentionNotifier.hpp"
#include "app/shell/ControlServer.hpp"
#include "app/shell/DaemonService.hpp"
#include "app/shell/DesktopSoundHost.hpp"
#include "app/shell/MachineManager.hpp"
#include "app/shell/StatusMenuModel.hpp"
#include "app/shell/ui/DesktopNotifications.hpp"
#include "app/shell/ui/DesktopSearch.hpp"
#include "app/shell/ui/GlobalHotKey.hpp"
#include "app/shell/ui/SetupChecks.hpp"
#include "app/shell/ui/TrayItem.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/notifications/DeviceDiagnosis.hpp"
#include "core/panex/PanexClient.hpp"
#include "panexkit/PanexInstallation.hpp"
#include "panexkit/PanexLocator.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Environment.hpp"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace AppDelegateParts {

std::mutex& handoffOrder() {
    static std::mutex order;
    return order;
}

/// Hands work to the Qt event loop. Posting and running also pass through a lock of our own:
/// Qt's queue orders them too, but its locks are invisible to ThreadSanitizer, which would take
/// the values a worker hands to the main thread (snapshots, replies) for races.
class QtMainQueue : public MainQueue {
public:
    void post(std::function<void()> work) override {
        // Held while Qt copies the work into its event, so the copy is ordered before the run,
        // and so that no post reaches the application once close() has returned.
        std::lock_guard<std::mutex> posting(handoffOrder());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || closed_)
            return;
        QMetaObject::invokeMethod(
            app,
            [work = std::move(work)] {
                { std::lock_guard<std::mutex> running(handoffOrder()); }
                work();
            },
            Qt::QueuedConnection);
    }
    void postAfter(double seconds, std::function<void()> work) override {
        int ms = static_cast<int>(std::max(0.0, seconds) * 1000);
        // Every such timer is Qt's own single-shot object: with the activity log on, its work is
        // named by where it was made, so the timers that wake an idle app can be told apart.
        if (ActivityLog* log = ActivityLog::fromEnvironment())
            work = [log, owner = ownerOf(work), work = std::move(work)] {
                log->write("posted", owner);
                work();
            };
        post([ms, work = std::move(work)] {
            QTimer::singleShot(ms, QCoreApplication::instance(), work);
        });
    }
    /// The function the work wraps, by the name of the place its type was made in.
    static std::string ownerOf(const std::function<void()>& work) {
        const char* type = work.target_type().name();
        int failed = 0;
        std::unique_ptr<char, void (*)(void*)> readable(
            abi::__cxa_demangle(type, nullptr, nullptr, &failed), std::free);
        return failed == 0 && readable ? readable.get() : type;
    }
    /// Drops every later post. At quit the application object is destroyed while one-shot calls
    /// (the prompt mirror's, a search's) may still be finishing on their own threads: a post
    /// into the half-destroyed object would crash the exit.
    void close() {
        std::lock_guard<std::mutex> posting(handoffOrder());
        closed_ = true;
    }

private:
    bool closed_ = false; // guarded by handoffOrder()
};

bool backgroundControl() {
    const char* value = std::getenv("TOLVAN_BACKGROUND_CONTROL");
    return value && std::string(value) == "1";
}

/// Whether the windowing platform orders windows; offscreen and minimal platforms do not, and say
/// so on every attempt.
bool platformStacksWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

std::string localMachineName() {
    // The same name the local tolvand gives its snapshots.
    const char* named = std::getenv("TOLVAN_MACHINE");
    if (named && *named)
        return named;
    return AttentionEngine::localMachineName();
}

int termPipe[2] = {-1, -1};

void onTerm(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(termPipe[1], &byte, 1);
}

/// Notifications as the tray's messages, where the session has no notification service: no
/// buttons; a click on the newest message opens its agent.
class TrayNotifications : public NotificationCenter {
public:
    TrayNotifications(QSystemTrayIcon* tray, Response respond) : tray_(tray) {
        clicked_ = QObject::connect(tray, &QSystemTrayIcon::messageClicked, [this, respond] {
            if (last_)
                respond(last_->userInfo, std::string(AttentionNotifier::defaultAction),
                        std::nullopt, last_->identifier);
        });
    }
    ~TrayNotifications() override { QObject::disconnect(clicked_); }
    void setCategories(const std::vector<Category>&) override {}
    void add(const Request& request) override {
        last_ = request;
        std::string body = request.subtitle + (request.body.empty() ? "" : "\n" + request.body);
        tray_->showMessage(QString::fromStdString(request.title), QString::fromStdString(body));
    }
    void removeDelivered(const std::vector<std::string>& identifiers) override {
        if (last_ && std::find(identifiers.begin(), identifiers.end(), last_->identifier) !=
                         identifiers.end())
            last_.reset();
    }

private:
    QSystemTrayIcon* tray_;
    QMetaObject::Connection clicked_;
    std::optional<Request> last_;
};

/// `machines.hub` trimmed of blanks; empty when the setting names no other hub.
std::string hubName(const TolvanConfig& config) {
    std::string hub = config.stringValue("machines.hub");
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto first = std::find_if_not(hub.begin(), hub.end(), blank);
    auto last = std::find_if_not(hub.rbegin(), hub.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace AppDelegateParts

AppDelegate::AppDelegate(QApplication& app)
    : app_(app), main_(std::make_shared<AppDelegateParts::QtMainQueue>()),
      alive_(std::make_shared<bool>(true)) {
    fleet_ = std::make_unique<Fleet>(TolvanConfig(TolvanConfig::defaultPath()), main_,
                                     AppDelegateParts::localMachineName());
    // Cues sound through the desktop's sound server, and only while the app is the active one.
    auto sounds = std::make_shared<DesktopSoundHost>(main_);
    sounds->appActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    sounds->setProblemHandler([](const std::string& reason) {
        std::fprintf(stderr, "tolvan: interaction sounds are silent: %s\n", reason.c_str());
    });
    fleet_->cues.player = std::make_shared<InteractionSounds>(std::move(sounds));
    // The links line is for a tool that follows this device's links, not for a user who started
    // the app from a terminal: printed only when TOLVAN_PRINT_LINKS is 1.
    const char* printLinks = std::getenv("TOLVAN_PRINT_LINKS");
    if (!printLinks || std::string_view(printLinks) != "1")
        fleet_->presence.linksOutput = [](const std::string&) {};
    // This device tells the daemons which build it runs and which cloud store it uses; the store
    // is read from the app's own executable, as the relay's records would name it.
    fleet_->presence.thisDevice.build =
        FleetPresence::buildOf(QCoreApplication::applicationVersion().toStdString());
    fleet_->presence.resolveCloudStore(
        CloudSchema::enabled(),
        [] { return CloudStoreReading::storeOfExecutable("/proc/self/exe"); }, main_,
        fleet_->alive());
    machines_ = std::make_unique<MachineManager>();
    startAppearanceSync();
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    terminate();
}

void AppDelegate::launch() {
    // The text cursor stands still: a blinking one in a focused box woke the app twice a second
    // to draw a frame while nothing else happened (the window at rest draws nothing).
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    routeTermToQuit();
    hookMainThreadMeter();
    startIntents();
    makeWindowModels();
    observeFleet();
    startTray();
    startMachines();
    startNotifications();
    startControlSocket();
    openWindows();
    startHotKey();
}

void AppDelegate::routeTermToQuit() {
    if (::pipe(AppDelegateParts::termPipe) == 0) {
        std::signal(SIGTERM, AppDelegateParts::onTerm);
        auto* notifier =
            new QSocketNotifier(AppDelegateParts::termPipe[0], QSocketNotifier::Read, &app_);
        QObject::connect(notifier, &QSocketNotifier::activated, &app_, [this] {
            char byte;
            [[maybe_unused]] ssize_t n = ::read(AppDelegateParts::termPipe[0], &byte, 1);
            app_.quit();
        });
    }
}

void AppDelegate::hookMainThreadMeter() {
    if (ActivityLog* log = ActivityLog::fromEnvironment())
        log->watchTimers();
    // The main-thread meter's passes: from the event loop waking to it going back to sleep.
    MainThreadMeter::shared().onRunning =
        [connections = std::make_shared<std::vector<QMetaObject::Connection>>()](bool on) {
            for (const QMetaObject::Connection& connection : *connections)
                QObject::disconnect(connection);
            connections->clear();
            QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
            if (!on || loop == nullptr)
                return;
            connections->push_back(QObject::connect(loop, &QAbstractEventDispatcher::awake,
                                                    [] { MainThreadMeter::shared().passBegan(); }));
            connections->push_back(QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock,
                                                    [] { MainThreadMeter::shared().passEnded(); }));
        };
}

void AppDelegate::startIntents() {
    std::weak_ptr<bool> alive = alive_;
    // Outside tools' intents read this fleet from now on; the phrase watch follows its agents.
    intents_ = std::make_unique<AgentIntents>();
    intents_->fleet = fleet_.get();
    intents_->startWatching(main_);
    // A second instance (a test's) finds the name taken and serves no search: nothing else needs
    // it.
    desktopSearch_ =
        std::make_unique<DesktopSearch>(*intents_, [this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock())
                showMainWindow();
        });
    desktopSearch_->publish(QDBusConnection::sessionBus());
}

void AppDelegate::makeWindowModels() {
    std::weak_ptr<bool> alive = alive_;
    bridge_ = std::make_unique<FleetBridge>(*fleet_);
    windowModels_ = std::make_unique<WindowModels>(*fleet_);
    windowModels_->phone().connectPhone = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            showPhoneTutorial();
    };
    windowModels_->setup().checks = [this] { return setupChecks(); };
    windowModels_->setup().setCloudStore(CloudSchema::enabled());
    windowModels_->setup().openSystemSettings = [](const SetupCheck&) {
        return openRemoteLoginSettings();
    };
    windowModels_->setup().retryStartup = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            startHub();
    };
    windowModels_->setup().post =
        [main = std::weak_ptr<MainQueue>(main_)](std::function<void()> work) {
            if (auto queue = main.lock())
                queue->post(std::move(work));
        };
    // The multiplexer's own rows, when there is one to ask; then whether a phone can reach this
    // computer.
    // Whether this computer is the hub is fixed at launch, as the relay's place is.
    const bool isHub = AppDelegateParts::hubName(fleet_->config()).empty();
    windowModels_->setup().probes = [this, isHub] {
        std::vector<SetupCheck> rows = panex::PanexLocator::executable(processEnvironment())
                                           ? SetupChecks::askPanex()
                                           : std::vector<SetupCheck>{};
        bool enabled = CloudSchema::enabled();
        for (SetupCheck& row :
             SetupChecks::phoneAccess(isHub, enabled, cloudConnected_.load(),
                                      isHub && enabled && SetupChecks::remoteLoginReachable(2)))
            rows.push_back(std::move(row));
        return rows;
    };
    windowModels_->setup().install = [main = std::weak_ptr<MainQueue>(main_)](
                                         const SetupCheck& check,
                                         std::function<void(std::optional<std::string>)> done) {
        std::thread([main, target = check.target, done = std::move(done)] {
            std::optional<std::string> failure;
            try {
                PanexClient().send(
                    panex::IntegrationInstallRequest{{panex::IntegrationTarget::fromText(target)}},
                    10);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (auto queue = main.lock())
                queue->post([done, failure] { done(failure); });
        }).detach();
    };
}

void AppDelegate::observeFleet() {
    std::weak_ptr<bool> alive = alive_;
    fleet_->addObserver([this, alive,
                         log = ActivityLog::fromEnvironment()](FleetProperty property) {
        if (!alive.lock())
            return;
        if (log != nullptr && property == FleetProperty::machines)
            log->write("machines");
        bridge_->fleetChanged(property);
        windowModels_->fleetChanged(property);
        if (property == FleetProperty::needsYouSettled || property == FleetProperty::needsYouMenu)
            refreshTray();
        if (property == FleetProperty::config)
            applyTraySwitch();
    });
}

void AppDelegate::startTray() {
    // The tray item: its icon and status say whether an agent needs the user; its menu lists
    // them.
    trayMenu_ = std::make_unique<QMenu>();
    tray_ = std::make_unique<TrayItem>(trayMenu_.get());
    QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, [this] { rebuildTrayMenu(); });
    rebuildTrayMenu();
    refreshTray();
    applyTraySwitch();
}

void AppDelegate::startMachines() {
    std::weak_ptr<bool> alive = alive_;
    // Panes show their last conversation at once while their daemons' pushes catch up.
    ConversationController(*fleet_).keepConversations();
    ConversationFeeds::install(*fleet_);
    fleet_->commands.keepCommands();
    // Each machine shows its last known state until its link delivers a new one.
    fleet_->archive.keepMachines();
    loginItem_ = std::make_unique<DaemonService::LoginItem>(DaemonService::LoginItem::forThisApp());
    applyLoginItem();
    MachineManager::killStaleTunnels();
    startHub();
    if (std::string hub = AppDelegateParts::hubName(fleet_->config()); !hub.empty())
        fetchHubMachines(hub);
    installShortcuts(AppDelegateParts::hubName(fleet_->config()));
    // A mute change waits for the notification sender only where one runs (the relay on the
    // hub); without it nothing would ever acknowledge, and every mute would read "(Syncing)".
    fleet_->notificationMutes.notificationSenderAcknowledgementRequired = false;
    if (AppDelegateParts::hubName(fleet_->config()).empty()) {
        startRelay();
        fleet_->notificationMutes.notificationSenderAcknowledgementRequired = relay_ != nullptr;
        // The launch check decides whether the pairing tutorial opens on this hub.
        main_->post([this, alive] {
            if (alive.lock())
                tutorial().begin(true);
        });
    }
}

void AppDelegate::startNotifications() {
    std::weak_ptr<bool> alive = alive_;
    // Desktop notifications: the session's notification service, else the tray's messages.
    NotificationCenter::Response respond =
        [this, alive](const JSON& userInfo, const std::string& action,
                      const std::optional<std::string>& text, const std::string& request) {
            if (alive.lock() && notifier_)
                notifier_->respond(userInfo, action, text, request);
        };
    std::shared_ptr<NotificationCenter> center = DesktopNotifications::connect(respond);
    if (!center)
        center =
            std::make_shared<AppDelegateParts::TrayNotifications>(tray_->systemTray(), respond);
    notifier_ = std::make_unique<AttentionNotifier>(*fleet_, center);
    notifier_->onOpen = [this, alive](const AgentRef&) {
        if (alive.lock())
            showMainWindow();
    };
    fleet_->onQueueChange = [this, alive](const std::vector<AttentionEntry>& before,
                                          const std::vector<AttentionEntry>& after) {
        if (!alive.lock())
            return;
        refreshTray();
        notifier_->queueChanged(before, after);
    };
    SettingsRequests::of(*fleet_).replayTutorial = [this, alive] {
        if (alive.lock())
            showPhoneTutorial();
    };
}

void AppDelegate::startControlSocket() {
    control_ = std::make_unique<ControlServer>(
        TolvanPaths::appSocket(),
        [this](const std::string& method, const JSON& params) {
            return handleControl(method, params);
        },
        [](const std::function<void()>& work) { runOnMainAndWait(work); },
        [this](const std::string& method, const JSON& id,
               const JSON& params) -> std::optional<JSON> {
            const ControlMethod* found = controlMethods().find(method);
            if (found == nullptr || !found->onConnection)
                return std::nullopt;
            return found->onConnection(*this, id, params);
        });
    control_->start();
}

void AppDelegate::openWindows() {
    // Reads the prompt line (or the exact prompt editor's state) of the pane on screen about
    // every 0.3 s for the rest of the app's life: it keeps the composer's draft in step with
    // the agent and decides which panes offer "Edit draft".
    PromptController(*fleet_).startPromptMirror();
    // The cloud relay runs on the hub; another hub named in the settings does it for this one.
    if (auto status = DevicesFaces::cloudStatusAtStart(AppDelegateParts::hubName(fleet_->config()),
                                                       CloudSchema::enabled()))
        fleet_->setCloudStatus(*status);

    openMainWindow();
    // The pop-out windows open at the last quit come back beside it.
    popOuts_->restore();
    watchConfig();
}

void AppDelegate::startHotKey() {
    std::weak_ptr<bool> alive = alive_;
    // The system-wide "next agent" key, read once at launch: later changes of the two settings
    // take effect at the next start.
    if (fleet_->config().boolValue("keyboard.global_next"))
        hotKey_ = GlobalHotKey::make(fleet_->config().stringValue("keyboard.next"), [this, alive] {
            if (!alive.lock())
                return;
            fleet_->next();
            showMainWindow();
        });
}

void AppDelegate::terminate() {
    // First: its thread may be waiting on the main queue, which closes below.
    relay_.reset();
    if (windowModels_)
        windowModels_->flush();
    if (fleet_)
        ConversationController(*fleet_).saveConversations();
    if (control_) {
        control_->close();
        control_.reset();
    }
    if (machines_)
        machines_->stop();
    if (fleet_)
        fleet_->archive.flushMachines();
    std::static_pointer_cast<AppDelegateParts::QtMainQueue>(main_)->close();
}

// The hub -------------------------------------------------------------------------------------

void AppDelegate::startHub() {
    if (hubStarting_)
        return;
    hubStarting_ = true;
    hubError_.reset();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MainQueue> main = main_;
    // Installing the multiplexer may download it (checked against the release manifest's
    // SHA-256), so it runs off the main thread; then the machine manager starts the hub on its
    // own queue.
    std::thread([this, alive, main] {
        std::optional<std::string> panex;
        std::optional<std::string> error;
        try {
            panex = panex::PanexInstallation::ensureInstalled();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        auto queue = main.lock();
        if (!queue)
            return;
        queue->post([this, alive, main, panex, error] {
            if (!alive.lock())
                return;
            if (error)
                return hubStarted(error);
            machines_->startHub(panex, [this, alive, main](std::optional<std::string> failed) {
                if (auto queue = main.lock())
                    queue->post([this, alive, failed] {
                        if (alive.lock())
                            hubStarted(failed);
                    });
            });
        });
    }).detach();
}

void AppDelegate::hubStarted(const std::optional<std::string>& error) {
    hubStarting_ = false;
    hubError_ = error;
    // The checklist opens when a check is blocked; its "Try Again" starts over.
    windowModels_->setup().refresh(true);
    if (error)
        return;
    fleet_->add(fleet_->localMachineName(), Endpoint::local(MachineManager::daemonSocket()));
    importPanexConfig(AppDelegateParts::hubName(fleet_->config()));
    if (AppDelegateParts::hubName(fleet_->config()).empty() &&
        fleet_->config().boolValue("machines.follow_panex"))
        followPanexMachines();
}

void AppDelegate::fetchHubMachines(const std::string& hub) {
    std::vector<std::string> excluded = fleet_->config().list("machines.excluded");
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MainQueue> main = main_;
    // Whether the hub's own link is connected, as the fleet last said: the link that connects
    // is the first sign the hub is back, and its machines are asked for then and there.
    std::function<bool()> linked = MachineManager::watchHubLink(*fleet_, hub);
    std::thread([this, hub, excluded, alive, main, linked] {
        bool refused = false;
        // A hub that does not answer is asked again for the life of the app. Meanwhile it is a
        // machine of its own, whose row shows why it cannot be reached.
        std::optional<MachineManager::HubListing> listing = MachineManager::awaitHubMachines(
            hub, [&alive] { return !alive.expired(); },
            [&](const std::string& refusal) {
                refused = true;
                std::fprintf(stderr, "tolvan: hub %s refused: %s\n", hub.c_str(), refusal.c_str());
                if (auto queue = main.lock())
                    queue->post([this, alive, hub] {
                        if (alive.lock())
                            fleet_->add(hub, Endpoint{Endpoints::Hub{hub, std::nullopt}});
                    });
            },
            "", linked);
        if (!listing)
            return;
        std::string local = AttentionEngine::localMachineName();
        std::optional<std::string> tailnet = MachineManager::tailnetAddress();
        std::vector<MachineLink> links =
            MachineManager::linksToAdd(listing->machines, excluded, [&](const MachineLink& link) {
                return MachineManager::isThisMac(link, local, tailnet);
            });
        if (auto queue = main.lock())
            queue->post([this, alive, hub, name = listing->name, links, refused] {
                if (!alive.lock())
                    return;
                if (refused && name != hub)
                    fleet_->remove(hub); // the stand-in shown while the hub refused
                fleet_->add(name, Endpoint{Endpoints::Hub{hub, std::nullopt}});
                for (const MachineLink& link : links) {
                    std::string target = MachineManager::sshTarget(link.target);
                    // A link target ssh would read as an option is never passed on.
                    if (MachineManager::usableTarget(target))
                        fleet_->add(link.label, Endpoint{Endpoints::Hub{hub, target}});
                }
            });
    }).detach();
}

void AppDelegate::followPanexMachines() {
    std::vector<std::string> excluded = fleet_->config().list("machines.excluded");
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MainQueue> main = main_;
    std::thread([this, start = machines_->tunnelStarter(), excluded, alive, main] {
        std::optional<std::string> panex = panex::PanexLocator::executable(processEnvironment());
        std::optional<std::string> output =
            panex ? MachineManager::run(*panex, {"machine", "list"}) : std::nullopt;
        if (!output)
            return;
        for (const MachineLink& link : MachineLink::parse(*output)) {
            if (!link.enabled ||
                std::find(excluded.begin(), excluded.end(), link.label) != excluded.end())
                continue;
            if (!alive.lock())
                return;
            std::optional<Endpoint> endpoint = start(link);
            auto queue = main.lock();
            if (!endpoint || !queue)
                continue;
            queue->post([this, alive, label = link.label, endpoint = *endpoint] {
                if (alive.lock())
                    fleet_->add(label, endpoint);
            });
        }
    }).detach();
}

std::vector<SetupCheck> AppDelegate::setupChecks() const {
    std::vector<SetupCheck> checks;
    if (hubStarting_)
        return {{"startup", "Starting Tolvan",
                 "Installing panex if needed and starting the local hub.", "warning", "", ""}};
    std::optional<std::string> panex = panex::PanexLocator::executable(processEnvironment());
    if (panex)
        checks.push_back({"panex", "panex installed", *panex, "ok", "", ""});
    else
        checks.push_back({"panex", "Install panex",
                          "Tolvan installs panex automatically when the hub starts.", "blocked",
                          "Try Again", ""});
    if (hubError_)
        checks.push_back(
            {"startup", "Could not start the hub", *hubError_, "blocked", "Try Again", ""});
    if (loginItem_ && DaemonService::usesService() &&
        fleet_->config().boolValue("general.launch_at_login")) {
        if (loginItem_->enabled() && !loginItem_->error())
            checks.push_back(
                {"login", "Open at login",
                 "Tolvan starts at login and stays in the tray when its windows close.", "ok", "",
                 ""});
        else
            checks.push_back({"login", "Open at login",
                              loginItem_->error().value_or(
                                  "Tolvan is not among the programs your desktop starts at login."),
                              "warning", "", ""});
    }
    DaemonService::Status daemon = DaemonService::status(MachineManager::daemonSocket());
    const char* level = daemon.state == DaemonService::State::failed     ? "blocked"
                        : daemon.state == DaemonService::State::starting ? "warning"
                                                                         : "ok";
    const char* action = daemon.state == DaemonService::State::failed     ? "Try Again"
                         : daemon.state == DaemonService::State::starting ? "Check Again"
                                                                          : "";
    // A computer that is not the hub and has no multiplexer runs no daemon of its own: no row
    // (a blocked one would open the checklist at every launch).
    if (SetupChecks::listsDaemon(AppDelegateParts::hubName(fleet_->config()).empty(),
                                 panex.has_value()))
        checks.push_back({"daemon", "Background daemon", daemon.detail, level, action, ""});
    // An unreadable key combination registers nothing and says nothing; a session without key
    // grabs, or a combination another program holds, is worth a warning.
    if (fleet_->config().boolValue("keyboard.global_next")) {
        // Named as this desktop writes the keys the grab takes ("Super+J"), not in the
        // configuration's words ("cmd+j").
        const std::string stored = fleet_->config().stringValue("keyboard.next");
        const std::string combo =
            ShortcutWords::shown(stored, ShortcutWords::Reach::desktop).value_or(stored);
        if (!GlobalHotKey::available())
            checks.push_back({"hotkey", "Global hot key unavailable",
                              "This desktop session offers Tolvan no global key, so " + combo +
                                  " works only while Tolvan's window is in front.",
                              "warning", "", ""});
        else if (hotKey_ && !hotKey_->grabbed())
            checks.push_back({"hotkey", "Global hot key taken",
                              "Another program holds " + combo +
                                  ", so it works only while Tolvan's window is in front.",
                              "warning", "", ""});
    }
    return checks;
}

// The tray -------------------------------------------------------------------------------------

void AppDelegate::refreshTray() {
    if (!tray_)
        return;
    int count = fleet_->needsYouSettled();
    if (shownCount_ && *shownCount_ == count)
        return;
    shownCount_ = count;
    tray_->setCount(count);
}

void AppDelegate::applyTraySwitch() {
    if (!tray_)
        return;
    const bool wanted = fleet_->config().boolValue("general.menu_bar");
    if (wanted == trayWanted_)
        return;
    trayWanted_ = wanted;
    if (wanted)
        tray_->show();
    else
        tray_->hide();
}

bool AppDelegate::trayVisible() const {
    return tray_ && tray_->isVisible();
}

void AppDelegate::rebuildTrayMenu() {
    StatusMenuModel::Commands commands;
    commands.open = [this](const AgentRef& ref) {
        fleet_->open(ref);
        showMainWindow();
    };
    commands.next = [this] {
        fleet_->next();
        showMainWindow();
    };
    commands.openApp = [this] { showMainWindow(); };
    commands.settings = [this] {
        fleet_->setScreen(Screen::settings);
        showMainWindow();
    };
    commands.setUp = [this] { showSetup(); };
    commands.connectPhone = [this] { showPhoneTutorial(); };
    commands.quit = [this] { app_.quit(); };
    fillTrayMenu(*trayMenu_, *fleet_, commands);
}

void AppDelegate::fillTrayMenu(QMenu& menu, const Fleet& fleet,
                               const StatusMenuModel::Commands& commands) {
    menu.clear();
    StatusMenuModel::build(
        fleet, commands,
        [&menu](const std::string& title, bool enabled, std::function<void()> run) {
            if (title == "-") {
                menu.addSeparator();
                return;
            }
            // A title is shown as it is written: an ampersand in an agent's
            // name is no access key.
            QString text = QString::fromStdString(title);
            text.replace('&', "&&");
            QAction* action = run ? menu.addAction(text, std::move(run)) : menu.addAction(text);
            action->setEnabled(enabled);
        });
}

// Windows --------------------------------------------------------------------------------------

void AppDelegate::openMainWindow() {
    if (!engine_) {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        windowModels_->expose(*engine_);
        popOuts_ = std::make_unique<PopOutWindows>(*fleet_, *engine_,
                                                   QUrl("qrc:/Tolvan/Canvas/PopOutWindow.qml"));
        popOuts_->install(windowModels_->popOutProperties());
    }
    engine_->load(QUrl("qrc:/Tolvan/Main.qml"));
    if (QQuickWindow* window = findMainWindow()) {
        configureWindow(*window, true);
        if (ActivityLog* log = ActivityLog::fromEnvironment())
            log->watchFrames(*window);
        // Parented to the window: it goes with it.
        std::weak_ptr<bool> alive = alive_;
        new WindowWatcher(window, {[this, alive] {
                                       if (alive.lock())
                                           PopOutFace::mainBecameKey(*fleet_);
                                   },
                                   nullptr,
                                   [this, alive](bool fullScreen) {
                                       if (alive.lock())
                                           mainFullScreen_ = fullScreen;
                                   }});
    }
}

QQuickWindow* AppDelegate::findMainWindow() const {
    QQuickWindow* fallback = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick == nullptr || quick->objectName().startsWith("popout"))
            continue;
        if (quick->objectName().contains("main"))
            return quick;
        if (!fallback)
            fallback = quick;
    }
    return fallback;
}

void AppDelegate::showMainWindow() {
    QQuickWindow* window = findMainWindow();
    if (window == nullptr) {
        openMainWindow();
        window = findMainWindow();
    }
    if (window == nullptr)
        return;
    // QWindow::show() is showNormal() on the desktop: it would take a maximised or full-screen
    // window back to its normal frame. Only a minimised window is brought back, to the state it
    // had before.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->setVisible(true);
    if (AppDelegateParts::backgroundControl()) {
        // Behind other programs' windows, without activating the app; platforms with no
        // stacking of their own (offscreen, minimal) have nothing to order.
        if (AppDelegateParts::platformStacksWindows())
            window->lower();
        return;
    }
    window->raise();
    window->requestActivate();
}

void AppDelegate::showSetup() {
    showMainWindow();
    windowModels_->setup().show();
}

void AppDelegate::watchConfig() {
    auto* watcher = new QFileSystemWatcher(&app_);
    const QString path = QString::fromStdString(fleet_->config().path);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(fleet_->config().path).parent_path(),
                                        ignored);
    if (!std::filesystem::exists(fleet_->config().path))
        std::ofstream(fleet_->config().path, std::ios::app).close();
    watcher->addPath(path);
    // One load a moment after the last change: an editor's atomic save replaces the file (the
    // new one is watched then), and a save's several change signals make one reload.
    auto* settle = new QTimer(&app_);
    settle->setSingleShot(true);
    settle->setInterval(200);
    QObject::connect(settle, &QTimer::timeout, &app_, [this, watcher, path] {
        if (!std::filesystem::exists(path.toStdString()))
            std::ofstream(path.toStdString(), std::ios::app).close();
        if (!watcher->files().contains(path))
            watcher->addPath(path);
        fleet_->reloadConfig();
        applyLoginItem();
    });
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, settle,
                     qOverload<>(&QTimer::start));
}

void AppDelegate::applyLoginItem() {
    if (loginItem_)
        loginItem_->set(fleet_->config().boolValue("general.launch_at_login"));
}

/// Runs work on the main thread and waits until it has run. The hand-off is ordered by a lock of
/// our own as well as by Qt's queue: Qt's internal locks are invisible to ThreadSanitizer, which
/// would otherwise take the caller's and the main thread's use of the same values for a race.
void AppDelegate::runOnMainAndWait(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    struct Handoff {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false; // guarded by lock
    };
    auto handoff = std::make_shared<Handoff>();
    std::unique_lock<std::mutex> waiting(handoff->lock);
    QMetaObject::invokeMethod(
        app,
        [handoff, &work] {
            std::lock_guard<std::mutex> guard(handoff->lock);
            work();
            handoff->finished = true;
            handoff->done.notify_one();
        },
        Qt::QueuedConnection);
    handoff->done.wait(waiting, [&] { return handoff->finished; });
}

} // namespace tolvan
