#pragma once
// The view-models of the main window: thin adapters that turn the fleet and the rules of
// src/app/views into roles and properties for the QML views, and the views' actions into fleet
// calls. They decide nothing themselves; each rule lives in the views module and is tested there.
//
// Threads: main thread only, like the fleet. `WindowModels` owns them all, follows the fleet's
// observed properties and refreshes what depends on the property that changed.

#include "app/fleet/DraftStore.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/views/WorkspaceProjection.hpp"
#include "core/library/SavedLibraryItem.hpp"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <map>
#include <memory>
#include <set>

class QQmlContext;

namespace tolvan {

class OverviewViewModel;
class PaletteModel;
class SavedLibraryController;
class SettingsViewModel;
class SetupModel;
class PhoneTutorialHost;
class ShortcutsModel;
class TerminalPaneModel;
class UserDefaults;
class WindowModels;

/// A list model of rows that are plain maps: the roles are the maps' keys. Rows are replaced
/// only when they changed, so views keep their state across refreshes that change nothing.
class RowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    RowsModel(QStringList roles, QObject* parent);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }
    /// Replaces the rows; a row-by-row update when only values changed (each row keeps its
    /// roles), else a reset.
    void setRows(std::vector<QVariantMap> rows);
    const std::vector<QVariantMap>& rows() const { return rows_; }
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    QStringList roles_;
    std::vector<QVariantMap> rows_;
};

/// The main window as a whole: the theme, the next-needs-you button, the search, the sidebar's
/// visibility and agents split, the selected pane, notices and the library sheet's flag.
class WindowModel : public QObject {
    Q_OBJECT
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
public:
    WindowModel(WindowModels& owner, QObject* parent);
    QVariantMap theme() const;
    int needsYou() const;
    QVariantMap next() const;
    QString search() const;
    void setSearch(const QString& text);
    bool sidebarVisible() const { return sidebarVisible_; }
    void setSidebarVisible(bool visible);
    bool agentsFolded() const;
    void setAgentsFolded(bool folded);
    double agentsHeight() const;
    void setAgentsHeight(double height);
    QString paneTitle() const;
    QString paneDetail() const;
    bool hasPane() const;
    QString notice() const { return notice_; }
    void setNotice(const QString& text);
    bool libraryOpen() const;
    void setLibraryOpen(bool open);
    QString screen() const;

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

signals:
    void changed();
    void themeChanged();

private:
    WindowModels& owner_;
    bool sidebarVisible_ = true;
    QString notice_;
};

/// The sidebar list: pinned agents, then each machine's heading and spaces; search results
/// while the search is not blank.
class SidebarModel : public RowsModel {
    Q_OBJECT
public:
    SidebarModel(WindowModels& owner, QObject* parent);
    void refresh();
    /// A click on a row: folds a machine or a group, opens a space, shows an agent, follows a
    /// search hit.
    Q_INVOKABLE void activate(int row);
    /// Moves a machine heading one place up (-1) or down (+1).
    Q_INVOKABLE void moveMachine(int row, int step);
    Q_INVOKABLE bool canMoveMachine(int row, int step) const;
    /// Drops the machine named by a dragged heading before this heading's machine; false for a
    /// text that names no heading.
    Q_INVOKABLE bool dropOnHeading(int row, const QString& text);
    /// Drops the loose space of `row` onto the loose space of row `onto` of the same machine:
    /// it takes that space's place; false when either is not a loose space of that machine.
    Q_INVOKABLE bool dropSpace(int row, int onto);
    /// Opens the space before (-1) or after (+1) the selected one, as the arrow keys do.
    Q_INVOKABLE void moveSelection(int step);
    /// The row of the selected space, or -1.
    Q_INVOKABLE int selectedRow() const;

private:
    WindowModels& owner_;
    std::map<std::string, WorkspaceProjectionCache> caches_;
    std::set<std::string> expandedGroups_;
};

/// The agents of the selected space (all agents when none is selected), with what needs them.
class AgentsModel : public RowsModel {
    Q_OBJECT
public:
    AgentsModel(WindowModels& owner, QObject* parent);
    void refresh();
    Q_INVOKABLE void open(int row);

private:
    WindowModels& owner_;
};

