#pragma once
// The app's central state: the machines of the fleet with their links and last snapshots, the
// attention queue merged across them, what the main window shows and selects, and the objects the
// features share: the command road with its outbox (`commands`), the drafts and prompt lines
// (`prompts`), the pending messages, the conversations' pushes (`pushes`), the machines kept
// across launches (`archive`), question drafts and the notification mutes' settings. Views, the
// tray menu and the control socket read and change the fleet only through this class.
//
// Threads: every member runs on the thread of the fleet's MainQueue (the app's main thread).
// Machine workers and one-shot calls hand their results back through the queue; the only value
// other threads read is the presence box, under its own lock. Callbacks given to other objects
// hold the fleet through `alive_` and do nothing once it is gone.

#include "app/fleet/FleetProperty.hpp"
#include "app/fleet/FleetSounds.hpp"
#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/fleet/NotificationMuteState.hpp"
#include "app/fleet/PaneMemory.hpp"
#include "app/fleet/PaneState.hpp"
#include "app/fleet/commands/CommandRoad.hpp"
#include "app/fleet/commands/FleetMoves.hpp"
#include "app/fleet/commands/LayoutHold.hpp"
#include "app/fleet/commands/PanexObject.hpp"
#include "app/fleet/conversations/ConversationPushes.hpp"
#include "app/fleet/conversations/Conversations.hpp"
#include "app/fleet/conversations/FleetMessages.hpp"
#include "app/fleet/conversations/KeptConversations.hpp"
#include "app/fleet/conversations/PendingMessages.hpp"
#include "app/fleet/drafts/PromptLines.hpp"
#include "app/fleet/drafts/QuestionDrafts.hpp"
#include "app/fleet/machines/FleetCall.hpp"
#include "app/fleet/machines/FleetPresence.hpp"
#include "app/fleet/machines/KeptMachines.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/config/TolvanConfig.hpp"
#include "core/overview/PanexCommandSpec.hpp"
#include "core/plugins/AgentCommandPlugin.hpp"
#include "core/plugins/AgentExtension.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace tolvan {

struct PanexAction;
class FleetDefaults;
class OverviewModel;

class Fleet {
public:
    /// The most lines of the needs-you menu.
    static constexpr std::size_t menuLines = 12;

    /// Makes the opener of an endpoint.
    using OpenerFactory =
        std::function<std::shared_ptr<const LineChannelOpener>(const Endpoint& endpoint)>;

    /// The opener of each kind of endpoint: the socket itself for local and forwarded sockets,
    /// the system ssh for a hub, the app's own SSH client with this device's key for a bridge.
    /// An opener that cannot be made (a damaged device key) fails each open with the reason.
    static std::shared_ptr<const LineChannelOpener> endpointOpener(const Endpoint& endpoint);

    Fleet(TolvanConfig config, std::shared_ptr<MainQueue> main, std::string localMachineName);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Observation: every tracked property's write tells each observer which one changed, when
    // the write rule of FleetProperty.hpp says it does.
    using Observer = std::function<void(FleetProperty)>;
    void addObserver(Observer observer) { observers_.push_back(std::move(observer)); }
    /// Tells every observer that the property changed; the features call it for the properties
    /// they keep in their own state.
    void notify(FleetProperty property);

    /// The state one feature keeps for the fleet's life, of a type in that feature's folder the
    /// fleet knows nothing of: made empty on first use (also by a reader), the same object after.
    template <typename State> State& featureState() { return stateSlot<State>(); }
    template <typename State> const State& featureState() const { return stateSlot<State>(); }

    // Configuration.
    const TolvanConfig& config() const { return config_; }
    /// The queue of the fleet's thread, for services that live beside the fleet.
    const std::shared_ptr<MainQueue>& mainQueue() const { return main_; }
    /// Expires when the fleet is destroyed: a callback that outlives a call (a reply, a timer)
    /// holds it with the fleet's address and does nothing once it has expired.
    std::weak_ptr<bool> alive() const { return alive_; }
    /// Stores the configuration (always notifies).
    void setConfig(TolvanConfig config);
    /// Reads the configuration file again.
    void reloadConfig();
    /// Text size steps (nothing: back to the default); the overview zoom on the overview screen.
    void zoom(std::optional<double> step);

