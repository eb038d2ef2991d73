#pragma once
// The multiplexer's keys inside the app: a prefix key opens a one-key prefix mode, prefixed and
// direct bindings run named actions, indexed actions or custom commands, a resize mode turns
// direction keys into pane resizes, and every key no binding claims passes on to the focused
// view. One controller per app, over the fleet; the key map in force is the app's fallback map,
// or, when the user follows the multiplexer's own configuration, the one built from the key
// bindings the current machine's multiplexer reports.
//
// Threads: every member runs on the fleet's main thread. The server-keys watch delivers on its
// own thread and only posts to the main queue; every posted task holds the controller through
// `alive_` and does nothing once it is gone.

#include "app/fleet/Fleet.hpp"
#include "app/shortcuts/KeyPress.hpp"
#include "core/overview/PanexKeymap.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct PanexAction;

/// Where a binding acts, as the help sheet groups it.
enum class ShortcutPlace { tolvan, panex, terminal };
/// "Tolvan", "panex" or "Terminal only".
std::string_view rawValue(ShortcutPlace place);

/// The popup pane a custom command opened: its pane, its tab and the title the sheet shows.
struct ShortcutPopup {
    AgentRef ref;
    std::string tab;
    std::string title;
    /// The machine, "|" and the pane.
    std::string identity() const { return ref.machine + "|" + ref.pane; }
    bool operator==(const ShortcutPopup&) const = default;
};

class PanexShortcuts {
public:
    /// The key map and machine a key mode began under; a change ends the mode.
    struct KeymapContext {
        std::optional<std::string> machine;
        std::optional<std::string> connection;
        PanexKeymap keymap;
        bool operator==(const KeymapContext&) const = default;
    };
    /// One line of the help sheet.
    struct HelpRow {
        std::string keys;
        std::string name;
        ShortcutPlace place = ShortcutPlace::terminal;
        std::string identity() const { return keys + name; }
        bool operator==(const HelpRow&) const = default;
    };
    /// Opens the watch of a machine's server key bindings over `client`; the receiver hears the
    /// key-binding text or nothing, on the watch's thread. Returns the closer of the watch.
    using WatchServerKeys = std::function<std::function<void()>(
        std::shared_ptr<const LineChannelOpener> opener,
        std::function<void(const std::optional<std::string>&)> receive)>;

    /// Actions the app performs itself.
    static const std::vector<std::string_view>& appActions();
    /// Actions the app performs through the multiplexer.
    static const std::vector<std::string_view>& multiplexerActions();

    /// Starts with `keymap` as the fallback map and synchronises the server-keys watch once.
    PanexShortcuts(Fleet& fleet, PanexKeymap keymap, std::shared_ptr<MainQueue> main,
                   WatchServerKeys watchServerKeys = nullptr);
    /// Closes the open server-keys watch.
    ~PanexShortcuts();
    PanexShortcuts(const PanexShortcuts&) = delete;
    PanexShortcuts& operator=(const PanexShortcuts&) = delete;

    /// Runs after any observed field changed (mode, help, notice, popup, key maps).
    std::function<void()> onChange;

    // The key map.

    /// The map in force: the current machine's server map when "general.import_panex_config"
    /// is true and one is stored for it, else the fallback map.
    const PanexKeymap& keymap() const;
    /// Replaces the fallback map and rebuilds every stored server map on top of it; an equal
    /// map changes nothing.
    void setKeymap(PanexKeymap keymap);
    const PanexKeymap& fallbackKeymap() const { return fallbackKeymap_; }
    const std::map<std::string, PanexKeymap>& serverKeymaps() const { return serverKeymaps_; }

    // Keys.

    /// Handles one key event given as its alternatives; true when the key was consumed.
    bool handle(const std::vector<KeyCombo>& alternatives);
    /// The same for a key press; a press without a single-character form passes on.
    bool handle(const KeyPress& press);
    /// Whether the controller would consume the combination as a direct (unprefixed) key.
    bool claimsDirect(const KeyCombo& combo) const;
    /// Whether the key press would be consumed now: in a key mode every key is, else a prefix
    /// key or a claimed direct key. Changes nothing.
    bool wouldConsume(const KeyPress& press) const;
    /// The help sheet's place of a binding target.
    static ShortcutPlace place(const PanexBinding::Target& target);

    // State the views show.
    bool prefixActive() const { return prefixActive_; }
    bool resizing() const { return resizing_; }
    bool showingHelp() const { return showingHelp_; }
    void setShowingHelp(bool showing);
    const std::optional<std::string>& notice() const { return notice_; }
    /// Shows the notice; it clears itself `noticeSeconds` after the latest notice.
    void showNotice(const std::string& text);
    double noticeSeconds = 2.5;
    const std::optional<ShortcutPopup>& popup() const { return popup_; }
    /// Sets the popup (the sheet shows it); use closePopup() to end one.
    void setPopup(std::optional<ShortcutPopup> popup);
    /// Ends the popup and closes its tab on its machine; nothing without a popup.
    void closePopup();
    const std::optional<AgentRef>& previousAgent() const { return previousAgent_; }
    const std::optional<KeymapContext>& modeContext() const { return modeContext_; }

