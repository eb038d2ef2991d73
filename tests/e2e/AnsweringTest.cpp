// A user's answer from a subscribed client to a waiting agent, through the real daemon and the
// stand-in multiplexer: the item shows up with its card, the answer is typed once, the agent goes
// on, the item leaves the queue and the client hears back exactly once.

#include "core/daemon/client/DaemonClient.hpp"
#include "e2e/Rig.hpp"
#include "panex-sim/Scenarios.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tolvan;

namespace {

struct Case {
    std::string label;
    std::string scenario;
    AttentionKind kind;
    std::string choice;
    /// What the agent writes to its record only once it has the answer.
    std::string goesOn;
    /// The keys that reach the agent: the plugin's way of choosing, typed once.
    std::string keys;
};

const AttentionItem* itemOf(const MachineSnapshot& snapshot, const std::string& pane) {
    for (const AttentionItem& item : snapshot.queue)
        if (item.fingerprint.paneID == pane)
            return &item;
    return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

TEST(AnsweringEndToEnd, QuestionsPlansAndPermissionsAreAnsweredOnce) {
    const std::vector<Case> cases{
        {"asker", "question.json", AttentionKind::question, "Postgres", "Going with Postgres.",
         "2\r"},
        {"planner", "plan.json", AttentionKind::plan, "Yes, and manually approve edits",
         "Plan approved (Yes, and manually approve edits)", "2\r"},
        {"cleaner", "permission.json", AttentionKind::permission, "Yes",
         "The tree is clean and configured again.", "1\r"},
        {"pi", "pi-select.json", AttentionKind::asking, "DuckDB", "Going with DuckDB.",
         "\x1b[B\x1b[B\r"},
        {"codex", "codex-plan.json", AttentionKind::asking, "Yes, proceed",
         R"("function_call_output")", "\r"},
    };
    std::vector<e2e::PaneSpec> panes;
    for (const Case& c : cases)
        panes.push_back(e2e::agentPane(c.label, simtest::scenario(c.scenario)));
    // One pane per tab: every agent gets the whole screen, as a user would see it.
    e2e::System system(panes, 4, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump subscription(client.subscribe(JSON::parse(
        R"({"build":"1","cloudStore":"off","id":"e2e-phone","kind":"mac","links":[],"name":"E2E"})")));

    // Every agent waits with its item and a card that says what it waits for.
    std::map<std::string, PanexAgent> agents;
    std::map<std::string, AttentionItem> items;
    MachineSnapshot snapshot;
    bool ready = simtest::waitUntil(
        [&] {
            snapshot = client.snapshot();
            agents = e2e::agentsByLabel(snapshot);
            items.clear();
            for (const Case& c : cases) {
                auto agent = agents.find(c.label);
                if (agent == agents.end())
                    return false;
                const AttentionItem* item = itemOf(snapshot, agent->second.paneID);
                if (!item || item->kind != c.kind || !contains(item->choices, c.choice))
                    return false;
                items.emplace(c.label, *item);
            }
            return true;
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(ready) << snapshot.encode().serialized();
    for (const Case& c : cases) {
        const AttentionItem& item = items.at(c.label);
        EXPECT_EQ(item.card.paneID, agents.at(c.label).paneID) << c.label;
        EXPECT_TRUE(item.card.pending.has_value()) << c.label;
        EXPECT_EQ(system.keysReadBy(agents.at(c.label).paneID), "") << c.label;
    }

    // Answer all at once, as commands on the subscription. A menu that had not caught up with
    // the keys when it was read again is refused without Enter ("Review it before answering");
    // the user then answers again, and the selection already made is kept.
    std::map<std::string, std::string> labelOf;
    std::map<std::string, std::string> lastCommand; // label -> its latest command
    std::map<std::string, int> attempts;
    auto answer = [&](const Case& c) {
        Command command =
            e2e::answerCommand("answer-" + c.label + "-" + std::to_string(++attempts[c.label]),
                               items.at(c.label), c.choice);
        labelOf[command.id] = c.label;
        lastCommand[c.label] = command.id;
        subscription.send("command", command.encode());
    };
    for (const Case& c : cases)
        answer(c);

    std::map<std::string, std::vector<CommandReply>> replies;
    std::map<std::string, std::string> keysAtReply;
    std::set<std::string> applied;
    auto stillQueued = [&](const MachineSnapshot& pushed) {
        std::size_t n = 0;
        for (const auto& [label, item] : items)
            for (const AttentionItem& queued : pushed.queue)
                n += queued.fingerprint == item.fingerprint ? 1 : 0;
        return n;
    };
    std::size_t queued = items.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (applied.size() < cases.size() || queued > 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << applied.size() << " answers applied, " << queued << " items still queued";
        auto event = subscription.next(std::chrono::milliseconds(500));
        ASSERT_FALSE(subscription.ended()) << "the daemon ended the subscription";
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (kind && *kind == "snapshot") {
            queued = stillQueued(MachineSnapshot::decode(*event->member("snapshot")));
        } else if (kind && *kind == "command") {
            CommandReply reply = CommandReply::decode(*event->member("reply"));
            ASSERT_TRUE(labelOf.contains(reply.id)) << event->serialized();
            const std::string& label = labelOf.at(reply.id);
            replies[reply.id].push_back(reply);
            if (!reply.isFinal() || replies[reply.id].size() > 1)
                continue;
            keysAtReply[label] = system.keysReadBy(agents.at(label).paneID);
            ASSERT_TRUE(reply.result) << event->serialized();
            AnswerOutcome outcome = AnswerOutcome::decode(*reply.result);
            auto* failed = std::get_if<AnswerOutcome::Failed>(&outcome.value);
            if (failed && failed->reason.find("Review it before answering") != std::string::npos &&
                attempts[label] < 3) {
                for (const Case& c : cases)
                    if (c.label == label)
                        answer(c);
                continue;
            }
            EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Applied>(outcome.value))
                << label << ": " << reply.result->serialized();
            applied.insert(label);
        }
    }

    // Each agent goes on with its answer, written to its own record once.
    for (const Case& c : cases) {
        const PanexAgent& agent = agents.at(c.label);
        std::string record;
        EXPECT_TRUE(simtest::waitUntil(
            [&] {
                record = e2e::readFile(e2e::recordOf(system.recordsHome(), agent));
                return record.find(c.goesOn) != std::string::npos;
            },
            std::chrono::seconds(60)))
            << c.label << " did not go on:\n"
            << record;
        EXPECT_EQ(e2e::occurrences(record, c.goesOn), 1u) << c.label;
    }
    e2e::ClaudeRecordText asker =
        e2e::readClaudeRecord(e2e::recordOf(system.recordsHome(), agents.at("asker")));
    ASSERT_EQ(asker.calls.size(), 2u);
    EXPECT_EQ(asker.calls[0].name, "AskUserQuestion");
    ASSERT_EQ(asker.calls[0].results.size(), 1u);
    EXPECT_NE(asker.calls[0].results[0].find(R"(="Postgres")"), std::string::npos);
    EXPECT_EQ(asker.prompts.size(), 1u) << "a stray prompt reached the agent";

    // A last command on the same connection: its reply comes after any late repeat of the others.
    Command marker{"marker", CommandActions::SendNow{"nothing-held"}, std::nullopt};
    subscription.send("command", marker.encode());
    const auto markerDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        ASSERT_LT(std::chrono::steady_clock::now(), markerDeadline) << "no reply to the marker";
        auto event = subscription.next(std::chrono::milliseconds(500));
        ASSERT_FALSE(subscription.ended());
        if (!event)
            continue;
        const auto* kind = event->stringMember("event");
        if (!kind || *kind != "command")
            continue;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        if (reply.id == "marker")
            break;
        replies[reply.id].push_back(reply);
    }
    for (const Case& c : cases) {
        // Every command got one reply, and the last one says the answer took.
        for (int n = 1; n <= attempts[c.label]; ++n)
            EXPECT_EQ(replies["answer-" + c.label + "-" + std::to_string(n)].size(), 1u)
                << c.label << " attempt " << n;
        const CommandReply& reply = replies[lastCommand[c.label]].front();
        EXPECT_EQ(reply.status, CommandReply::Status::done) << c.label;
        // The choice was typed once, and nothing more after the reply.
        EXPECT_EQ(keysAtReply[c.label], c.keys) << c.label;
        EXPECT_EQ(system.keysReadBy(agents.at(c.label).paneID), c.keys) << c.label;
    }
}

namespace {

/// Whether the pane's visible screen, as the multiplexer holds it now, shows the text.
bool screenShows(e2e::System& system, const std::string& pane, const std::string& text) {
    panex::PanexJSON read = system.sim().call(
        "pane.read", panex::PanexJSON::object({{"pane_id", pane}, {"source", "visible"}}));
    const panex::PanexJSON* result = read.member("read");
    const panex::PanexJSON* shown = result ? result->member("text") : nullptr;
    return shown && shown->asString() && shown->asString()->find(text) != std::string::npos;
}

/// The next command reply the subscription brings within a minute; none when it brings none or
/// the daemon ends it first.
std::optional<CommandReply> commandReply(e2e::EventPump& subscription) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !subscription.ended()) {
        auto event = subscription.next(std::chrono::milliseconds(500));
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (kind && *kind == "command")
            return CommandReply::decode(*event->member("reply"));
    }
    return std::nullopt;
}

} // namespace

TEST(AnsweringEndToEnd, AnAnsweredPlanIsToldFinishedWhileItsScreenStillShowsTheMenu) {
    // Codex tells the multiplexer it is idle as soon as the plan is answered, and its screen
    // drops the menu only seconds later: far longer than a status waits for its screen.
    e2e::Scratch scratch;
    const std::string scenario = scratch.path() + "/lagging-plan.json";
    e2e::writeFile(scenario, R"({"agent": "codex", "title": "Notes storage", "format": "items",
        "steps": [{"do": "user", "text": "Plan persistence for the notes service"},
                  {"do": "plan", "text": "1. Add a storage layer\n2. Wire it into the service",
                   "screen_lag": 6},
                  {"do": "finish"}]})");
    e2e::System system({e2e::agentPane("codex", scenario)}, 4, 1);
    system.daemon().start();
    DaemonClient client(system.daemon().socket());
    e2e::EventPump subscription(client.subscribe(JSON::parse(
        R"({"build":"1","cloudStore":"off","id":"e2e-phone","kind":"mac","links":[],"name":"E2E"})")));