    // Machines.
    const std::vector<std::unique_ptr<MachineState>>& machines() const { return machines_; }
    MachineState* machine(const std::string& name) const;
    const std::string& localMachineName() const { return localMachineName_; }
    /// Adds a machine and starts its link; nothing when a machine of that name exists.
    void add(const std::string& name, const Endpoint& endpoint);
    /// Takes a machine out: cancels its commands (their handlers get "Machine removed"), stops
    /// its link and forgets its kept snapshot.
    void remove(const std::string& name);
    /// The opener of each endpoint kind; replaceable for tests.
    OpenerFactory openerFactory;
    /// Handles one worker event for the machine state of that instance.
    void handle(MachineEvent event, const std::string& machine, const std::string& instanceID);
    void applySnapshot(const MachineSnapshot& snapshot, const std::string& machine);
    /// The machine's link ended: away, with `reason` as its error (none when empty).
    void linkClosed(const std::string& reason, const std::string& machine);
    /// While the observers hear of one machine's new snapshot or connection: that machine,
    /// whose own state is what changed; nothing when any part of the fleet may have.
    const std::optional<std::string>& observedMachine() const { return observedMachine_; }
    /// The last snapshot each machine sent, before predictions.
    const std::map<std::string, MachineSnapshot>& panexSnapshots() const { return panexSnapshots_; }

    /// The machine archive: remembered links and last snapshots kept across launches.
    KeptMachines archive{*this};

    // Look-ups.
    std::optional<PanexAgent> agent(const AgentRef& ref) const;
    /// The first queue entry of the pane.
    std::optional<AttentionEntry> entry(const AgentRef& ref) const;
    std::vector<std::pair<std::string, PanexAgent>> allAgents() const;
    std::optional<std::string> spaceName(const AgentRef& ref) const;
    std::optional<PaneReadScope> paneReadScope(const AgentRef& ref) const;
    bool isCurrent(const PaneReadScope& scope, const AgentRef& ref) const;

    // The attention queue.
    using QueueElement = tolvan::QueueElement;
    std::vector<QueueElement> queueWithConfirmation() const;
    /// The entries of queueWithConfirmation(), made again only after a machine's snapshot or
    /// connection, the machines or the configured order changed.
    QueueView queue() const;
    int needsYouCount() const;
    /// The panes the next and previous steps visit, in queue order: finished turns only when
    /// the settings include them, and never what a machine asks that is not current (its
    /// snapshot kept from an earlier run, no link since).
    std::vector<AgentRef> upNextRefs() const;
    static std::optional<AgentRef> upNext(const std::vector<AgentRef>& list,
                                          const std::optional<AgentRef>& current, int step);
    void next();
    void previous();
    void activate(const AgentRef& ref);
    void holdLaunchJump() { setAsked(true); }
    int needsYouSettled() const { return needsYouSettled_; }
    const std::vector<MenuLine>& needsYouMenu() const { return needsYouMenu_; }
    void updateNeedsYou();
    /// Called with the old and the new queue whenever the queue's entries change.
    std::function<void(const std::vector<AttentionEntry>&, const std::vector<AttentionEntry>&)>
        onQueueChange;
    /// Opens a link an agent printed in a pane; set by the browser feature, empty until then
    /// (the views then hand links to the system).
    std::function<void(const std::string& url, const AgentRef& from)> openLink;

