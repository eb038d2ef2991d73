#pragma once
// The main window's view-models: the window as a whole, and the owner of every feature's
// view-model (the sidebar's, the composer's, the library's, the palette's ...), which names them
// for the QML views and follows the fleet. They decide nothing themselves; each rule lives in its
// feature's headless part and is tested there.
//
// Threads: main thread only, like the fleet. `WindowModels` owns them all, follows the fleet's
// observed properties and refreshes what depends on the property that changed.

#include "app/common/ui/AppWindow.hpp"
#include "app/composer/ui/ComposerModel.hpp"
#include "app/devices/ui/DevicesModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/drafts/DraftStore.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/fleet/ui/WindowContext.hpp"
#include "app/library/ui/LibraryModel.hpp"
#include "app/review/ui/ReviewViewModel.hpp"
#include "app/review/ui/ScreenshotReviewModel.hpp"
#include "app/sidebar/ui/SidebarModel.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

class QQmlApplicationEngine;
class QTimer;

namespace tolvan {

class OverviewViewModel;
class ObjectDialogsModel;
class SpaceCanvasModel;
class PaneDropsModel;
class PaneReplies;
class PaletteModel;
class BrowserWindow;
class LocalCloudStore;
class SavedLibraryController;
class SettingsViewModel;
class AdministrationViewModel;
class SetupModel;
class PhoneTutorialHost;
class ShortcutsModel;
class ReadOnlyTextKeys;
class TerminalPaneModel;
class ConversationReplyModels;
class ConversationViewModel;
class UserDefaults;
class WindowModels;

/// The main window as a whole: the theme, the next-needs-you button, the search, the sidebar's
/// visibility and agents split, the selected pane, notices and the library sheet's flag. It is
/// Main.qml's `window`, and what the features' views reach of it as the singleton AppWindow.
class WindowModel : public QObject, public AppWindow::Source {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QVariantMap theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(int needsYou READ needsYou NOTIFY changed)
    Q_PROPERTY(QVariantMap next READ next NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY changed)
    Q_PROPERTY(bool agentsFolded READ agentsFolded WRITE setAgentsFolded NOTIFY changed)
    Q_PROPERTY(double agentsHeight READ agentsHeight WRITE setAgentsHeight NOTIFY changed)
    Q_PROPERTY(QString paneTitle READ paneTitle NOTIFY changed)
    Q_PROPERTY(QString paneDetail READ paneDetail NOTIFY changed)
    Q_PROPERTY(bool hasPane READ hasPane NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool libraryOpen READ libraryOpen WRITE setLibraryOpen NOTIFY changed)
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    /// How many spaces the fleet holds, in the order the Space 1–9 keys count them.
    Q_PROPERTY(int spaceCount READ spaceCount NOTIFY changed)
    /// The last send, for the "Sent to" capsule: its "seq", the recipient's "title" and, for an
    /// answer kept for a machine that is away, that machine as "keptFor"; empty before the
    /// first.
    Q_PROPERTY(QVariantMap sent READ sent NOTIFY sentChanged)
    /// The command palette's and the sidebar search's keys as the window's shortcuts take them
    /// ("Ctrl+K"); empty when the setting names no combination.
    Q_PROPERTY(QString paletteKey READ paletteKey NOTIFY keysChanged)
    Q_PROPERTY(QString searchKey READ searchKey NOTIFY keysChanged)
public:
    WindowModel(WindowModels& owner, QObject* parent);
    QVariantMap theme() const override;
    QVariantMap sent() const;
    int needsYou() const;
    QVariantMap next() const;
    QString search() const override;
    void setSearch(const QString& text) override;
    bool sidebarVisible() const { return sidebarVisible_; }
    void setSidebarVisible(bool visible);
    bool agentsFolded() const;
    void setAgentsFolded(bool folded);
    double agentsHeight() const;
    void setAgentsHeight(double height);
    QString paneTitle() const;
    QString paneDetail() const override;
    bool hasPane() const;
    QString notice() const { return notice_; }
    void setNotice(const QString& text);
    bool libraryOpen() const override;
    void setLibraryOpen(bool open) override;
    QString screen() const;
    int spaceCount() const;
    QString paletteKey() const;
    QString searchKey() const;