    const std::string menu = "Implement this plan?";
    std::optional<AttentionItem> plan;
    std::string choice;
    MachineSnapshot snapshot;
    ASSERT_TRUE(simtest::waitUntil(
        [&] {
            snapshot = client.snapshot();
            for (const AttentionItem& item : snapshot.queue)
                for (const std::string& each : item.choices)
                    if (each.starts_with("No, stay in Plan mode")) {
                        plan = item;
                        choice = each;
                    }
            return plan.has_value();
        },
        std::chrono::seconds(90)))
        << snapshot.encode().serialized();
    const std::string pane = plan->fingerprint.paneID;
    // The pushes sent before the plan was told (the pane as the daemon first saw it, before the
    // menu was drawn) are taken in first: only what the daemon tells after the answer counts.
    const auto caughtUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool pushedPlan = false; !pushedPlan;) {
        ASSERT_LT(std::chrono::steady_clock::now(), caughtUp) << "the plan was never pushed";
        auto event = subscription.next(std::chrono::milliseconds(500));
        ASSERT_FALSE(subscription.ended()) << "the daemon ended the subscription";
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (kind && *kind == "snapshot") {
            const MachineSnapshot pushed = MachineSnapshot::decode(*event->member("snapshot"));
            const AttentionItem* item = itemOf(pushed, pane);
            pushedPlan = item && item->fingerprint == plan->fingerprint;
        }
    }
    subscription.send("command", e2e::answerCommand("stay", *plan, choice).encode());

    // Every item of the pane the daemon gives from here on, polled and pushed, until the turn's
    // end is told over a screen that dropped the menu; and whether the turn's end was told while
    // the menu still stood.
    std::vector<AttentionItem> told;
    std::optional<CommandReply> reply;
    bool finishedOverTheMenu = false, finishedAfter = false;
    auto note = [&](const MachineSnapshot& seen, bool menuAfter) {
        const AttentionItem* item = itemOf(seen, pane);
        if (!item)
            return;
        if (told.empty() || !(told.back().fingerprint == item->fingerprint))
            told.push_back(*item);
        if (item->kind == AttentionKind::finished)
            (menuAfter ? finishedOverTheMenu : finishedAfter) = true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!(reply && finishedAfter)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << (reply ? "the turn's end was never told" : "the answer was never replied to");
        const MachineSnapshot polled = client.snapshot();
        note(polled, screenShows(system, pane, menu));
        while (auto event = subscription.next(std::chrono::milliseconds(50))) {
            const auto* kind = event->stringMember("event");
            if (kind && *kind == "snapshot")
                note(MachineSnapshot::decode(*event->member("snapshot")),
                     screenShows(system, pane, menu));
            else if (kind && *kind == "command")
                reply = CommandReply::decode(*event->member("reply"));
        }
        ASSERT_FALSE(subscription.ended()) << "the daemon ended the subscription";
    }
    ASSERT_TRUE(reply->result) << reply->encode().serialized();
    EXPECT_TRUE(
        std::holds_alternative<AnswerOutcome::Applied>(AnswerOutcome::decode(*reply->result).value))
        << reply->result->serialized();
    std::string kinds;
    for (const AttentionItem& item : told)
        kinds += " " + item.id();
    // The plan may still be told until the daemon reads the answer; from the first other item
    // on, only the turn's end is (the plan's own item told again is the plan asking again).
    bool movedOn = false;
    for (const AttentionItem& item : told) {
        movedOn = movedOn || !(item.fingerprint == plan->fingerprint);
        if (movedOn)
            EXPECT_EQ(item.kind, AttentionKind::finished)
                << "the answered plan came back as a wait:" << kinds;
    }
    EXPECT_TRUE(finishedOverTheMenu)
        << "the menu drawn before the answer kept the turn's end from being told:" << kinds;
}