    // Selection and navigation.
    Screen screen() const { return screen_; }
    void setScreen(Screen screen);
    const std::optional<std::string>& selectedMachine() const { return selectedMachine_; }
    const std::optional<std::string>& selectedSpace() const { return selectedSpace_; }
    const std::optional<AgentRef>& selectedAgent() const { return selectedAgent_; }
    void setSelectedAgent(std::optional<AgentRef> ref);
    const std::optional<AgentRef>& paneRequest() const { return paneRequest_; }
    const std::optional<AgentRef>& inputRequest() const { return inputRequest_; }
    /// Asks the pane's message box to take the keyboard (text was put into its draft).
    void requestInput(const AgentRef& ref);
    bool asked() const { return asked_; }
    long focusRequest() const { return focusRequest_; }
    long navigationContext() const { return navigationContext_; }
    long promptRequest() const { return promptRequest_; }
    void raisePromptRequest();
    /// Each raise asks the selected pane's conversation once to jump to its newest message.
    long latestRequest() const { return latestRequest_; }
    void raiseLatestRequest();
    /// A message of a pane's conversation to bring into view and mark: a search hit's, named by
    /// its entry's number in the agent's record. Each ask has a serial of its own.
    struct EntryRequest {
        AgentRef ref;
        std::int64_t entry = 0;
        long serial = 0;
    };
    const std::optional<EntryRequest>& entryRequest() const { return entryRequest_; }
    /// Asks the pane's conversation to show and mark the entry (notifies on every ask).
    void requestEntry(const AgentRef& ref, std::int64_t entry);
    const std::string& search() const { return search_; }
    void setSearch(std::string text);
    const std::set<AgentRef>& terminalPanes() const { return terminalPanes_; }
    /// Shows the pane's live terminal in place of its conversation.
    void showTerminal(const AgentRef& ref);
    /// Shows the pane's terminal when it shows its conversation, else its conversation: the
    /// selection, the screen and the keyboard stay where they are.
    void toggleTerminal(const AgentRef& ref);
    /// Shows the pane's conversation in place of its live terminal.
    void hideTerminal(const AgentRef& ref);
    void show(const AgentRef& ref);
    void focus(const AgentRef& ref) { show(ref); }
    void focusInPlace(const AgentRef& ref);
    /// Reveals a pane on a request from outside the window.
    void open(const AgentRef& ref);
    /// Selects the pane now, or when a snapshot shows it within 5 seconds.
    void showWhenSeen(const AgentRef& ref);
    void resolvePendingShow();
    void openSpace(const std::string& machine, const std::optional<std::string>& workspaceID);
    /// Every space of the fleet as (machine, workspace id): machines in fleet order, connected or
    /// not, each machine's spaces by number (equal numbers keep their snapshot order).
    std::vector<std::pair<std::string, std::string>> spaceOrder() const;
    /// Opens the space at a 0-based position of that order; nothing out of range.
    void selectSpace(std::int64_t index);
    /// Makes the machine the selected one and nothing else: the space, the pane and the screen
    /// stay as they are (a machine picked from the search's hits).
    void selectMachine(const std::string& name) { setSelectedMachine(name); }
    /// Opens the space `steps` positions from the selected one, wrapping around; with no
    /// selection a step of 0 or more opens the first space and a negative one the last.
    void stepSpace(std::int64_t steps);
    /// The last pane shown in each space and tab, kept in the remembered values.
    PaneMemory paneMemory{std::make_shared<MemoryDefaults>()};
    std::optional<AgentRef> keyboardPane() const { return selectedAgent_; }

    // Commands and answers.
    /// The command road: the outbox, its reply handlers and deliveries to the daemons.
    CommandRoad commands{*this};
    using ReplyHandler = CommandRoad::ReplyHandler;
    /// Sends a command through the outbox; returns its identifier whatever happens.
    std::string run(const std::string& machine, CommandAction action,
                    Outbox::Prediction predict = nullptr, ReplyHandler then = nullptr) {
        return commands.run(machine, std::move(action), std::move(predict), std::move(then));
    }
    const Outbox& outbox() const { return commands.outbox(); }
    /// The interaction sounds the fleet's settings let through.
    FleetSounds cues{*this};