    /// A menu item's key as the desktop writes it beside the item ("Ctrl+K", "Ctrl+Q" for the
    /// quit key); empty for none.
    Q_INVOKABLE QString keyText(const QVariant& shortcut) const;
    /// What a menu item does, shown while it is highlighted, for the items that need saying
    /// ("Actual Size" on the overview); empty for the others.
    Q_INVOKABLE QString menuHelp(const QString& title) const;
    /// Jumps to the next waiting agent after the selected one.
    Q_INVOKABLE void goNext();
    /// Opens the space `steps` positions from the selected one in the fleet-wide order.
    Q_INVOKABLE void stepSpace(int steps);
    /// Opens the n-th space (0-based) of the fleet-wide order.
    Q_INVOKABLE void selectSpace(int index);
    /// The list's height and the panel's reserve in a column of `available` points.
    Q_INVOKABLE QVariantMap split(double available, double treeHeight) const;
    /// The panel's height a drag of the handle sets.
    Q_INVOKABLE double dragged(double available, double start, double translation) const;
    Q_INVOKABLE double clampedAgentsHeight(double available) const;
    Q_INVOKABLE void show(const QString& screen);
    Q_INVOKABLE void zoom(double step);
    /// Shows the selected pane's conversation side and puts the keyboard in its message box.
    Q_INVOKABLE void focusMessageBox();
    /// Delivers the selected pane's first held message now.
    Q_INVOKABLE void sendQueuedNow();
    /// Asks the selected pane's conversation to jump to its newest message.
    Q_INVOKABLE void jumpToLatest();
    /// Asks the selected pane's conversation to jump to the user's last message; the message box
    /// takes the keyboard.
    Q_INVOKABLE void jumpToYourMessage();
    Q_INVOKABLE void dismissNotice() { setNotice({}); }
    /// Opens `window` (the main window) inside its screen's work area at the size and state the
    /// user left it in, and remembers them from now on.
    Q_INVOKABLE void placeWindow(QObject* window);
    /// The settings changed: the theme is made again when next read.
    void forgetTheme() { theme_.reset(); }

signals:
    void changed();
    void themeChanged();
    void sentChanged();
    void keysChanged();

private:
    WindowModels& owner_;
    // Every button, focus ring and row of every view reads the theme as it is made, and making it
    // walks the settings and the installed font families: it is made once per change of the
    // settings it comes from.
    mutable std::optional<QVariantMap> theme_;
    bool sidebarVisible_ = true;
    QString notice_;
    // Each notice's number: the clearing of an older one leaves a newer one alone.
    long notices_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// Owns the window's view-models and the user defaults they keep (the fleet's drafts among them),
/// and follows the fleet.
class WindowModels : public WindowContext {
public:
    explicit WindowModels(Fleet& fleet);
    ~WindowModels();
    WindowModels(const WindowModels&) = delete;
    WindowModels& operator=(const WindowModels&) = delete;

    /// Hands the models to the engine's main window before it loads: the view-models as
    /// Main.qml's required properties (the engine's initial properties), and the ones views at
    /// any depth reach as the engine's singletons (AppWindow, MessageActions, ContentsFleet);
    /// registers the C++ items the views place. Lets the engine find the views' modules (Tolvan
    /// and each feature's Tolvan.<Feature>) in the resources.
    void expose(QQmlApplicationEngine& engine);
    /// The main window's models a pop-out window's views use too, by the names of its required
    /// properties ("spaceCanvas", "paneDrops", "paneReplies"): for PopOutWindows::install.
    QVariantMap popOutProperties() const;
    /// Called by the fleet's observer.
    void fleetChanged(FleetProperty property);
    /// Writes pending drafts and remembered values now (at quit).
    void flush();
    DevicesModel& devices() { return *devices_; }

