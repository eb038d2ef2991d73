/*
 * Gives the rig's fleet a made-up machine and keeps a table of named screens, each paired with a
 * function that brings it up. open() comes first; after that a screen's show function is called
 * with the rig and one Props kept from call to call. Each show function goes through select(),
 * which calls home() to take down what an earlier screen left, so the screens need no fixed order.
 * Pane ids, space ids and a phrase of a reply appear both in the scene and in the screens' steps,
 * so the two change together.
 */
#ifdef TOLVAN_WITH_APP

#include "app/walk/WalkScene.hpp"

#include "app/WindowRig.hpp"
#include "app/devices/ui/DevicesModel.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "app/library/ui/LibraryModel.hpp"
#include "app/onboarding/ui/PhoneTutorialHost.hpp"
#include "app/onboarding/ui/PhoneTutorialModel.hpp"
#include "app/palette/ui/PaletteModel.hpp"
#include "app/relay/PhoneArrival.hpp"
#include "app/review/ui/ReviewViewModel.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/walk/ControlWalk.hpp"
#include "core/config/SettingsSchema.hpp"
#include "core/review/RepositoryReview.hpp"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

#include <stdexcept>

using namespace tolvan;

namespace walkscene {

// The pane ids must match the agents that studio() builds. The header's extern declarations give
// these constants external linkage; a const at namespace scope would otherwise be private to this
// file.
const AgentRef asking{"studio", "p1"};
const AgentRef planning{"studio", "p2"};
const AgentRef finished{"studio", "p3"};
const AgentRef shell{"studio", "p4"};

namespace {

// Derives the other fields by pattern: pane p1 in w1 named database gets tab w1-t1, folder
// /src/database and session session-p1. openReview() writes that folder and session out by hand,
// so a change of the pattern has to reach it too.
PanexAgent agentIn(const std::string& pane, const std::string& space, const std::string& name,
                   panex::AgentStatus::Case status) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = space;
    agent.tabID = space + "-t1";
    agent.agent = "claude";
    agent.status = status;
    agent.name = name;
    agent.cwd = "/src/" + name;
    agent.sessionID = "session-" + pane;
    return agent;
}

AttentionItem itemFor(const std::string& pane, AttentionKind kind, std::vector<std::string> choices,
                      Pending pending, Date now) {
    AttentionItem item;
    item.kind = kind;
    item.fingerprint = {"studio", pane, 7, kind, "abc" + pane};
    item.card.machine = "studio";
    item.card.paneID = pane;
    item.card.title = "task " + pane;
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = std::move(pending);
    item.waitingSince = now - std::chrono::minutes(4);
    item.choices = std::move(choices);
    return item;
}

// The workspace statuses are written by hand and have to agree with the agents': w1 is blocked
// because p1 and p2 are, w2 idle because p3 and p4 are.
MachineSnapshot studio(Date now) {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = now;
    PanexWorkspace notes;
    notes.workspaceID = "w1";
    notes.label = "notes-service";
    notes.number = 1;
    notes.status = panex::AgentStatus::Case::blocked;
    PanexWorkspace site;
    site.workspaceID = "w2";
    site.label = "website";
    site.number = 2;
    site.status = panex::AgentStatus::Case::idle;
    snapshot.workspaces = {notes, site};
    PanexAgent terminal = agentIn("p4", "w2", "shell", panex::AgentStatus::Case::idle);
    terminal.shell = true;
    terminal.sessionID.reset();
    snapshot.agents = {agentIn("p1", "w1", "database", panex::AgentStatus::Case::blocked),
                       agentIn("p2", "w1", "migrations", panex::AgentStatus::Case::blocked),
                       agentIn("p3", "w2", "site", panex::AgentStatus::Case::idle), terminal};
    Question question;
    question.id = "q1";
    question.header = "Storage";
    question.text = "Which database should the **notes service** use?";
    question.options = {{"Postgres", std::string("Managed, with backups")},
                        {"SQLite", std::string("One file beside the service")}};
    // Only the two blocked panes get an item. The choices of p1 repeat the labels of the
    // question's options, so both lists need the same wording and order.
    snapshot.queue = {
        itemFor("p1", AttentionKind::question, {"Postgres", "SQLite"},
                Pending{PendingQuestion{{question}}}, now),
        itemFor("p2", AttentionKind::plan, {"Approve", "Keep planning"},
                Pending{PendingPlan{"## Move the notes into SQLite\n\n1. Add the schema\n2. Copy "
                                    "the rows\n3. Switch the reads\n"}},
                now),
    };
    return snapshot;
}

void converse(Fleet& fleet, const AgentRef& ref, Date at, const std::string& prompt,
              const std::string& reply, bool finishedTurn) {
    Transcript t;
    t.entries.push_back(TranscriptEntry(EntryRole::user, prompt, std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, reply, std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = finishedTurn;
    fleet.conversations.setLog(ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000),
                               ref);
}

// The ids tie the parts together: both pages name snapshot s1, and each is handed over under the
// id of the file it belongs to.
void openReview(WindowModels& models) {
    RepositoryReviewSnapshot snapshot;
    snapshot.id = "s1";
    snapshot.machine = "studio";
    snapshot.pane = "p1";
    snapshot.sessionID = "session-p1";
    snapshot.root = "/src/database";
    snapshot.branch = "sqlite";
    snapshot.head = "4f2a9c1";
    snapshot.observedAt = std::chrono::system_clock::now();
    // The last two numbers are the added and removed lines, and they agree with the pages below:
    // f1 adds two and removes one, f2 adds three and removes none.
    snapshot.files = {{"f1", "src/store.ts", std::nullopt, "unstaged", "modified", false, 2, 1},
                      {"f2", "src/schema.sql", std::nullopt, "untracked", "added", false, 3, 0}};
    snapshot.availableBases = {"main"};
    snapshot.fingerprint = "fp1";
    RepositoryReviewPage page;
    page.snapshotID = "s1";
    page.fileID = "f1";
    // The second and third values are the line's number before and after the change, empty on the
    // side where the line does not exist. The removed line takes old number 2 and the two added
    // ones new numbers 2 and 3, so the old text counts to 2 and the new one to 3.
    page.lines = {{1, 1, 1, "context", "import { open } from './db'"},
                  {2, 2, std::nullopt, "removed", "const store = new MemoryStore()"},
                  {3, std::nullopt, 2, "added", "const store = open('notes.sqlite')"},
                  {4, std::nullopt, 3, "added", "store.migrate()"}};
    RepositoryReviewPage schema;
    schema.snapshotID = "s1";
    schema.fileID = "f2";
    schema.lines = {{1, std::nullopt, 1, "added", "create table notes ("},
                    {2, std::nullopt, 2, "added", "  id integer primary key, body text"},
                    {3, std::nullopt, 3, "added", ");"}};
    models.review().openWith(asking, snapshot, {{"f1", page}, {"f2", schema}});
}

/// Puts the window back on the home screen with nothing over it.
void home(windowtest::WindowRig& rig, Props& props) {
    windowwalk::closePopups(rig.window());
    WindowModels& models = rig.models();
    // The pairing card closes, and its arrival watch stops.
    if (models.phone().showing())
        models.phone().setTutorial(nullptr);
    // Done even when no card shows, since the card may have been closed while its watch lives on.
    // On an empty pointer this does nothing.
    props.arrival.reset();
    models.palette().setOpen(false);
    rig.fleet().setLibraryOpen(false);
    if (models.review().isOpen())
        models.review().close();
    models.devices().setShown(false);
    models.window().setAgentsFolded(false);
    // The composer is folded by a toggle, so the check is needed: without it a folded composer
    // would be expanded here.
    if (models.composer().expanded())
        models.composer().toggleExpanded();
    rig.fleet().setScreen(tolvan::Screen::home);
}

// Waits a fixed five seconds, whatever patience the caller has. True means the fleet names the
// pane as selected, not that the window has drawn it; callers that need more wait for a sign of
// their own.
bool select(windowtest::WindowRig& rig, Props& props, const AgentRef& ref) {
    home(rig, props);
    // Follows the placing in studio(): p3 and p4 open w2, any other pane w1. Another pane put into
    // w2 has to be named here too, or the wrong space opens.
    rig.fleet().openSpace("studio", ref == shell || ref == finished ? "w2" : "w1");
    rig.fleet().setSelectedAgent(ref);
    return rig.settleUntil(
        [&] { return rig.fleet().selectedAgent() == std::optional<AgentRef>(ref); }, 5);
}

bool settings(windowtest::WindowRig& rig, Props& props, const std::string& category,
              double patience) {
    // Over the question's pane, as every other screen: a click that selected another pane or
    // space is put back.
    select(rig, props, asking);
    SettingsRequests::askCategory(rig.fleet(), category);
    rig.fleet().setScreen(tolvan::Screen::settings);
    return rig.settleUntil(
        [&] {
            // Both halves are needed: a visible page may still show another category, and the
            // right category may be set before the page is visible.
            return rig.visible("settings") && rig.models().settings().screen().category == category;
        },
        patience);
}

/// The selected pane's row in the agents list and its title bar, with more.
std::vector<std::string> withPane(const std::string& pane, std::vector<std::string> more) {
    more.push_back("QQuickMouseArea in agent-" + pane);
    more.push_back("QQuickMouseArea in canvas-title-" + pane);
    return more;
}
std::vector<std::string> paneChosen(const std::string& pane) {
    return withPane(pane, {});
}

std::vector<Screen> all() {
    std::vector<Screen> out = {
        {"home_question",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             return select(rig, props, asking) &&
                    rig.settleUntil([&] { return rig.visible("choice-1"); }, patience);
         },
         paneChosen("p1")},
        {"shell_pane",
         [](windowtest::WindowRig& rig, Props& props, double) { return select(rig, props, shell); },
         paneChosen("p4")},
        {"conversation",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             // The phrase comes from the reply that stage() gives this pane, so rewording the
             // reply means changing it here. Seeing it proves that the conversation is drawn, not
             // merely that the pane is selected.
             return select(rig, props, finished) &&
                    rig.settleUntil([&] { return rig.visibleText("180 KB WebP"); }, patience);
         },
         paneChosen("p3")},
        {"overview",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             select(rig, props, asking);
             rig.fleet().setScreen(tolvan::Screen::overview);
             return rig.settleUntil(
                 [&] { return rig.fleet().screen() == tolvan::Screen::overview; }, patience);
         },
         paneChosen("p1")},
    };
    // The entries follow the schema, so a category added there gets its screen here. The lambda
    // copies the category because it runs long after this loop's reference is gone.
    for (const std::string& category : SettingsSchema::categories())
        out.push_back({"settings_" + category,
                       [category](windowtest::WindowRig& rig, Props& props, double patience) {
                           return settings(rig, props, category, patience);
                       },
                       withPane("p1", {"settings-category-" + category})});
    std::vector<Screen> sheets = {
        {"review",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             // select() has to come first, here and in the entries below: it runs home(), which
             // closes the review, the palette, the library and the devices and drops the pairing
             // watch, so anything opened earlier would be taken down again.
             select(rig, props, asking);
             openReview(rig.models());
             return rig.settleUntil([&] { return rig.models().review().isOpen(); }, patience);
         },
         withPane("p1", {"repository-review-scope-uncommitted", "repository-review-file-f1"})},
        {"palette",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             select(rig, props, asking);
             rig.models().palette().setOpen(true);
             return rig.settleUntil([&] { return rig.models().palette().open(); }, patience);
         },
         paneChosen("p1"), 3},
        {"library",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             select(rig, props, asking);
             rig.fleet().setLibraryOpen(true);
             return rig.settleUntil([&] { return rig.models().window().libraryOpen(); }, patience);
         },
         paneChosen("p1")},
        {"devices",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             select(rig, props, asking);
             // The row's empty space between its label and its sign opens the popover.
             QQuickItem* row = rig.item("sidebar-devices");
             if (!row)
                 return false;
             // The point is worked out in the row's own coordinates, then mapped to the window's,
             // which the click expects. A row 200 wide and 40 high is clicked 120 across and 20
             // down from its corner.
             QTest::mouseClick(
                 rig.window(), Qt::LeftButton, Qt::NoModifier,
                 row->mapToScene(QPointF(row->width() * 0.6, row->height() / 2)).toPoint());
             return rig.settleUntil([&] { return rig.visible("devices-view"); }, patience);
         },
         paneChosen("p1")},
        {"pairing",
         [](windowtest::WindowRig& rig, Props& props, double patience) {
             select(rig, props, asking);
             PhoneTutorialHost& host = rig.models().phone();
             // Answers yes at once, so the card does not depend on how the computer running the
             // test is set up.
             host.handoff.checkRemoteLogin = [](std::function<void(bool)> done) { done(true); };
             // Both look-ups answer at once with nothing, so no phone turns up to change the card
             // while it is being shown.
             props.arrival = std::make_unique<PhoneArrival>(
                 rig.main(),
                 PhoneArrival::Source{true, [](auto done) { done(std::vector<CloudDevice>{}); },
                                      [] { return std::set<std::string>{}; }},
                 *props.defaults);
             props.arrival->pollInterval = 60;
             // The callback is stored in the arrival itself, so it holds a plain pointer and goes
             // when home() resets the arrival. It is set before watch(), so that a report made as
             // the watch starts is not missed.
             props.arrival->onChange = [&host, arrival = props.arrival.get()] {
                 host.follow(*arrival);
             };
             props.arrival->watch();
             return rig.settleUntil([&] { return rig.visible("phone-tutorial"); }, patience);
         },
         paneChosen("p1")},
    };
    out.insert(out.end(), sheets.begin(), sheets.end());
    return out;
}

} // namespace