/// One reply strip per attention entry of the selected pane.
class RepliesModel : public RowsModel {
    Q_OBJECT
    Q_PROPERTY(double planHeight READ planHeight WRITE setPlanHeight NOTIFY planHeightChanged)
public:
    RepliesModel(WindowModels& owner, QObject* parent);
    void refresh();
    Q_INVOKABLE void pick(int row, int choice);
    Q_INVOKABLE void answerText(int row, const QString& text);
    Q_INVOKABLE void setDraft(int row, const QString& text);
    Q_INVOKABLE void submitTyped(int row);
    Q_INVOKABLE void setSessionScope(int row, bool session);
    double planHeight() const;
    void setPlanHeight(double height);
    /// The plan's cap, and the height a drag sets, for the room the view reports.
    Q_INVOKABLE double planCap(double shown) const;
    Q_INVOKABLE double planDragStart(double shown) const;
    Q_INVOKABLE double planDragged(double start, double translation, double shown) const;

signals:
    void planHeightChanged();

private:
    void send(int row, const std::optional<std::string>& choice,
              const std::optional<std::string>& text, std::optional<MenuSelectionScope> scope);
    WindowModels& owner_;
    std::vector<AttentionEntry> entries_;
    std::set<std::string> sending_;
    std::map<std::string, bool> sessionScope_;
};

/// The composer of the selected pane: its draft, offered commands, attachments and keys.
class ComposerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(int highlight READ highlight NOTIFY changed)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    Q_PROPERTY(QString attachProblem READ attachProblem NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(int minLines READ minLines NOTIFY changed)
    Q_PROPERTY(int maxLines READ maxLines NOTIFY changed)
    Q_PROPERTY(int focusRequest READ focusRequest NOTIFY changed)
    Q_PROPERTY(QString messageError READ messageError NOTIFY changed)
    Q_PROPERTY(QVariantMap exactButton READ exactButton NOTIFY changed)
    Q_PROPERTY(QString pane READ pane NOTIFY changed)
public:
    ComposerModel(WindowModels& owner, QObject* parent);
    ~ComposerModel() override;
    void refresh();
    /// The fleet asked for the selected pane's message box: refreshes and takes the keyboard.
    void inputRequested();
    /// Puts the keyboard in the editor.
    void requestFocus();
    bool active() const { return ref_.has_value(); }
    /// The shown pane's identifier; empty when none is shown.
    QString pane() const;
    QString text() const;
    void setText(const QString& text);
    QString placeholder() const;
    QVariantList suggestions() const;
    int highlight() const;
    QVariantList attachments() const;
    QString attachProblem() const { return attachProblem_; }
    bool expanded() const { return expanded_; }
    int minLines() const;
    int maxLines() const;
    int focusRequest() const { return focusRequest_; }
    /// Why the pane's last message was not sent; empty when it was.
    QString messageError() const;
    /// The exact prompt editor's button: "kind" ("", "edit" or "save"), "enabled", "title" and
    /// "identifier".
    QVariantMap exactButton() const;
    /// Presses the exact prompt editor's button.
    Q_INVOKABLE void pressExact();

    /// The keys the editor hands over; each returns whether it was handled.
    Q_INVOKABLE bool tab();
    Q_INVOKABLE bool backTab();
    Q_INVOKABLE bool arrow(int step);
    Q_INVOKABLE bool escape();
    Q_INVOKABLE void controlC();
    /// Sends the draft as a message and clears it; nothing for an empty draft.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void toggleExpanded();
    /// Opens the file panel and attaches what the user chooses.
    Q_INVOKABLE void chooseFiles();
    /// Files chosen, dropped or pasted by location.
    Q_INVOKABLE void attachFiles(const QList<QUrl>& urls);
    /// What the clipboard offers: files, else nothing when it holds text, else its image.
    /// Whether anything was attached (otherwise the editor pastes text).
    Q_INVOKABLE bool pasteAttachments();
    Q_INVOKABLE void removeAttachment(const QString& id);
    /// Inserts a text as its own paragraph of the draft.
    Q_INVOKABLE void insertParagraph(const QString& text);

signals:
    void changed();
    /// Asks the editor to put the text at its caret, replacing the selection.
    void insertRequested(const QString& text);

private:
    std::vector<AgentCommand> offered() const;
    void stage(std::vector<Attachment> added, std::vector<std::string> refused);
    WindowModels& owner_;
    std::optional<AgentRef> ref_;
    std::size_t highlight_ = 0;
    std::optional<std::string> dismissed_;
    QString attachProblem_;
    bool expanded_ = false;
    int focusRequest_ = 0;
    /// Registered in the fleet under the shown pane while this composer shows it.
    std::shared_ptr<ComposerInsertionController> insertion_;
};