    /// Answers the entry through its machine's daemon; `done` gets the outcome (on the main
    /// thread) exactly once, when the daemon's final reply comes: while the machine is away the
    /// answer waits in the outbox, however long. Returns the answer's command identifier; empty
    /// for a machine the fleet does not know.
    std::string answer(const AttentionEntry& entry, const std::optional<std::string>& choice,
                       const std::optional<std::string>& text,
                       const std::vector<CommandImage>& images,
                       const std::optional<MenuSelectionScope>& scope,
                       std::function<void(const AnswerOutcome&)> done);
    using AnswerNote = tolvan::AnswerNote;
    using SentNote = tolvan::SentNote;
    const std::optional<AnswerNote>& lastAnswer() const { return lastAnswer_; }
    /// The pane's answers waiting in the outbox while its machine is not connected, oldest
    /// first; none while it is connected (they are on their way) or unknown. An answer a
    /// pending message carries is left out: the message shows it.
    std::vector<WaitingAnswer> waitingAnswers(const AgentRef& ref) const;
    /// What the pane's pending message says while it waits for its machine to come back
    /// (willSendWhenBack); none once the daemon has replied to it, or while the machine is
    /// connected.
    std::optional<std::string> waitingNote(const AgentRef& ref,
                                           const PendingMessage& message) const;
    /// Every pane with an answer waiting (as waitingAnswers tells it) or a pending message that
    /// waits for its machine (waitingNote), in one pass.
    std::set<AgentRef> panesWithWaitingAnswers() const;
    /// What the user is told of an answer waiting for `machine`: "Will send when <machine> is
    /// back".
    static std::string willSendWhenBack(const std::string& machine);
    /// Whether what the pane shows waiting under `id` (an answer, or a pending message) can
    /// still be taken back: no daemon can have it yet.
    bool canWithdraw(const AgentRef& ref, const std::string& id) const;
    /// Takes it back, never to be sent: an answer's question asks again (its sender hears
    /// "withdrawn before <machine> was back"), a message's text and files return to the pane's
    /// draft. Nothing when it was taken back; else why not, also flashed: once a daemon may
    /// have it, "Already sent to <machine>: it can no longer be withdrawn".
    std::optional<std::string> withdraw(const AgentRef& ref, const std::string& id);
    /// What the pane shows waiting for its machine that can still be taken back, as its rows
    /// show it: its messages, then its answers.
    std::vector<WaitingAnswer> withdrawable(const AgentRef& ref) const;
    /// Why what `machine` asks is not current: its snapshot is the one kept from an earlier run
    /// and no link has reached it since, so its questions may be answered and its choices could
    /// not be sent. None once a link reaches it, and for a machine the fleet does not know.
    std::optional<std::string> notCurrent(const std::string& machine) const;
    /// Why `machine` cannot be reached as the user reads it, while it is not connected: its
    /// link's words, but for a daemon on this computer whose socket is gone or refuses, which
    /// is said to be not running, with how to start it (Devices keeps the socket's words). None
    /// while it is connected, or before its link said anything.
    std::optional<std::string> reason(const std::string& machine) const;
    /// The same in one sentence that names the machine once, for a place that does not.
    std::optional<std::string> unreachable(const std::string& machine) const;
    const std::optional<SentNote>& sent() const { return sent_; }
    /// Types keys into a pane through the command road.
    void sendKeys(const AgentRef& ref, const std::vector<std::string>& keys);
    /// Sends "shift+tab" to the pane (the agent's mode cycle) after the select cue.
    void cycleMode(const AgentRef& ref);
    /// Sends "ctrl+c" to the pane after the stop cue.
    void controlC(const AgentRef& ref);
    /// Sends "esc" to the pane after the stop cue.
    void interrupt(const AgentRef& ref);

    // The multiplexer action road.

    /// Sends a pane, tab or space action as a command with its prediction, and keeps the
    /// selection in step: off a pane the prediction removes, onto a pane it opens, onto the real
    /// pane the reply names, and back when the action fails (unless the user navigated since).
    /// Returns the command identifier; failures reach `then`, else the road's `onCommandFailed`.
    std::string run(const std::string& machine, const PanexAction& action,
                    ReplyHandler then = nullptr);
    /// The pane a tab shows: the one last shown in it, else its layout's focused pane, else its
    /// first pane; nothing when the tab is unknown.
    std::optional<std::string> shownPane(const std::string& machine, const std::string& tab) const;

    // Messages to agents: what the features' message roads share (the sends themselves, the
    // prompt mirror and review requests are their features' controllers').

    /// Every pane's draft and the agent's prompt line kept in step with it.
    PromptLines prompts;
    /// The input plugins, asked whether an agent records a message it was sent.
    AgentInputPlugins inputPlugins;
    /// The messages shown before the transcripts record them.
    PendingMessages pending{*this, [this] { notify(FleetProperty::pendingMessages); }};
    const std::map<AgentRef, std::vector<PendingMessage>>& pendingMessages() const {
        return pending.all();
    }

    /// Shows the selected pane's conversation (not its terminal) and asks its message box to
    /// take the keyboard.
    void focusMessageBox();
    /// Switches the selected pane between its conversation and its live terminal.
    void toggleTerminal();

    // Remembered values.

    /// Takes the app's remembered values (until then they live in memory): this device's
    /// identifier is read from "tolvan.device_id" (made and stored there when missing).
    void useDefaults(std::shared_ptr<FleetDefaults> defaults);
    /// The app's remembered values: the shell's after `useDefaults`, else the fleet's in memory.
    FleetDefaults& defaults() const { return *defaults_; }

