#pragma once
// The app's spine: it owns the fleet, the machine manager, the tray item, the main window and
// the control socket, starts them in a fixed order at launch and stops them at quit.
//
// Threads: everything here runs on the Qt main thread except the two control-socket entry points
// marked otherwise; the fleet's main queue is the Qt event loop.

#include "agentkit/JSON.hpp"
#include "app/shell/StatusMenuModel.hpp"
#include "app/shell/ui/ControlMethodTable.hpp"
#include "app/shell/ui/SetupModel.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QQmlApplicationEngine;
class QQuickWindow;
class QSystemTrayIcon;
class QMenu;

namespace tolvan {

class AppearanceFollower;
class DesktopSearch;
class Fleet;
class FleetBridge;
class WindowModels;
class GlobalHotKey;
class TrayItem;
namespace DaemonService {
class LoginItem;
}
class MachineManager;
class ControlServer;
class MainQueue;
class AttentionNotifier;
class AgentIntents;
class PopOutWindows;
class CloudRelay;
class PhoneArrival;

class AppDelegate {
public:
    explicit AppDelegate(QApplication& app);
    ~AppDelegate();

    /// The launch order: SIGTERM routed to an orderly quit, the tray item, the outbox, the hub
    /// start-up, the queue hooks, the control socket, the main window, the config watcher.
    void launch();
    /// The stop order: the hub start-up is dropped, the tolvand child stopped, the control socket
    /// closed and removed.
    void terminate();

    Fleet& fleet() { return *fleet_; }
    /// Brings the main window forward (without activating the app when background control is
    /// asked for), opening it when there is none.
    void showMainWindow();
    /// The main window: the first top-level window named "main".
    QQuickWindow* findMainWindow() const;
    /// Brings the main window forward with the set-up checklist over it, after a check pass.
    void showSetup();
    /// Brings the main window forward and opens the phone pairing tutorial over it.
    void showPhoneTutorial();
    /// The phone-arrival watch, made on first use over the relay when there is one.
    PhoneArrival& tutorial();
    /// Starts the hub start-up unless it runs.
    void startHub();
    /// Adds another hub (`machines.hub`) and the machines it lists, asking until it answers.
    void fetchHubMachines(const std::string& hub);
    /// Adds the machines of this computer's multiplexer list through ssh tunnels.
    void followPanexMachines();
    /// Gives the multiplexer keys their dialogs and reload hook, imports the multiplexer's key
    /// map (from `hub`, else this computer) and starts the key monitor.
    void installShortcuts(const std::string& hub);
    /// Rebuilds the multiplexer keys' fallback map from the multiplexer's configuration when
    /// "general.import_panex_config" is true, else from its defaults; the text is read off the
    /// main thread.
    void importPanexConfig(const std::string& hub);
    bool hubStarting() const { return hubStarting_; }
    const std::optional<std::string>& hubError() const { return hubError_; }
    /// The checklist as of now.
    std::vector<SetupCheck> setupChecks() const;
    /// Fills the tray's menu with the items it shows as it opens now (`StatusMenuModel`), each
    /// running its command.
    static void fillTrayMenu(QMenu& menu, const Fleet& fleet,
                             const StatusMenuModel::Commands& commands);
    bool trayVisible() const;
    /// Shows or hides the tray item as the "Show in the tray" switch says.
    void applyTraySwitch();