TEST(AnsweringEndToEnd, AnAnswerThatComesBeforeTheMenuIsDrawnIsTypedOnceTheMenuIsThere) {
    // The agent's record names the question's choices and its status says blocked a moment
    // before its menu is drawn (a busy machine): an answer sent in between is typed into the
    // menu once it shows, not refused as if the choices had changed (nor as if the agent had
    // gone on to another question: the menu that came is the item's own).
    struct Case {
        std::string name;
        std::string step;
        AttentionKind kind;
        std::string choice;
        std::string keys;
    };
    const std::vector<Case> cases{
        {"a question",
         R"({"do": "ask", "menu_lag": 1.2, "questions": [{"header": "Store",
             "question": "Which store?", "options": [{"label": "Files", "description": ""},
             {"label": "SQLite", "description": ""}, {"label": "Memory", "description": ""}]}]})",
         AttentionKind::question, "SQLite", "2\r"},
        {"a permission",
         R"({"do": "permission", "name": "Bash", "seconds": 0, "menu_lag": 1.2,
             "input": {"command": "make clean"}, "result": "done"})",
         AttentionKind::permission, "Yes", "1\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Scratch scratch;
        const std::string scenario = scratch.path() + "/late-menu.json";
        e2e::writeFile(scenario, R"({"agent": "claude", "title": "Late menu", "steps": [)" +
                                     c.step + R"(, {"do": "finish"}]})");
        e2e::System system({e2e::agentPane("asker", scenario)}, 4, 1);
        system.daemon().start();
        DaemonClient client(system.daemon().socket());
        e2e::EventPump subscription(client.subscribe(std::nullopt));

        std::optional<AttentionItem> question;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                for (const AttentionItem& item : client.snapshot().queue)
                    if (item.kind == c.kind && contains(item.choices, c.choice))
                        question = item;
                return question.has_value();
            },
            std::chrono::seconds(60)))
            << "the question never reached the queue";
        const std::string pane = question->fingerprint.paneID;
        subscription.send("command", e2e::answerCommand("late", *question, c.choice).encode());

        const std::optional<CommandReply> reply = commandReply(subscription);
        ASSERT_TRUE(reply) << "the answer was never replied to, or the subscription ended";
        ASSERT_TRUE(reply->result) << reply->encode().serialized();
        EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Applied>(
            AnswerOutcome::decode(*reply->result).value))
            << reply->result->serialized();
        ASSERT_TRUE(simtest::waitUntil([&] { return system.keysReadBy(pane) == c.keys; },
                                       std::chrono::seconds(30)))
            << "the pane read: " << testing::PrintToString(system.keysReadBy(pane));
    }
}

