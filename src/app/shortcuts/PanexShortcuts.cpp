/*
 * Turns key presses into app and multiplexer actions, and keeps the key map they are read against.
 * handle() first ends a stale mode, then tries resize mode, prefix mode, the prefix key and direct
 * bindings in that order; dispatch() hands a match to the action code. keymap() gives the fallback
 * map or one built from text that a watch delivers, by way of the main queue, to
 * receiveServerKeys(). Fleet changes lead to syncKeymapWatch(), which keeps at most one watch,
 * bound to one machine and connection. A key mode is tied to the machine, connection and map it
 * began under.
 */
#include "app/shortcuts/PanexShortcuts.hpp"

#include "core/daemon/client/DaemonClient.hpp"
#include "core/daemon/relays/PanexSnapshotWatch.hpp"
#include "core/overview/PanexAction.hpp"

#include <algorithm>
#include <random>

namespace tolvan {

namespace {

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// Every "_" of an action name read as a space.
std::string spaced(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

// The generator is seeded once per thread and then only advanced. The number serves to tell a new
// watch from an earlier one.
std::string randomID() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

/// The direction of a resize-mode key, looked up by key name.
std::optional<std::string> resizeDirection(const std::string& key) {
    if (key == "h" || key == "left")
        return "left";
    if (key == "j" || key == "down")
        return "down";
    if (key == "k" || key == "up")
        return "up";
    if (key == "l" || key == "right")
        return "right";
    return std::nullopt;
}

/// The name of an action or indexed target; nothing for a custom command.
std::optional<std::string> actionName(const PanexBinding::Target& target) {
    if (const auto* action = std::get_if<PanexBinding::Action>(&target))
        return action->name;
    if (const auto* indexed = std::get_if<PanexBinding::Indexed>(&target))
        return indexed->name;
    return std::nullopt;
}

/// Whether the app takes the key of a binding to that target rather than letting it through.
bool claims(const PanexBinding::Target& target) {
    std::optional<std::string> name = actionName(target);
    // A target without a name is a custom command, which the app runs itself. A name in neither
    // list gives false, and handle() then lets a direct key pass on.
    return !name || contains(PanexShortcuts::appActions(), *name) ||
           contains(PanexShortcuts::multiplexerActions(), *name);
}

/// The default watch: the machine's multiplexer key bindings through its daemon.
std::function<void()>
watchKeybindings(std::shared_ptr<const LineChannelOpener> opener,
                 std::function<void(const std::optional<std::string>&)> receive) {
    std::shared_ptr<PanexSnapshotWatch<std::optional<std::string>>> watch =
        watchPanexKeybindings(DaemonClient(std::move(opener)), std::move(receive));
    // The closer shares ownership of the watch, so whoever keeps the closer also keeps the watch
    // alive.
    return [watch] { watch->close(); };
}

} // namespace

std::string_view rawValue(ShortcutPlace place) {
    switch (place) {
    case ShortcutPlace::tolvan:
        return "Tolvan";
    case ShortcutPlace::panex:
        return "panex";
    // Leaves the switch for the return below it, which also gives a text for a value outside the
    // enum.
    case ShortcutPlace::terminal:
        break;
    }
    return "Terminal only";
}

const std::vector<std::string_view>& PanexShortcuts::appActions() {
    // Built on the first call and shared from then on. Membership makes claims() take a direct key
    // and makes place() file it under tolvan.
    static const std::vector<std::string_view> names{"next_agent",
                                                     "previous_agent",
                                                     "focus_agent",
                                                     "open_notification_target",
                                                     "next_workspace",
                                                     "previous_workspace",
                                                     "switch_workspace",
                                                     "focus_pane_left",
                                                     "focus_pane_down",
                                                     "focus_pane_up",
                                                     "focus_pane_right",
                                                     "cycle_pane_next",
                                                     "cycle_pane_previous",
                                                     "last_pane",
                                                     "next_tab",
                                                     "previous_tab",
                                                     "switch_tab",
                                                     "help",
                                                     "settings",
                                                     "workspace_picker",
                                                     "goto",
                                                     "remote_image_paste",
                                                     "toggle_sidebar",
                                                     "detach",
                                                     "copy_mode",
                                                     "edit_scrollback"};
    return names;
}

const std::vector<std::string_view>& PanexShortcuts::multiplexerActions() {
    // No name stands in both lists. place() asks the app's list first, so a name added to both
    // would be shown as the app's.
    static const std::vector<std::string_view> names{
        "split_vertical",    "split_horizontal", "close_pane",       "zoom",
        "swap_pane_left",    "swap_pane_down",   "swap_pane_up",     "swap_pane_right",
        "resize_pane_left",  "resize_pane_down", "resize_pane_up",   "resize_pane_right",
        "resize_mode",       "new_tab",          "close_tab",        "rename_tab",
        "rename_pane",       "new_workspace",    "rename_workspace", "close_workspace",
        "move_tab_previous", "move_tab_next",    "new_worktree",     "open_worktree",
        "remove_worktree",   "reload_config"};
    return names;
}

// An empty watchServerKeys selects the daemon watch. The constructor synchronises directly instead
// of through scheduleSync(), so a watch for an eligible machine is opened before it returns.
PanexShortcuts::PanexShortcuts(Fleet& fleet, PanexKeymap keymap, std::shared_ptr<MainQueue> main,
                               WatchServerKeys watchServerKeys)
    : fleet_(fleet), main_(std::move(main)),
      watchServerKeys_(watchServerKeys ? std::move(watchServerKeys) : watchKeybindings),
      fallbackKeymap_(std::move(keymap)) {
    // The fleet keeps its observers for its whole life; this one goes quiet with the controller.
    std::weak_ptr<bool> alive = alive_;
    fleet_.addObserver([this, alive](FleetProperty property) {
        if (!alive.lock())
            return;
        // These four feed serverKeymapMachine(): the import setting, the machines with their
        // state, and both selections. A selected agent matters because its machine goes before the
        // selected machine.
        switch (property) {
        case FleetProperty::config:
        case FleetProperty::machines:
        case FleetProperty::selectedMachine:
        case FleetProperty::selectedAgent:
            scheduleSync();
            break;
        default:
            break;
        }
        // The hint falls back to the fleet's notice, which also names machines whose
        // multiplexer does not answer.
        if (property == FleetProperty::notice || property == FleetProperty::machines)
            if (std::optional<std::string> standing = fleet_.standingNotice();
                standing != standingNotice_) {
                // Kept for the next comparison, so repeated machine updates that leave the
                // sentence alone do not call onChange again.
                standingNotice_ = std::move(standing);
                changed();
            }
    });
    syncKeymapWatch();
}

PanexShortcuts::~PanexShortcuts() {
    // The closer is empty when no watch is open. Tasks already posted are not cancelled; they find
    // `alive` expired once the members are destroyed.
    if (closeKeymapWatch_)
        closeKeymapWatch_();
}

// The handler runs at once, inside the caller, so the fields it reads must be written before this
// call.
void PanexShortcuts::changed() {
    if (onChange)
        onChange();
}

// The key map ----------------------------------------------------------------------------------

bool PanexShortcuts::importsServerConfig() const {
    // A value that asBool() cannot read as a boolean counts as off.
    std::optional<bool> value = fleet_.config()["general.import_panex_config"].asBool();
    return value.value_or(false);
}

MachineState* PanexShortcuts::currentMachine() const {
    // An agent whose machine the fleet does not find does not end the search; the selected machine
    // is tried next. The result may be null.
    if (const auto& agent = fleet_.selectedAgent())
        if (MachineState* state = fleet_.machine(agent->machine))
            return state;
    if (const auto& name = fleet_.selectedMachine())
        return fleet_.machine(*name);
    return nullptr;
}

const PanexKeymap& PanexShortcuts::keymap() const {
    // The result refers to a stored map, so it must not be held across anything that may replace
    // that map. While the setting is on but no text has arrived for the machine, the fallback
    // still applies.
    if (importsServerConfig())
        if (MachineState* machine = currentMachine())
            if (auto found = serverKeymaps_.find(machine->instanceID());
                found != serverKeymaps_.end())
                return found->second;
    return fallbackKeymap_;
}

PanexShortcuts::KeymapContext PanexShortcuts::currentContext() const {
    // The map is copied, so a later comparison notices a replaced map. Without a machine both IDs
    // stay empty, and two such contexts are equal when their maps are.
    KeymapContext context{std::nullopt, std::nullopt, keymap()};
    if (MachineState* machine = currentMachine()) {
        context.machine = machine->instanceID();
        context.connection = machine->connectionGeneration();
    }
    return context;
}

void PanexShortcuts::setKeymap(PanexKeymap keymap) {
    if (keymap == fallbackKeymap_)
        return;
    fallbackKeymap_ = std::move(keymap);
    std::map<std::string, PanexKeymap> rebuilt;
    // A server map is derived from the fallback, so a new fallback makes the built ones stale.
    // This is why the raw text is kept beside each map.
    for (const auto& [machine, text] : serverProfiles_)
        rebuilt.emplace(machine, fallbackKeymap_.followingServer(text));
    if (rebuilt != serverKeymaps_)
        serverKeymaps_ = std::move(rebuilt);
    // The help sheet shows the fallback map whenever no server map applies.
    changed();
    // Comes after both maps are in place, because the mode's stored context is compared with what
    // keymap() returns now.
    endModesIfContextChanged();
}

MachineState* PanexShortcuts::serverKeymapMachine() const {
    if (!importsServerConfig())
        return nullptr;
    MachineState* machine = currentMachine();
    if (!machine || !machine->connected() || !machine->panexPing)
        return nullptr;
    const JSON::Object* capabilities = machine->panexPing->objectMember("capabilities");
    if (!capabilities)
        return nullptr;
    const JSON* generation = capabilities->find("endpoint_protocol_generation");
    // Only generation 1 qualifies. A missing member or another number, such as 2, gives null, and
    // syncKeymapWatch() then closes an open watch.
    if (!generation || generation->asInt() != 1)
        return nullptr;
    return machine;
}

void PanexShortcuts::scheduleSync() {
    // Fleet observers run inside the fleet's own writes; the watch is synchronised after them,
    // once however many properties changed together.
    if (syncPending_)
        return;
    syncPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    main_->post([this, alive] {
        if (!alive.lock())
            return;
        // Cleared before the work starts, so a fleet change caused by the synchronisation can
        // queue another one.
        syncPending_ = false;
        syncKeymapWatch();
    });
}

void PanexShortcuts::syncKeymapWatch() {
    MachineState* machine = serverKeymapMachine();
    // Texts and maps are dropped only for machines that left the fleet. One that is merely
    // disconnected keeps its entry, and keymap() goes on using it.
    std::set<std::string> present;
    for (const auto& state : fleet_.machines())
        present.insert(state->instanceID());
    bool pruned = false;
    for (auto it = serverProfiles_.begin(); it != serverProfiles_.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // The built map goes first, because the key passed here belongs to the profile entry
        // erased next.
        serverKeymaps_.erase(it->first);
        it = serverProfiles_.erase(it);
        pruned = true;
    }
    if (pruned)
        changed();
    // Stands before the early return below, since a mode can be stale while the watch stays as it
    // is: moving between two machines that both lack server keys leaves both watch fields empty,
    // yet the mode began on the other machine.
    endModesIfContextChanged();

    std::optional<std::string> id = machine ? std::optional(machine->instanceID()) : std::nullopt;
    std::optional<std::string> connection =
        machine ? std::optional(machine->connectionGeneration()) : std::nullopt;
    // Two empty pairs also count as equal, so nothing happens while no machine is eligible. A new
    // connection generation reopens the watch even for the same machine.
    if (keymapWatchMachine_ == id && keymapWatchConnection_ == connection)
        return;
    if (closeKeymapWatch_) {
        closeKeymapWatch_();
        closeKeymapWatch_ = nullptr;
    }
    // From here on a delivery of the closed watch that is still queued no longer matches and is
    // dropped.
    keymapWatchID_.reset();
    keymapWatchMachine_ = id;
    keymapWatchConnection_ = connection;
    if (!machine)
        return;
    std::string watch = randomID();
    // Set before the watch opens, so its first delivery already finds its own ID.
    keymapWatchID_ = watch;
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<MainQueue> main = main_;
    // The receiver runs on the watch's thread, so it touches no member and uses its own pointer to
    // the queue. Whether the controller still lives is tested inside the posted task, on the main
    // thread.
    closeKeymapWatch_ = watchServerKeys_(
        machine->opener(), [this, alive, main, watch, id = *id,
                            connection = *connection](const std::optional<std::string>& text) {
            main->post([this, alive, text, watch, id, connection] {
                if (alive.lock())
                    receiveServerKeys(text, watch, id, connection);
            });
        });
}

void PanexShortcuts::receiveServerKeys(const std::optional<std::string>& text,
                                       const std::string& watch, const std::string& machine,
                                       const std::string& connection) {
    MachineState* current = currentMachine();
    // Things may have moved on since the text was posted. After a switch from one watch to
    // another, the late text of the first fails on the ID; if the selection changed but the
    // synchronisation is still pending, the machine or connection test refuses it instead.
    if (keymapWatchID_ != watch || !current || current->instanceID() != machine ||
        current->connectionGeneration() != connection)
        return;
    if (!current->connected() || !importsServerConfig())
        return;
    auto stored = serverProfiles_.find(machine);
    std::optional<std::string> old =
        stored == serverProfiles_.end() ? std::nullopt : std::optional(stored->second);
    // Also true when nothing was stored and nothing was reported.
    if (old == text)
        return;
    if (text)
        serverProfiles_[machine] = *text;
    else
        serverProfiles_.erase(machine);
    // Without a text both entries go, and keymap() returns to the fallback.
    std::optional<PanexKeymap> made =
        text ? std::optional(fallbackKeymap_.followingServer(*text)) : std::nullopt;
    auto kept = serverKeymaps_.find(machine);
    std::optional<PanexKeymap> previous =
        kept == serverKeymaps_.end() ? std::nullopt : std::optional(kept->second);
    // When a different text builds an equal map, the text is stored but no change is announced.
    if (made != previous) {
        if (made)
            serverKeymaps_.insert_or_assign(machine, *made);
        else
            serverKeymaps_.erase(machine);
        changed();
    }
    endModesIfContextChanged();
}

void PanexShortcuts::endModesIfContextChanged() {
    if (!modeContext_ || *modeContext_ == currentContext())
        return;
    modeContext_.reset();
    // A context can outlast its mode, since handle() leaves it set when prefix mode ends.
    // Observers are told only if a mode was really on.
    bool was = prefixActive_ || resizing_;
    prefixActive_ = false;
    resizing_ = false;
    if (was)
        changed();
}

// Keys -----------------------------------------------------------------------------------------

ShortcutPlace PanexShortcuts::place(const PanexBinding::Target& target) {
    std::optional<std::string> name = actionName(target);
    // A custom command has no name; helpRow() gives it the same place.
    if (!name)
        return ShortcutPlace::panex;
    if (contains(appActions(), *name))
        return ShortcutPlace::tolvan;
    if (contains(multiplexerActions(), *name))
        return ShortcutPlace::panex;
    return ShortcutPlace::terminal;
}

bool PanexShortcuts::handle(const KeyPress& press) {
    std::optional<std::vector<KeyCombo>> alternatives = press.alternatives();
    // A press without alternatives returns before anything changes: it neither ends prefix mode
    // nor moves navigationRequest_.
    return alternatives && handle(*alternatives);
}

bool PanexShortcuts::handle(const std::vector<KeyCombo>& alternatives) {
    // Moves for every key that gets here, and once more before a binding is dispatched. A direct
    // binding thus adds 2, a key that passes through adds 1.
    ++navigationRequest_;
    // The scheduled synchronisation may not have run yet, so the check is repeated here. Otherwise
    // a prefix pressed on one machine could complete a binding on another.
    endModesIfContextChanged();
    // Tested before the prefix, so while resizing the prefix key is treated like any other key and
    // opens no prefix mode.
    if (resizing_)
        return handleResizeKey(alternatives);
    const PanexKeymap& map = keymap();
    if (prefixActive_) {
        // Prefix mode lasts for one key, whatever that key turns out to be.
        prefixActive_ = false;
        changed();
        // Pressing the prefix a second time just cancels the mode; the key is consumed.
        if (map.isPrefix(alternatives))
            return true;
        // claims() is not asked here, unlike for direct keys: after the prefix every key is
        // consumed, bound or not, so a mistyped one does not reach the focused view.
        const PanexBinding* binding = map.match(alternatives, true);
        if (!binding) {
            showNotice(
                "No panex shortcut for prefix+" +
                (alternatives.empty() ? std::string("?") : alternatives.front().description()));
            return true;
        }
        ++navigationRequest_;
        // The binding is copied: an action may replace the key map it lives in.
        dispatch(PanexBinding(*binding));
        return true;
    }
    if (map.isPrefix(alternatives)) {
        // The context is stored with the mode, so the next key can tell whether it still applies.
        modeContext_ = currentContext();
        prefixActive_ = true;
        changed();
        return true;
    }
    const PanexBinding* binding = map.match(alternatives, false);
    if (!binding || !claims(binding->target))
        return false;
    ++navigationRequest_;
    dispatch(PanexBinding(*binding));
    return true;
}

void PanexShortcuts::dispatch(const PanexBinding& binding) {
    if (const auto* action = std::get_if<PanexBinding::Action>(&binding.target))
        perform(action->name);
    else if (const auto* indexed = std::get_if<PanexBinding::Indexed>(&binding.target))
        performIndexed(indexed->name, indexed->number);
    else if (const auto* command = std::get_if<PanexCommandKey>(&binding.target))
        runCustomCommand(*command);
}

// Only the key name of the first alternative counts; its modifiers are not looked at. A direction
// keeps the mode on, so h, h, l sends three resizes, while another key or an empty list ends it.
// The result is true either way, so no key passes on while resizing.
bool PanexShortcuts::handleResizeKey(const std::vector<KeyCombo>& alternatives) {
    if (!alternatives.empty())
        if (std::optional<std::string> direction = resizeDirection(alternatives.front().key)) {
            runOnSelectedPane(PanexAction("pane.resize", JSON::Object{{"direction", *direction}}),
                              "pane_id");
            return true;
        }
    resizing_ = false;
    changed();
    showNotice("Resize done");
    return true;
}

// Looks at unprefixed bindings alone. An active mode does not change the answer, and the prefix
// key is not tested, unlike in wouldConsume().
bool PanexShortcuts::claimsDirect(const KeyCombo& combo) const {
    std::vector<KeyCombo> one{combo};
    const PanexBinding* binding = keymap().match(one, false);
    return binding && claims(binding->target);
}

bool PanexShortcuts::wouldConsume(const KeyPress& press) const {
    std::optional<std::vector<KeyCombo>> alternatives = press.alternatives();
    if (!alternatives)
        return false;
    // The tests follow the order of handle(), so a change to the key rules there is needed here as
    // well.
    if (prefixActive_ || resizing_)
        return true;
    const PanexKeymap& map = keymap();
    if (map.isPrefix(*alternatives))
        return true;
    const PanexBinding* binding = map.match(*alternatives, false);
    return binding && claims(binding->target);
}

// What the views show --------------------------------------------------------------------------

void PanexShortcuts::setShowingHelp(bool showing) {
    assign(showingHelp_, showing);
}

void PanexShortcuts::showNotice(const std::string& text) {
    notice_ = text;
    changed();
    // Each notice has its own number; the clearing of an older one finds a newer number.
    long count = ++noticeCount_;
    std::weak_ptr<bool> alive = alive_;
    // With 2.5 seconds, a first notice at 0 s and a second at 1 s: the first timer fires at 2.5 s
    // holding 1, finds 2 and leaves the text; the second clears it at 3.5 s.
    main_->postAfter(noticeSeconds, [this, alive, count] {
        if (!alive.lock() || count != noticeCount_)
            return;
        assign(notice_, std::optional<std::string>());
    });
}

void PanexShortcuts::setPopup(std::optional<ShortcutPopup> popup) {
    assign(popup_, popup);
}

void PanexShortcuts::closePopup() {
    if (!popup_)
        return;
    // Copied because the field is emptied before the tab is closed. If an onChange handler calls
    // closePopup() again, it finds no popup, and the tab is closed once.
    ShortcutPopup ended = *popup_;
    assign(popup_, std::optional<ShortcutPopup>());
    fleet_.run(ended.ref.machine, PanexAction::closeTab(ended.tab));
}

std::optional<PanexShortcuts::HelpRow> PanexShortcuts::helpRow(const PanexBinding& binding,
                                                               const std::string& prefix) {
    std::string keys = (binding.prefixed ? "prefix+" : "") + binding.combo.description();
    // With the prefix text "ctrl+b", "prefix+c" becomes "ctrl+b c"; 7 is the length of "prefix+".
    // The search resumes behind the inserted text and its space, so a prefix text that itself
    // contained "prefix+" would not be replaced again without end.
    for (std::size_t at = keys.find("prefix+"); at != std::string::npos;
         at = keys.find("prefix+", at + prefix.size() + 1))
        keys.replace(at, 7, prefix + " ");
    if (const auto* action = std::get_if<PanexBinding::Action>(&binding.target))
        return HelpRow{keys, spaced(action->name), place(binding.target)};
    if (const auto* indexed = std::get_if<PanexBinding::Indexed>(&binding.target)) {
        // The binding for number 1 stands for the whole range, so the others give no row.
        if (indexed->number != 1)
            return std::nullopt;
        // Drops the final digit to make room for the range: "ctrl+b 1" becomes "ctrl+b " and then
        // "ctrl+b 1…9". This relies on the digit being the last byte of the text.
        if (!keys.empty())
            keys.pop_back();
        return HelpRow{keys + "1…9", spaced(indexed->name), place(binding.target)};
    }
    // The two kinds above have returned, so this must be a command; std::get throws for another
    // kind.
    const auto& command = std::get<PanexCommandKey>(binding.target);
    return HelpRow{
        keys, command.description ? *command.description : command.type + ": " + command.command,
        ShortcutPlace::panex};
}

std::vector<PanexShortcuts::HelpRow> PanexShortcuts::helpRows() const {
    const PanexKeymap& map = keymap();
    std::string prefix = map.prefix.description();
    std::vector<HelpRow> rows;
    for (const PanexBinding& binding : map.bindings)
        if (std::optional<HelpRow> row = helpRow(binding, prefix))
            rows.push_back(std::move(*row));
    return rows;
}

std::vector<PanexShortcuts::HelpSection>
PanexShortcuts::helpSections(const std::vector<HelpRow>& rows) {
    static const std::pair<ShortcutPlace, const char*> places[] = {
        {ShortcutPlace::tolvan, "MOVES TOLVAN"},
        {ShortcutPlace::panex, "RUNS IN PANEX ON THE AGENT'S MACHINE"},
        {ShortcutPlace::terminal, "PANEX TERMINAL ONLY (KEY PASSES THROUGH)"}};
    std::vector<HelpSection> sections;
    // This table sets the order of the sections, and a pass over the rows for each place keeps
    // their order within it. A new ShortcutPlace needs an entry, or its rows appear in no section.
    for (const auto& [place, header] : places) {
        HelpSection section{place, header, {}};
        for (const HelpRow& row : rows)
            if (row.place == place)
                section.rows.push_back(row);
        if (!section.rows.empty())
            sections.push_back(std::move(section));
    }
    return sections;
}

std::optional<std::string> PanexShortcuts::hintText() const {
    // The mode hints come first because they tell what the next key will do. A notice shown
    // meanwhile is hidden and appears after the mode ends, if its time has not run out.
    if (prefixActive_)
        return keymap().prefix.description() + " …";
    if (resizing_)
        return "Resize: h j k l, any other key to finish";
    if (notice_)
        return notice_;
    // The fleet's own notice stands in the window's notice banner, just beside this capsule:
    // said here too it was drawn twice, the banner over its copy. Only the sentence about
    // machines whose multiplexer does not answer, which has no banner, is said here.
    if (fleet_.notice())
        return std::nullopt;
    return fleet_.standingNotice();
}

} // namespace tolvan