    /// Every method of the control socket by name, with where it runs and what answers it.
    static const ControlMethodTable& controlMethods();
    /// Runs one control method (main thread).
    JSON handleControl(const std::string& method, const JSON& params);
    /// The whole reply of "screenshot" (a connection's thread).
    JSON screenshotReply(const JSON& id, const JSON& params);
    /// Pictures a window into a file, written off the main thread.
    JSON captureReply(const JSON& id, const JSON& params);
    /// The whole reply of "intent" (a connection's thread): it waits, at most two minutes, for
    /// the intent to end on the main thread.
    JSON intentReply(const JSON& id, const JSON& params);
    /// Starts the intent the params name (main thread); `finish` gets the reply's result or error
    /// member, once.
    void startIntent(const JSON& params, std::function<void(const std::string&, JSON)> finish);

private:
    // The launch's stages, in its order.
    /// SIGTERM quits in order, like the Quit item.
    void routeTermToQuit();
    /// The main-thread meter's passes follow the event loop.
    void hookMainThreadMeter();
    /// Outside tools' intents and the desktop's search.
    void startIntents();
    /// The bridge to the views and the window models, with the set-up checklist's hooks.
    void makeWindowModels();
    /// The fleet's changes reach the views, the window models and the tray.
    void observeFleet();
    /// The tray item and its menu.
    void startTray();
    /// What the fleet keeps across runs, the login item, the hub and its machines, the multiplexer
    /// keys and, on the hub, the relay.
    void startMachines();
    /// Desktop notifications and the queue's hooks.
    void startNotifications();
    /// The control socket, through the control method table.
    void startControlSocket();
    /// The prompt mirror, the main window, the pop-outs and the config watch.
    void openWindows();
    /// The system-wide "next agent" key.
    void startHotKey();
    /// The control methods that run on the main thread, each a thin layer over the fleet: its
    /// state, the agents, search, the palette and the multiplexer's forms.
    static void addMainThreadControlMethods(ControlMethodTable& table);
    /// The same over the screens and windows: spaces, screens, the overview, panes and windows,
    /// zoom and the set-up checklist.
    static void addWindowControlMethods(ControlMethodTable& table);
    /// Runs work on the main thread and waits until it has run (any thread).
    static void runOnMainAndWait(const std::function<void()>& work);
    /// The end of the hub start-up: records its failure or adds this computer to the fleet.
    void hubStarted(const std::optional<std::string>& error);
    void openMainWindow();
    void refreshTray();
    void rebuildTrayMenu();
    void watchConfig();
    /// Applies "general.launch_at_login" to the login item.
    void applyLoginItem();
    /// Starts the companion relay when this computer is the hub and the cloud is enabled.
    void startRelay();
    /// Keeps the appearance settings in step with the user's other computers through the cloud
    /// store, when the cloud is enabled and the app runs on its own configuration.
    void startAppearanceSync();
    /// Gives the main window the tutorial card while the arrival watch shows it.
    void presentTutorial();
    /// Opens the desktop's settings where SSH logins are allowed; nothing or why it could not.
    static std::optional<std::string> openRemoteLoginSettings();

    QApplication& app_;
    std::shared_ptr<MainQueue> main_;
    std::unique_ptr<Fleet> fleet_;
    std::unique_ptr<MachineManager> machines_;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<FleetBridge> bridge_;
    std::unique_ptr<WindowModels> windowModels_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    /// After the engine it builds its windows in, so it goes first.
    std::unique_ptr<PopOutWindows> popOuts_;
    std::shared_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<DaemonService::LoginItem> loginItem_;
    std::unique_ptr<TrayItem> tray_;
    std::optional<bool> trayWanted_; // the switch as last applied
    std::unique_ptr<QMenu> trayMenu_;
    /// After the fleet and the tray, which it uses, so it goes first.
    std::unique_ptr<AttentionNotifier> notifier_;
    std::unique_ptr<AgentIntents> intents_;
    /// After the intents, whose index it serves, so it goes first.
    std::unique_ptr<DesktopSearch> desktopSearch_;
    /// After the fleet, which its thread reaches through the main queue, so it goes first.
    std::unique_ptr<CloudRelay> relay_;
    std::unique_ptr<AppearanceFollower> appearance_;
    std::shared_ptr<std::function<void()>> pollAppearance_;
    /// After the relay, whose keys it reads, and the window models, whose defaults it writes.
    std::unique_ptr<PhoneArrival> tutorial_;
    /// Whether the relay's store opened, for the checklist's thread.
    std::atomic<bool> cloudConnected_ = false;
    std::optional<int> shownCount_;
    bool hubStarting_ = false;
    /// Whether the main window is in full screen, as its watcher last reported.
    bool mainFullScreen_ = false;
    std::optional<std::string> hubError_;
    std::shared_ptr<bool> alive_;
};

} // namespace tolvan