    /// The slash commands of each pane's agent (FleetCalls::loadCommands asks for them).
    const std::map<AgentRef, std::vector<AgentCommand>>& commandCache() const {
        return commandCache_;
    }
    /// Stores the pane's commands; every write notifies.
    void setCommands(const AgentRef& ref, std::vector<AgentCommand> list) {
        commandCache_[ref] = std::move(list);
        notify(FleetProperty::commandCache);
    }

    /// Question drafts: the reply strips write them, answering clears them.
    QuestionDrafts questionDrafts{*this, [this] { notify(FleetProperty::questionDrafts); }};

    // Notification mutes: the settings the notifications feature's rules follow
    // (NotificationsController), set from outside the fleet.
    NotificationMuteState notificationMutes;

    // Notes.
    const std::optional<std::string>& cloudStatus() const { return cloudStatus_; }
    /// Stores what a machine's multiplexer answered to "ping".
    void recordPanexPing(const JSON& pong, const std::string& machine);
    void setCloudStatus(std::optional<std::string> status);
    const std::optional<std::string>& notice() const { return notice_; }
    /// Shows a one-line notice that clears itself after `noticeSeconds`; a newer flash wins.
    void flash(const std::string& text);
    /// The notice line: the flashed notice, else a sentence naming the connected machines whose
    /// multiplexer does not answer, else nothing.
    std::optional<std::string> standingNotice() const;
    double noticeSeconds = 3;

    // The overview.

    /// The app's one overview model; its scene follows the snapshots while the overview screen
    /// is shown, and leaving that screen hides it.
    OverviewModel& overview() const { return *overview_; }

    // Tabs and their layouts as the fleet and several features read them (FleetLayouts.cpp);
    // changing a layout, the saved arrangements, pane moves, pop-outs and putting moved panes
    // back are CanvasController's.

    /// Predicted layouts held while multi-step changes rebuild their tabs.
    LayoutHold layoutHold;
    /// The tab's layout in the machine's shown snapshot.
    std::optional<TabLayout> layout(const std::string& machine, const std::string& tab) const;
    /// Panes that came home from a pop-out under a new identifier, each with the pane listed just
    /// before it when it left (none: it was its machine's first); the agents list keeps them
    /// there. Kept for the app's life: an entry whose pane is gone places nothing.
    std::map<AgentRef, std::optional<std::string>> homePlaces;
    /// The tab a space shows: the selected pane's, else the one last shown there, else the
    /// space's active tab, else its first; nothing when the space has no tab.
    std::optional<std::string> shownTab(const std::string& machine, const std::string& space) const;
    /// The space's tabs in the machine's shown snapshot, in its order.
    std::vector<PanexTab> tabs(const std::string& machine, const std::string& space) const;

    /// This device's presence, published to every linked machine.
    FleetPresence presence{*this};

    // The sheets the views observe (FleetFeatures.cpp): the palette and the library sheet, and
    // the place the features act on. What fills and runs them, the palette's forms and the object
    // dialogs are PaletteController's, AgentsController's and CanvasController's.

    bool paletteOpen() const { return paletteOpen_; }
    /// Shows or hides the palette; a change is a navigation.
    void setPaletteOpen(bool open);
    /// Whether the saved-library sheet is shown; a change is a navigation.
    bool libraryOpen() const { return libraryOpen_; }
    void setLibraryOpen(bool open);
    /// The selected agent's machine, else the selected machine, else the first connected one.
    std::optional<std::string> currentMachineName() const;
    /// The selected agent's pane, tab, space and folder when the snapshot shows its agent; else
    /// only the selected space.
    PanexSelection panexSelection() const;
    /// The wall clock of things named after the time; replaceable for tests.
    std::function<Date()> clock = [] { return std::chrono::system_clock::now(); };

    // Conversations: each pane's log, fed by the daemons' pushes.
    Conversations conversations;
    /// What the conversation feature's archive keeps across launches (ConversationController).
    KeptConversations keptConversations;
    /// The pushes of the panes' conversations and the feeds that decide what is watched.
    ConversationPushes pushes{*this};

    // Per-pane state (PaneState.hpp): one object per pane for the fleet's life, refreshed from
    // the pane index whenever the machines, their snapshots or the queue change.