/// The saved library's items for the browser, filtered by its search, and its actions.
class LibraryModel : public RowsModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    LibraryModel(WindowModels& owner, QObject* parent);
    void refresh();
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QString problem() const;
    QString emptyText() const;

    Q_INVOKABLE bool canSave(const QString& name, const QString& text, bool saving) const;
    /// Creates (empty id) or updates a prompt; whether it was saved.
    Q_INVOKABLE bool save(const QString& id, const QString& name, const QString& text);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void copy(int row);
    /// Whether the sheet may close.
    Q_INVOKABLE bool openSource(int row);
    Q_INVOKABLE bool insert(int row);

signals:
    void changed();

private:
    WindowModels& owner_;
    QString query_;
    std::vector<SavedLibraryItem> shown_;
};

/// Owns the window's view-models and the user defaults they keep (the fleet's drafts among them),
/// and follows the fleet.
class WindowModels {
public:
    explicit WindowModels(Fleet& fleet);
    ~WindowModels();
    WindowModels(const WindowModels&) = delete;
    WindowModels& operator=(const WindowModels&) = delete;

    /// Names every model in the QML context ("window", "sidebar", "agents", "replies",
    /// "composer", "library", "setup", "commandPalette", "overview", "settings", "shortcuts")
    /// and the flag "resizeProbeEnabled"; registers the resize probe's QML type. Also "terminal"
    /// and the live terminal's QML type.
    void expose(QQmlContext& context);
    /// Called by the fleet's observer.
    void fleetChanged(FleetProperty property);
    /// Writes pending drafts now (at quit).
    void flush();

    Fleet& fleet() { return fleet_; }
    UserDefaults& defaults() { return *defaults_; }
    DraftStore& drafts() { return fleet_.drafts; }
    SavedLibraryController* library() { return library_.get(); }
    WindowModel& window() { return *window_; }
    SidebarModel& sidebar() { return *sidebar_; }
    AgentsModel& agents() { return *agents_; }
    RepliesModel& replies() { return *replies_; }
    ComposerModel& composer() { return *composer_; }
    LibraryModel& libraryModel() { return *libraryModel_; }
    SetupModel& setup() { return *setup_; }
    PhoneTutorialHost& phone() { return *phone_; }
    PaletteModel& palette() { return *palette_; }
    SettingsViewModel& settings() { return *settings_; }
    ShortcutsModel& shortcuts() { return *shortcuts_; }
    TerminalPaneModel& terminal() { return *terminal_; }

private:
    Fleet& fleet_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<SavedLibraryController> library_;
    std::unique_ptr<WindowModel> window_;
    std::unique_ptr<SidebarModel> sidebar_;
    std::unique_ptr<AgentsModel> agents_;
    std::unique_ptr<RepliesModel> replies_;
    std::unique_ptr<ComposerModel> composer_;
    std::unique_ptr<LibraryModel> libraryModel_;
    std::unique_ptr<SetupModel> setup_;
    std::unique_ptr<PhoneTutorialHost> phone_;
    std::unique_ptr<PaletteModel> palette_;
    std::unique_ptr<OverviewViewModel> overview_;
    std::unique_ptr<SettingsViewModel> settings_;
    std::unique_ptr<ShortcutsModel> shortcuts_;
    std::unique_ptr<TerminalPaneModel> terminal_;
};

} // namespace tolvan