TEST(AnsweringEndToEnd, AnAnswerWaitingForALateMenuIsNeverTypedIntoTheNextQuestion) {
    // The agent reports blocked a moment before its menu is drawn; in between the user answers
    // in the terminal (1 and Enter, which wait in the terminal until the menu is there) while a
    // device sends its own answer to the same item, and the agent then asks again at once with
    // the same labels. The device's answer waits for a menu, and the one that comes is the next
    // question's: the device is told the question changed, nothing of it reaches the pane, and
    // the next question is left to the user.
    const std::string labels = R"([{"label": "Alpha", "description": ""},
        {"label": "Beta", "description": ""}, {"label": "Gamma", "description": ""}])";
    auto ask = [&](const std::string& question, double lag) {
        return R"({"do": "ask", "menu_lag": )" + std::to_string(lag) +
               R"(, "questions": [{"header": "Store", "question": ")" + question +
               R"(", "options": )" + labels + "}]}";
    };
    auto permission = [](const std::string& command, double lag) {
        return R"({"do": "permission", "name": "Bash", "seconds": 0, "menu_lag": )" +
               std::to_string(lag) + R"(, "input": {"command": ")" + command +
               R"("}, "result": "done"})";
    };
    struct Case {
        std::string name;
        std::vector<std::string> steps;
        AttentionKind kind;
        std::string choice;
    };
    const std::vector<Case> cases{
        {"a second question of the same labels",
         {ask("Which store?", 1.2), ask("Which store for the cache?", 0)},
         AttentionKind::question,
         "Beta"},
        {"the same question asked again",
         {ask("Which store?", 1.2), ask("Which store?", 0)},
         AttentionKind::question,
         "Beta"},
        {"two permissions in a row",
         {permission("make clean", 1.2), permission("rm -rf build", 0)},
         AttentionKind::permission,
         "Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Scratch scratch;
        const std::string scenario = scratch.path() + "/two-in-a-row.json";
        std::string steps;
        for (const std::string& step : c.steps)
            steps += step + ", ";
        e2e::writeFile(scenario, R"({"agent": "claude", "title": "Two in a row", "steps": [)" +
                                     steps + R"({"do": "finish"}]})");
        e2e::System system({e2e::agentPane("asker", scenario)}, 4, 1);
        system.daemon().start();
        DaemonClient client(system.daemon().socket());
        e2e::EventPump subscription(client.subscribe(std::nullopt));

        std::optional<AttentionItem> first;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                for (const AttentionItem& item : client.snapshot().queue)
                    if (item.kind == c.kind && contains(item.choices, c.choice))
                        first = item;
                return first.has_value();
            },
            std::chrono::seconds(60)))
            << "the first question never reached the queue";
        const std::string pane = first->fingerprint.paneID;
        system.sim().call("pane.send_keys", panex::PanexJSON::object(
                                                {{"pane_id", pane},
                                                 {"keys", panex::PanexJSON::Array{"1", "enter"}}}));
        subscription.send("command", e2e::answerCommand("device", *first, c.choice).encode());

        const std::optional<CommandReply> reply = commandReply(subscription);
        ASSERT_TRUE(reply) << "the answer was never replied to, or the subscription ended";
        ASSERT_TRUE(reply->result) << reply->encode().serialized();
        EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Stale>(
            AnswerOutcome::decode(*reply->result).value))
            << reply->result->serialized();

        // The next question waits in the queue for the user, its call in the record unanswered,
        // and the pane was given only what the user typed.
        std::optional<AttentionItem> next;
        ASSERT_TRUE(simtest::waitUntil(
            [&] {
                next.reset();
                for (const AttentionItem& item : client.snapshot().queue)
                    if (item.fingerprint.paneID == pane && item.kind == c.kind &&
                        !(item.fingerprint == first->fingerprint))
                        next = item;
                return next.has_value();
            },
            std::chrono::seconds(30)))
            << "the next question never reached the queue";
        const e2e::ClaudeRecordText record = e2e::readClaudeRecord(
            e2e::recordOf(system.recordsHome(), e2e::agentsByLabel(client.snapshot()).at("asker")));
        ASSERT_EQ(record.calls.size(), 2u);
        EXPECT_EQ(record.calls[0].results.size(), 1u);
        EXPECT_TRUE(record.calls[1].results.empty()) << record.calls[1].results.front();
        EXPECT_EQ(system.keysTypedInto(pane), "1\r");
        EXPECT_EQ(system.keysReadBy(pane), "1\r");
    }
}