    /// The pane's state, made and filled on first use; the same object every time.
    PaneState& paneState(const AgentRef& ref);
    const PaneIndex& paneIndex() const { return paneIndex_; }
    /// Rebuilds the index, refreshes every existing state and tells the feeds the agent panes.
    void rebuildPaneIndex();
    /// Copies the pane's values from the index into the state and refreshes its selection.
    void updatePaneState(PaneState& state, const AgentRef& ref);
    /// The selection flag and keyboard token of the state from the selection and focus request.
    void refreshSelection(PaneState& state, const AgentRef& ref);

private:
    friend class KeptMachines; // restores the archived snapshots
    template <typename State> State& stateSlot() const {
        std::shared_ptr<void>& slot = featureStates_[std::type_index(typeid(State))];
        if (!slot)
            slot = std::make_shared<State>();
        return *static_cast<State*>(slot.get());
    }
    template <typename T> void assign(T& field, T value, FleetProperty property) {
        if (field == value)
            return;
        field = std::move(value);
        notify(property);
    }
    void setSelectedMachine(std::optional<std::string> name);
    void setSelectedSpace(std::optional<std::string> space);
    void setAsked(bool asked) { assign(asked_, asked, FleetProperty::asked); }
    void setPaneRequest(std::optional<AgentRef> ref) {
        assign(paneRequest_, std::move(ref), FleetProperty::paneRequest);
    }
    void raiseFocusRequest();
    void sendFixedKey(const AgentRef& ref, std::string_view cue, const std::string& key);
    /// Selects a replacement for the removed pane of `oldAgent` among `agents`.
    void moveSelectionOff(const std::string& machine, const PanexAgent& oldAgent,
                          const std::vector<PanexAgent>& agents);
    std::shared_ptr<const LineChannelOpener> opener(const Endpoint& endpoint) const;
    void rememberPane(const AgentRef& ref, const PanexAgent& agent);

    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<OverviewModel> overview_;
    /// A new scene for the overview while its screen is shown.
    void refreshOverview();
    std::shared_ptr<FleetDefaults> defaults_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Observer> observers_;

    TolvanConfig config_;
    std::string localMachineName_;
    std::vector<std::unique_ptr<MachineState>> machines_;
    std::map<std::string, MachineSnapshot> panexSnapshots_;
    bool paletteOpen_ = false;
    bool libraryOpen_ = false;

    Screen screen_ = Screen::home;
    std::optional<std::string> selectedMachine_;
    std::optional<std::string> selectedSpace_;
    std::optional<AgentRef> selectedAgent_;
    std::optional<AgentRef> paneRequest_;
    std::optional<AgentRef> inputRequest_;
    bool asked_ = false;
    long focusRequest_ = 0;
    long navigationContext_ = 0;
    long promptRequest_ = 0;
    long latestRequest_ = 0;
    std::optional<EntryRequest> entryRequest_;
    std::string search_;
    std::set<AgentRef> terminalPanes_;
    struct PendingShow {
        AgentRef ref;
        NavigationStamp navigation;
        std::chrono::steady_clock::time_point until;
    };
    std::optional<PendingShow> pendingShow_;

    int needsYouSettled_ = 0;
    std::vector<MenuLine> needsYouMenu_;

    std::optional<AnswerNote> lastAnswer_;
    std::optional<SentNote> sent_;
    std::optional<std::string> cloudStatus_;
    std::optional<std::string> notice_;
    long noticeFlashes_ = 0;
    std::map<AgentRef, std::vector<AgentCommand>> commandCache_;
    /// Stable addresses: views keep their pane's state.
    std::map<AgentRef, std::unique_ptr<PaneState>> paneStates_;
    PaneIndex paneIndex_;
    /// The machine whose new snapshot the observers hear of now, while they do: only its panes
    /// are indexed again.
    std::optional<std::string> observedMachine_;
    /// The merged queue and what it was made from: each machine's stamp in fleet order, and the
    /// configured order.
    struct QueueCache {
        std::vector<std::uint64_t> stamps;
        std::string order;
        std::shared_ptr<const std::vector<QueueElement>> elements;
        QueueView entries;
    };
    mutable std::optional<QueueCache> queueCache_;
    const QueueCache& mergedQueue() const;
    /// Refreshes the selection of the states of the pane left and the pane selected.
    void selectionDidChange(const std::optional<AgentRef>& from, const std::optional<AgentRef>& to);
    /// By the state's type; declared last so the features' state goes before the rest.
    mutable std::map<std::type_index, std::shared_ptr<void>> featureStates_;
};

} // namespace tolvan