// Constructor and destructor are defined here because the header only declares the two held
// classes, and unique_ptr needs the full type to destroy them. Members go in reverse order, so the
// arrival is destroyed before the defaults it was given.
Props::Props() : defaults(std::make_unique<MemoryDefaults>()) {}
Props::~Props() = default;

void stage(windowtest::WindowRig& rig) {
    const Date now = std::chrono::system_clock::now();
    rig.fleet().holdLaunchJump();
    rig.addMachine(studio(now));
    // The conversations are dated a fixed day long past, so their time markers read the same
    // in every run (in the zone the run sets, TZ).
    const Date written{std::chrono::seconds(1'741'947'900)}; // 14 March 2025, 10:25 UTC
    converse(rig.fleet(), finished, written, "Make the landing page load faster",
             "The hero image was 4 MB; it is a 180 KB WebP now.\n\n```\nnpm run build\n```\n\n"
             "See [the report](https://example.com/report).",
             true);
    // Dated 10:24 UTC, a minute before the other conversation. The turn is left unfinished because
    // this agent still waits for its answer.
    converse(rig.fleet(), asking, written - std::chrono::minutes(1),
             "Move the notes out of memory into a real store",
             "Two stores fit the service; I need your choice before I write the schema.", false);
}

const std::vector<Screen>& screens() {
    // Built on the first call, so a caller that runs during static initialization still gets the
    // full list. It never changes afterwards, which keeps the references that screen() hands out
    // valid.
    static const std::vector<Screen> list = all();
    return list;
}

const Screen& screen(const std::string& name) {
    for (const Screen& one : screens())
        if (one.name == name)
            return one;
    throw std::invalid_argument("no screen " + name);
}

void furnish(windowtest::WindowRig& rig) {
    LibraryModel& library = rig.models().libraryModel();
    // Without this check a second call would add the same two prompts again. A library that
    // already holds a prompt is left as it is.
    if (library.count() == 0) {
        library.save("", "Review the migration", "Check the migration runs twice without harm.");
        library.save("", "Release notes", "Write the release notes from the merged changes.");
    }
}

void holdStill() {
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

bool open(windowtest::WindowRig& rig) {
    holdStill();
    stage(rig);
    // When the window does not open, setup ends before furnish() touches the models; the scene
    // stays in the fleet.
    if (!rig.open())
        return false;
    furnish(rig);
    return true;
}

} // namespace walkscene

#endif