namespace {

/// The final reply to the command sent on the subscription, within two minutes; none when the
/// daemon gave none or ended the subscription first.
std::optional<CommandReply> finalReplyTo(e2e::EventPump& subscription, const Command& command) {
    subscription.send("command", command.encode());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && !subscription.ended()) {
        auto event = subscription.next(std::chrono::milliseconds(500));
        const auto* kind = event ? event->stringMember("event") : nullptr;
        if (!kind || *kind != "command")
            continue;
        CommandReply reply = CommandReply::decode(*event->member("reply"));
        if (reply.id == command.id && reply.isFinal())
            return reply;
    }
    return std::nullopt;
}

/// The outcome a final reply carries, unwrapped from a duplicate; `duplicate` says whether it
/// was one.
std::optional<AnswerOutcome> outcomeOf(const std::optional<CommandReply>& reply, bool& duplicate) {
    duplicate = false;
    if (!reply || !reply->result)
        return std::nullopt;
    AnswerOutcome outcome = AnswerOutcome::decode(*reply->result);
    if (auto* box = std::get_if<AnswerOutcome::Duplicate>(&outcome.value)) {
        duplicate = true;
        return box->first.get();
    }
    return outcome;
}

} // namespace

TEST(AnsweringEndToEnd, TheSameQuestionAskedAgainAfterARestartIsAnsweredAgain) {
    // An agent that starts over in its pane asks its question again at the same place: the same
    // fingerprint as before, and the user's same choice gives the same idempotency key. The
    // first answer's receipt must not swallow the second; a plain repeat of either is still one.
    struct Restart {
        std::string label;
        bool daemonToo; // the machine rebooted: tolvand starts again with its receipts file
    };
    for (const Restart& restart : {Restart{"multiplexer", false}, Restart{"machine", true}}) {
        SCOPED_TRACE(restart.label);
        e2e::System system({e2e::agentPane("asker", simtest::scenario("question.json"))}, 4, 1);
        system.daemon().start();
        DaemonClient client(system.daemon().socket());
        const JSON presence = JSON::parse(
            R"({"build":"1","cloudStore":"off","id":"e2e-again","kind":"mac","links":[],"name":"E2E"})");
        auto question = [&] {
            std::optional<AttentionItem> found;
            MachineSnapshot snapshot;
            EXPECT_TRUE(simtest::waitUntil(
                [&] {
                    try {
                        snapshot = client.snapshot();
                    } catch (const std::exception&) {
                        return false;
                    }
                    for (const AttentionItem& item : snapshot.queue)
                        if (item.kind == AttentionKind::question &&
                            contains(item.choices, "Postgres"))
                            found = item;
                    return found.has_value();
                },
                std::chrono::seconds(90)))
                << snapshot.encode().serialized();
            return found;
        };
        const std::optional<AttentionItem> first = question();
        ASSERT_TRUE(first);
        const std::string pane = first->fingerprint.paneID;
        std::string typed;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::optional<AttentionItem> asked = run == 1 ? first : question();
            ASSERT_TRUE(asked);
            // The fault needs the very same fingerprint as the first time.
            ASSERT_EQ(asked->fingerprint, first->fingerprint);
            auto subscription = std::make_unique<e2e::EventPump>(client.subscribe(presence));
            if (run == 2) {
                // An answer given in the run before and delivered only now (it waited for its
                // machine) is for the question that run asked: stale here, nothing typed, and
                // the question still waits for this run's answer.
                ASSERT_TRUE(first->run && asked->run && *first->run != *asked->run);
                bool late = false;
                std::optional<AnswerOutcome> stale =
                    outcomeOf(finalReplyTo(*subscription,
                                           e2e::answerCommand("answer-late", *first, "SQLite")),
                              late);
                ASSERT_TRUE(stale);
                EXPECT_FALSE(late);
                const auto* refused = std::get_if<AnswerOutcome::Stale>(&stale->value);
                ASSERT_TRUE(refused) << stale->encode().serialized();
                EXPECT_EQ(refused->current, asked->fingerprint);
                EXPECT_EQ(system.keysTypedInto(pane), typed);
                ASSERT_TRUE(question());
            }
            const std::string id = "answer-" + std::to_string(run);
            bool duplicate = false;
            std::optional<AnswerOutcome> outcome = outcomeOf(
                finalReplyTo(*subscription, e2e::answerCommand(id, *asked, "Postgres")), duplicate);
            ASSERT_TRUE(outcome);
            EXPECT_FALSE(duplicate) << "the answer was taken for the one of the run before";
            EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Applied>(outcome->value))
                << outcome->encode().serialized();
            typed += "2\r";
            EXPECT_TRUE(simtest::waitUntil([&] { return system.keysReadBy(pane) == typed; },
                                           std::chrono::seconds(60)))
                << system.keysReadBy(pane);
            // Another command with the same answer to the same question: the first outcome, and
            // nothing typed.
            outcome = outcomeOf(
                finalReplyTo(*subscription, e2e::answerCommand(id + "-again", *asked, "Postgres")),
                duplicate);
            ASSERT_TRUE(outcome);
            EXPECT_TRUE(duplicate) << outcome->encode().serialized();
            EXPECT_TRUE(std::holds_alternative<AnswerOutcome::Applied>(outcome->value))
                << outcome->encode().serialized();
            EXPECT_EQ(system.keysTypedInto(pane), typed);
            subscription.reset();
            if (run == 1) {
                if (restart.daemonToo)
                    system.daemon().kill();
                system.sim().restart();
                if (restart.daemonToo)
                    system.daemon().start();
            }
        }
        // The agent of the second run (a conversation of its own) went on with the answer once.
        std::string record;
        EXPECT_TRUE(simtest::waitUntil(
            [&] {
                record = e2e::readFile(e2e::recordOf(
                    system.recordsHome(), e2e::agentsByLabel(client.snapshot()).at("asker")));
                return record.find("Going with Postgres.") != std::string::npos;
            },
            std::chrono::seconds(60)))
            << record;
        EXPECT_EQ(e2e::occurrences(record, "Going with Postgres."), 1u) << record;
    }
}