    /// The help sheet's rows of the map in force, in its order.
    std::vector<HelpRow> helpRows() const;
    /// The rows of one place under its header.
    struct HelpSection {
        ShortcutPlace place = ShortcutPlace::tolvan;
        std::string header;
        std::vector<HelpRow> rows;
        bool operator==(const HelpSection&) const = default;
    };
    /// The help sheet's sections: Tolvan's, panex's, then terminal-only keys, each in row order;
    /// a place without rows has no section.
    static std::vector<HelpSection> helpSections(const std::vector<HelpRow>& rows);
    /// One binding's row (prefix text `prefix`); nothing for indexed numbers 2 to 9.
    static std::optional<HelpRow> helpRow(const PanexBinding& binding, const std::string& prefix);
    /// The capsule's text: the prefix hint, the resize hint, the notice, else the fleet's.
    std::optional<std::string> hintText() const;

    // Prompts and the platform, set by the app.
    std::function<bool(const std::string& message)> confirm = [](const std::string&) {
        return true;
    };
    std::function<std::optional<std::string>(const std::string& title, const std::string& initial)>
        askName = [](const std::string&, const std::string&) { return std::nullopt; };
    std::function<std::optional<std::size_t>(const std::string& title,
                                             const std::vector<std::string>& labels)>
        choose = [](const std::string&, const std::vector<std::string>&) { return std::nullopt; };
    /// Runs before the multiplexer is asked to reload its configuration.
    std::function<void()> onReload = [] {};
    /// The platform's parts of some actions: showing or hiding the sidebar, hiding the app,
    /// pasting into the focused view, opening a file with the user's default application.
    std::function<void()> toggleSidebar = [] {};
    std::function<void()> hideApp = [] {};
    std::function<void()> paste = [] {};
    std::function<void(const std::string& path)> openFile = [](const std::string&) {};

    // Actions (PanexShortcutActions.cpp).

    /// Runs one action name.
    void perform(const std::string& name);
    /// Runs an indexed action with its number (1 to 9); other names do nothing.
    void performIndexed(const std::string& name, int number);
    /// Sends the action to the current machine; a failed reply becomes a notice.
    void run(const PanexAction& action);
    /// The same with the selected pane under `paneKey`.
    void runOnSelectedPane(PanexAction action, const std::string& paneKey);
    /// Shows the agent's pane, remembering the pane left as the previous one.
    void focus(const PanexAgent& agent);

    // Custom commands and the configuration reload (PanexShortcutCommands.cpp).

    void runCustomCommand(const PanexCommandKey& command);
    /// Asks the current machine's multiplexer to reload its configuration.
    void reloadConfig();
    /// The reload request's reply handler.
    void reportConfigReload(const CommandReply& reply, const std::string& machine);
    /// The first text member `key` in the value, depth first; the object's own member first.
    static std::optional<std::string> firstString(std::string_view key, const JSON& value);

    /// The machine the keys act on: the selected agent's, else the selected machine.
    MachineState* currentMachine() const;
    KeymapContext currentContext() const;

private:
    void changed();
    template <typename T> void assign(T& field, T value) {
        if (field == value)
            return;
        field = std::move(value);
        changed();
    }
    void dispatch(const PanexBinding& binding);
    bool handleResizeKey(const std::vector<KeyCombo>& alternatives);
    void endModesIfContextChanged();
    MachineState* serverKeymapMachine() const;
    void syncKeymapWatch();
    void scheduleSync();
    void receiveServerKeys(const std::optional<std::string>& text, const std::string& watch,
                           const std::string& machine, const std::string& connection);
    bool importsServerConfig() const;

    // Actions.
    std::optional<PanexAgent> selectedPaneAgent() const;
    const MachineSnapshot* currentSnapshot() const;
    std::optional<std::string> currentWorkspace() const;
    std::vector<PanexAgent> workspaceAgents() const;
    std::vector<std::string> workspaceTabIDs() const;
    void cyclePane(int step);
    void stepTab(int step);
    void moveTab(int step);
    void focusPane(const std::string& direction);
    void editScrollback();
    void openWorktree();
    NavigationStamp navigationStamp() const;

    // Custom commands.
    void runShellCommand(const PanexCommandKey& command, const std::string& machine,
                         const std::string& pane);
    void openCommandPane(const PanexCommandKey& command, const std::string& machine,
                         const std::string& pane);
    void openCommandPopup(const PanexCommandKey& command, const std::string& machine,
                          const PanexAgent& agent);

    Fleet& fleet_;
    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WatchServerKeys watchServerKeys_;

    PanexKeymap fallbackKeymap_;
    std::map<std::string, PanexKeymap> serverKeymaps_;
    std::map<std::string, std::string> serverProfiles_;
    std::optional<std::string> keymapWatchID_;
    std::optional<std::string> keymapWatchMachine_;
    std::optional<std::string> keymapWatchConnection_;
    std::function<void()> closeKeymapWatch_;
    bool syncPending_ = false;

    std::optional<KeymapContext> modeContext_;
    bool prefixActive_ = false;
    bool resizing_ = false;
    bool showingHelp_ = false;
    std::optional<std::string> notice_;
    long noticeCount_ = 0;
    std::optional<ShortcutPopup> popup_;
    /// The fleet's notice as the hint last showed it.
    std::optional<std::string> standingNotice_;
    std::optional<AgentRef> previousAgent_;
    long navigationRequest_ = 0;
};

} // namespace tolvan