    Fleet& fleet() override { return fleet_; }
    UserDefaults& defaults() override { return *defaults_; }
    DraftStore& drafts() override { return fleet_.prompts.drafts; }
    SavedLibraryController* library() override { return library_.get(); }
    void setNotice(const QString& text) override;
    void refreshComposer() override;
    WindowModel& window() { return *window_; }
    /// The window as the features' views reach it.
    AppWindow& appWindow() { return *appWindow_; }
    SidebarModel& sidebar() { return *sidebar_; }
    AgentsModel& agents() { return *agents_; }
    RepliesModel& replies() { return *replies_; }
    ComposerModel& composer() { return *composer_; }
    LibraryModel& libraryModel() { return *libraryModel_; }
    ReviewViewModel& review() { return *review_; }
    ScreenshotReviewModel& screenshotReview() { return *screenshotReview_; }
    SetupModel& setup() { return *setup_; }
    PhoneTutorialHost& phone() { return *phone_; }
    PaletteModel& palette() { return *palette_; }
    SettingsViewModel& settings() { return *settings_; }
    AdministrationViewModel& administration() { return *administration_; }
    ShortcutsModel& shortcuts() { return *shortcuts_; }
    TerminalPaneModel& terminal() { return *terminal_; }
    ConversationViewModel& conversation() { return *conversation_; }

private:
    /// Opens the saved library, on the cloud store when the cloud is on.
    void openLibrary();

    Fleet& fleet_;
    std::shared_ptr<UserDefaults> defaults_;
    /// The cloud store the library syncs with; none with the cloud off (TOLVAN_CLOUD).
    std::shared_ptr<LocalCloudStore> libraryCloud_;
    std::shared_ptr<SavedLibraryController> library_;
    std::unique_ptr<ReadOnlyTextKeys> textKeys_;
    std::unique_ptr<WindowModel> window_;
    std::unique_ptr<AppWindow> appWindow_;
    std::unique_ptr<SidebarModel> sidebar_;
    std::unique_ptr<AgentsModel> agents_;
    std::unique_ptr<RepliesModel> replies_;
    std::unique_ptr<ComposerModel> composer_;
    std::unique_ptr<LibraryModel> libraryModel_;
    std::unique_ptr<ReviewViewModel> review_;
    std::unique_ptr<ScreenshotReviewModel> screenshotReview_;
    std::unique_ptr<SetupModel> setup_;
    std::unique_ptr<PhoneTutorialHost> phone_;
    std::unique_ptr<PaletteModel> palette_;
    std::unique_ptr<BrowserWindow> browser_;
    std::unique_ptr<OverviewViewModel> overview_;
    std::unique_ptr<SettingsViewModel> settings_;
    std::unique_ptr<AdministrationViewModel> administration_;
    std::unique_ptr<DevicesModel> devices_;
    std::unique_ptr<ShortcutsModel> shortcuts_;
    std::unique_ptr<TerminalPaneModel> terminal_;
    std::unique_ptr<ConversationReplyModels> conversationReplies_;
    std::unique_ptr<ConversationViewModel> conversation_;
    std::unique_ptr<SpaceCanvasModel> canvas_;
    std::unique_ptr<PaneDropsModel> paneDrops_;
    // Every cell's own reply area, and the answers in flight that all strips share.
    std::unique_ptr<PaneReplies> paneReplies_;
    std::shared_ptr<std::set<std::string>> answering_ = std::make_shared<std::set<std::string>>();
    std::unique_ptr<ObjectDialogsModel> objectDialogs_;
    /// Asks the cloud store for the library's changes (it tells no one of them); last, so it
    /// stops before what it reaches goes.
    std::unique_ptr<QTimer> libraryPoll_;
};

} // namespace tolvan
