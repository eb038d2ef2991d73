// Agent swaps through a scripted daemon: the review record and its remembered copy, the prepare,
// confirm, cancel and status steps with what each shows, the panes that may not start a swap,
// the relay's plain-text answers, and this device's identifier kept in the remembered values.

#include "app/ScriptedDaemon.hpp"
#include "app/agents/AgentsController.hpp"
#include "app/fleet/AgentSwapRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "core/notifications/SetupHandoff.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

using namespace tolvan;
using apptest::ScriptedDaemon;
using apptest::TempDir;

namespace fleetagentswaptest {

using agentswaptest::review;
using agentswaptest::Rig;

// Written as a round trip and then as a table: what `encode` leaves out must still decode to an
// equal review, the store must hold one review or nothing, and `statusUpdate` must turn each shape
// of daemon result into text, recovery action and a confirmed mark.
TEST(AgentSwapReview, EncodesWithoutEmptyKeysAndReadsStatusResults) {
    AgentSwapReview plain = review("prep-1");
    JSON encoded = plain.encode();
    // A field with no value leaves out its key instead of writing a null, and `decode` has to read
    // the missing key as no value for the equality below to hold.
    for (const char* key : {"record", "context", "status", "recoveryAction"})
        EXPECT_EQ(encoded.member(key), nullptr) << key;
    EXPECT_EQ(AgentSwapReview::decode(encoded), plain);

    MemoryDefaults defaults;
    AgentSwapReview::save(defaults, plain);
    // There is one slot, not a list: prep-2 replaces prep-1. Saving no review then removes the key
    // itself, which is why the map ends up empty and does not hold a null.
    AgentSwapReview::save(defaults, review("prep-2"));
    EXPECT_EQ(AgentSwapReview::load(defaults)->id, "prep-2");
    AgentSwapReview::save(defaults, std::nullopt);
    EXPECT_TRUE(defaults.values.empty());
    // A record that does not read gives no review and stays stored.
    JSON broken = plain.encode();
    // `confirmationSent` is a required key, unlike the four checked above. Without it `load` gives
    // nothing, but it must not erase the record while reading, so one value is still there
    // afterwards.
    broken.asObject()->erase("confirmationSent");
    defaults.set(AgentSwapReview::defaultsKey, broken);
    EXPECT_FALSE(AgentSwapReview::load(defaults));
    EXPECT_EQ(defaults.values.size(), 1u);

    struct Case {
        std::optional<JSON> result;
        std::string status;
        std::optional<std::string> recovery;
        bool confirmed;
    };
    JSON::Array six;
    // Six lines, so that the cut shows: the first case expects only the last three, e4 to e6,
    // after a blank line and in their order.
    for (int i = 1; i <= 6; ++i)
        six.push_back("e" + std::to_string(i));
    const std::string prepared =
        "Prepared. Source is still running; Swap or Cancel are still safe.";
    // Evidence that is empty, holds no strings or is not a list adds nothing to the text. The
    // confirmed mark leans to true: here only "prepared" and "canceled" give false, while a
    // missing result, a phase without its own sentence ("starting_target") and "recovery_required"
    // all count as confirmed.
    const std::vector<Case> cases = {
        {JSON::object({{"phase", "prepared"}, {"evidence", six}}), prepared + "\n\ne4\ne5\ne6",
         std::nullopt, false},
        {JSON::object({{"phase", "prepared"}, {"evidence", JSON::Array{1, true}}}), prepared,
         std::nullopt, false},
        {JSON::object({{"phase", "prepared"}, {"evidence", JSON::Array{}}}), prepared, std::nullopt,
         false},
        {std::nullopt, "Swap status: unknown.", std::nullopt, true},
        {JSON::object({{"phase", "canceled"}}),
         "Canceled before confirmation. Source was not interrupted.", std::nullopt, false},
        {JSON::object({{"phase", "recovery_required"}, {"recoveryAction", "run codex resume"}}),
         "Recovery required. Follow the recovery action; Tolvan will not replay the handoff.",
         "run codex resume", true},
        {JSON::object({{"phase", "starting_target"}, {"evidence", "not a list"}}),
         "Swap status: starting_target.", std::nullopt, true},
    };
    for (const Case& c : cases) {
        AgentSwapStatusUpdate update = AgentSwapReview::statusUpdate(c.result);
        EXPECT_EQ(update.status, c.status);
        EXPECT_EQ(update.recoveryAction, c.recovery);
        EXPECT_EQ(update.confirmed, c.confirmed) << c.status;
    }
}

// Each case runs the whole road on a rig of its own: the command sent, the notice, and then either
// a review that is both visible and stored or an error on the pane with neither.
TEST(FleetAgentSwap, APreparationBecomesTheVisibleRememberedReview) {
    struct Case {
        std::string label;
        std::string pane;
        std::string kind;
        CommandReply reply;
        std::optional<AgentSwapReview> expected; // id, source, target, record, context
        std::string notice;
    };
    // The identifier is left blank because a reply must carry that of the command it answers,
    // which is known only when the daemon gets it; the handler below fills it in.
    auto done = [](JSON result) {
        return CommandReply{"", CommandReply::Status::done, std::move(result), std::nullopt};
    };
    // Only the identifier, source, target, record and context of this review are compared later.
    // The rest is whatever `review` gives and says nothing about what is expected.
    auto made = [](std::string id, std::string source, std::string target,
                   std::optional<std::string> record, std::optional<std::string> context) {
        AgentSwapReview r = review(id);
        r.source = source;
        r.target = target;
        r.record = record;
        r.context = context;
        return r;
    };
    // "preparation" wins over "folder", and "folder" serves as the identifier when it is alone.
    // The context 7 is no string and so reads as none. A reply with a record but neither
    // identifier is a failure even though the daemon said done.
    const std::vector<Case> cases = {
        {"preparation over folder", "p1", "codex",
         done(JSON::object({{"preparation", "prep-1"},
                            {"folder", "/f"},
                            {"record", "/r.jsonl"},
                            {"context", 7}})),
         made("prep-1", "Claude Code", "Codex", "/r.jsonl", std::nullopt), "Review swap to Codex"},
        {"folder alone", "p1", "grok", done(JSON::object({{"folder", "/f"}})),
         made("/f", "Claude Code", "Grok", std::nullopt, std::nullopt), "Review swap to Grok"},
        {"an unknown kind reads Agent", "p3", "nonsense",
         done(JSON::object({{"preparation", "prep-3"}})),
         made("prep-3", "Agent", "Agent", std::nullopt, std::nullopt), "Review swap to Agent"},
        {"no identifier", "p1", "codex", done(JSON::object({{"record", "/r"}})), std::nullopt,
         "The swap was prepared, but Tolvan did not return a review record"},
        {"refused", "p1", "codex", CommandReply::failed("", "Send the queued messages first"),
         std::nullopt, "Send the queued messages first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        CommandReply scripted = c.reply;
        // The held reply comes first on purpose: it only says that the command was taken, so it
        // must not settle the swap. The lambda's captured copy is const, so the identifier goes
        // into a fresh copy on each call.
        rig.answer([scripted](const Command& command) {
            CommandReply r = scripted;
            r.id = command.id;
            return std::vector<CommandReply>{CommandReply::held(command.id), r};
        });
        // The controller is a temporary and is gone before the answer is handled in `settle`, so
        // whatever the answer needs has to live with the fleet and not in the controller.
        AgentsController(*rig.fleet).prepareAgentSwap(c.kind, {"A", c.pane});
        rig.settle();
        const Command first = rig.sent().at(0);
        const auto* sent = first.action.as<CommandActions::PrepareAgentSwap>();
        ASSERT_NE(sent, nullptr);
        // The command names the agent and session seen in the pane besides the wanted kind: for p1
        // "claude" and "session-p1", for p3 "mystery" and "session-p3". The raw agent name is sent
        // even where the review shows it as "Agent".
        EXPECT_EQ(*sent,
                  (CommandActions::PrepareAgentSwap{
                      c.pane, c.kind, c.pane == "p1" ? "claude" : "mystery", "session-" + c.pane}));
        EXPECT_EQ(rig.fleet->notice(), c.notice);
        // A refusal and a reply without an identifier end alike: the sentence of the notice is
        // also kept as the pane's error, and no half-made review is shown or remembered.
        if (!c.expected) {
            EXPECT_FALSE(AgentsController::agentSwapReview(*rig.fleet));
            EXPECT_FALSE(rig.stored());
            EXPECT_EQ(rig.error(c.pane), c.notice);
            continue;
        }
        ASSERT_TRUE(AgentsController::agentSwapReview(*rig.fleet));
        AgentSwapReview shown = *AgentsController::agentSwapReview(*rig.fleet);
        EXPECT_EQ(shown.id, c.expected->id);
        // Both fields carry the same value, also when the daemon gave just a folder: "/f" is then
        // the identifier and the preparation that later steps name.
        EXPECT_EQ(shown.preparation, c.expected->id);
        EXPECT_EQ(shown.ref(), (AgentRef{"A", c.pane}));
        EXPECT_EQ(shown.source, c.expected->source);
        EXPECT_EQ(shown.target, c.expected->target);
        EXPECT_EQ(shown.record, c.expected->record);
        EXPECT_EQ(shown.context, c.expected->context);
        EXPECT_FALSE(shown.confirmationSent);
        EXPECT_EQ(shown.message, "Tolvan saved the conversation record and context. Confirm only "
                                 "if " +
                                     shown.source +
                                     " is idle and this is still the pane you want to swap; "
                                     "Cancel keeps " +
                                     shown.source + " running.");
        // Compares the whole record, so a field that is visible but was not saved fails here even
        // if no line above looks at it.
        EXPECT_EQ(rig.stored(), shown);
    }
}

TEST(FleetAgentSwap, PanesThatCannotStartASwapSendNothing) {
    Rig rig;
    AgentsController(*rig.fleet).prepareAgentSwap("codex", {"A", "p2"}); // a shell
    AgentsController(*rig.fleet).prepareAgentSwap("codex", {"A", "p9"}); // no such pane
    // A step waiting in the outbox, and then a visible review, each keep p1 busy.
    AgentsController(*rig.fleet).refreshAgentSwapStatus(review("prep-0"));
    EXPECT_FALSE(
        AgentsController(*rig.fleet).isSwappingAgent({"A", "p1"})); // a status step does not count
    // The main queue has not run since this call, so the cancel is still waiting. That alone makes
    // the pane busy, with no review visible, and the two prepares that follow must be turned away.
    AgentsController(*rig.fleet).cancelAgentSwap(review("prep-0"));
    EXPECT_TRUE(AgentsController(*rig.fleet).isSwappingAgent({"A", "p1"}));
    AgentsController(*rig.fleet).prepareAgentSwap("codex", {"A", "p1"});
    std::optional<std::string> relayError;
    AgentsController(*rig.fleet)
        .prepareAgentSwapForRelay(
            "codex", {"A", "p1"},
            [&](const std::optional<AgentSwapReview>& r, const std::optional<std::string>& error) {
                EXPECT_FALSE(r);
                relayError = error;
            });
    // Read before the queue runs: the refusal reaches the relay's callback within the call itself
    // and not through the outbox.
    EXPECT_EQ(relayError, "No agent to swap");
    // Gives a prepare that was queued by mistake time to reach the daemon. The status and cancel
    // steps may well arrive, so the loop looks only for prepares and does not ask for an empty
    // list.
    rig.main->runFor(0.2);
    for (const Command& command : rig.sent())
        EXPECT_EQ(command.action.as<CommandActions::PrepareAgentSwap>(), nullptr);
    // A refused prepare is silent in the window: it puts no notice of its own over the one already
    // showing.
    EXPECT_EQ(rig.fleet->notice(), "Checking swap status\u2026");

    Rig shown;
    shown.fleet->useDefaults(shown.defaults);
    // The review is written straight into the store, so the store is handed to the fleet again
    // after it and the review is shown last. The later tests that begin with a remembered review
    // keep this order of save, hand over, show.
    AgentSwapReview::save(*shown.defaults, review("prep-5"));
    shown.fleet->useDefaults(shown.defaults);
    AgentsController(*shown.fleet).showRememberedAgentSwap();
    ASSERT_TRUE(AgentsController::agentSwapReview(*shown.fleet));
    // Here nothing waits in the outbox; the visible review alone makes its pane busy, and only its
    // own pane, as p3 shows.
    EXPECT_TRUE(AgentsController(*shown.fleet).isSwappingAgent({"A", "p1"}));
    EXPECT_FALSE(AgentsController(*shown.fleet).isSwappingAgent({"A", "p3"}));
    AgentsController(*shown.fleet).prepareAgentSwap("codex", {"A", "p1"});
    shown.main->runFor(0.1);
    EXPECT_TRUE(shown.sent().empty());
}

TEST(FleetAgentSwap, AConfirmationIsRememberedBeforeItIsSentAndSettlesTheReview) {
    // No answer yet: the review already reads as sent, also for the next start.
    Rig rig;
    // The stored copy is read right after this call, before the queue has run. Were the mark
    // written only with the answer, an app that quit in between would start again with a review
    // that reads as never confirmed.
    AgentsController(*rig.fleet).confirmAgentSwap(review("prep-1"));
    const std::string sentText = "Confirmation sent. Use Status before taking any recovery "
                                 "action; Tolvan will not send this handoff again automatically.";
    EXPECT_EQ(rig.stored()->status, sentText);
    EXPECT_TRUE(rig.stored()->confirmationSent);
    EXPECT_EQ(rig.fleet->notice(), "Swapping to Codex\u2026");
    EXPECT_TRUE(rig.main->runUntil([&] { return rig.sent().size() == 1; }, 10));
    EXPECT_EQ(*rig.sent()[0].action.as<CommandActions::ConfirmAgentSwap>(),
              (CommandActions::ConfirmAgentSwap{"p1", "prep-1"}));
    // A second fleet over the same values plays the next start. It has to show exactly what the
    // first one stored, the sent mark and its status text included.
    Fleet restarted(TolvanConfig(rig.dir.path() + "/config.toml"), rig.main, "here");
    restarted.useDefaults(rig.defaults);
    AgentsController(restarted).showRememberedAgentSwap();
    EXPECT_EQ(AgentsController::agentSwapReview(restarted), rig.stored());

    struct Case {
        std::optional<JSON> result;
        std::optional<std::string> error;
        std::string notice;
    };
    // A message that is not a string, here 3, falls back to "Agent swapped". An error in place of
    // a result is shown in its own words and is the one outcome that keeps the review.
    const std::vector<Case> cases = {
        {JSON::object({{"message", "Codex took over"}}), std::nullopt, "Codex took over"},
        {JSON::object({{"message", 3}}), std::nullopt, "Agent swapped"},
        {std::nullopt, "the pane's agent changed", "the pane's agent changed"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.answerWith(c.result, c.error);
        AgentsController(*r.fleet).confirmAgentSwap(review("prep-1"));
        r.settle();
        EXPECT_EQ(r.fleet->notice(), c.notice);
        if (c.error) {
            // Kept, still marked as sent, with the error as its status.
            EXPECT_EQ(AgentsController::agentSwapReview(*r.fleet)->status, c.error);
            EXPECT_TRUE(AgentsController::agentSwapReview(*r.fleet)->confirmationSent);
            EXPECT_EQ(r.stored(), AgentsController::agentSwapReview(*r.fleet));
            EXPECT_EQ(r.error("p1"), *c.error);
        } else {
            // Success clears both copies, so the next start does not offer a swap that is already
            // over, and it leaves no error on the pane.
            EXPECT_FALSE(AgentsController::agentSwapReview(*r.fleet));
            EXPECT_FALSE(r.stored());
            EXPECT_EQ(r.error("p1"), "");
        }
    }
}

TEST(FleetAgentSwap, CancelForgetsOnlyTheSameReviewAndAFailureStaysOnThePane) {
    Rig rig;
    // The daemon refuses every cancel in this rig, so a review that disappears below was forgotten
    // by the call itself and not because the daemon agreed.
    rig.answerWith(std::nullopt, std::string("already confirmed"));
    AgentSwapReview::save(*rig.defaults, review("prep-1"));
    rig.fleet->useDefaults(rig.defaults);
    AgentsController(*rig.fleet).showRememberedAgentSwap();
    // Another review: neither the visible nor the stored one goes.
    AgentsController(*rig.fleet).cancelAgentSwap(review("prep-2", "p3"));
    rig.settle();
    EXPECT_EQ(AgentsController::agentSwapReview(*rig.fleet)->id, "prep-1");
    EXPECT_EQ(rig.stored()->id, "prep-1");
    // The failure goes to the pane of the review that was cancelled, p3, and not to p1, whose
    // review is the visible one.
    EXPECT_EQ(rig.error("p3"), "already confirmed");
    // The stored one while hidden: forgotten, and the failure does not bring it back.
    AgentsController(*rig.fleet).hideAgentSwapReview();
    AgentsController(*rig.fleet).cancelAgentSwap(review("prep-1"));
    rig.settle();
    EXPECT_FALSE(AgentsController::agentSwapReview(*rig.fleet));
    EXPECT_FALSE(rig.stored());
    EXPECT_EQ(rig.error("p1"), "already confirmed");
    EXPECT_EQ(rig.fleet->notice(), "already confirmed");

    Rig ok;
    ok.answerWith(JSON::object({}));
    AgentSwapReview::save(*ok.defaults, review("prep-1"));
    ok.fleet->useDefaults(ok.defaults);
    AgentsController(*ok.fleet).showRememberedAgentSwap();
    AgentsController(*ok.fleet).cancelVisibleAgentSwapReview();
    // Checked before `settle`: the visible review goes at once, without waiting for the daemon.
    // The empty result that comes later still counts as success and only sets the notice.
    EXPECT_FALSE(AgentsController::agentSwapReview(*ok.fleet));
    ok.settle();
    EXPECT_EQ(ok.fleet->notice(), "Swap canceled");
}

TEST(FleetAgentSwap, AStatusReplyShowsTheReviewAgainAndNeverUndoesASentConfirmation) {
    struct Case {
        bool sentBefore;
        std::optional<JSON> result;
        std::optional<std::string> error;
        bool sentAfter;
        std::string status;
    };
    // The mark after a reply is the old mark or the one the phase gives. In the second case
    // "prepared" alone would give false, yet true stays true; in the third "confirmed" turns false
    // into true. An error changes only the status text, so false stays false.
    const std::vector<Case> cases = {
        {false, JSON::object({{"phase", "canceled"}}), std::nullopt, false,
         "Canceled before confirmation. Source was not interrupted."},
        {true, JSON::object({{"phase", "prepared"}}), std::nullopt, true,
         "Prepared. Source is still running; Swap or Cancel are still safe."},
        {false, JSON::object({{"phase", "confirmed"}}), std::nullopt, true,
         "Confirmed. Handoff was delivered; Tolvan will not replay it."},
        {false, std::nullopt, "no such preparation", false, "no such preparation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.answerWith(c.result, c.error);
        AgentSwapReview asked = review("prep-1");
        asked.confirmationSent = c.sentBefore;
        AgentsController(*rig.fleet).refreshAgentSwapStatus(asked);
        // Hidden between the question and the answer, so the review found visible below must have
        // been brought back by the reply.
        AgentsController(*rig.fleet).hideAgentSwapReview();
        rig.settle();
        ASSERT_TRUE(AgentsController::agentSwapReview(*rig.fleet));
        EXPECT_EQ(AgentsController::agentSwapReview(*rig.fleet)->confirmationSent, c.sentAfter);
        EXPECT_EQ(AgentsController::agentSwapReview(*rig.fleet)->status, c.status);
        EXPECT_EQ(rig.stored(), AgentsController::agentSwapReview(*rig.fleet));
        EXPECT_EQ(rig.error("p1"), c.error.value_or(""));
    }
}

TEST(FleetAgentSwap, TheRelayGetsPlainAnswersAndLeavesTheVisibleReviewAlone) {
    Rig rig;
    // The visible review belongs to p3 while the relay's steps below all act on p1, so any change
    // to it comes from a relay step that touched the window's state.
    AgentSwapReview::save(*rig.defaults, review("prep-9", "p3"));
    rig.fleet->useDefaults(rig.defaults);
    AgentsController(*rig.fleet).showRememberedAgentSwap();
    const AgentSwapReview visible = *AgentsController::agentSwapReview(*rig.fleet);
    struct Case {
        std::function<void(Fleet&, AgentsController::SentenceDone)> step;
        std::vector<CommandReply> replies; // ids filled in
        std::string text;
    };
    auto done = [](std::optional<JSON> result) {
        return CommandReply{"", CommandReply::Status::done, std::move(result), std::nullopt};
    };
    const AgentRef p1{"A", "p1"};
    // A recovery action is joined to its sentence after a blank line, since the relay gets one
    // text and no separate field. A null message falls back like a missing one, and the held reply
    // ahead of it must not be taken for the answer.
    const std::vector<Case> cases = {
        {[&](Fleet& f, auto d) { AgentsController(f).agentSwapStatus("prep-1", p1, d); },
         {done(JSON::object({{"phase", "recovery_required"}, {"recoveryAction", "resume"}}))},
         "Recovery required. Follow the recovery action; Tolvan will not replay the "
         "handoff.\n\nresume"},
        {[&](Fleet& f, auto d) { AgentsController(f).agentSwapStatus("prep-1", p1, d); },
         {done(JSON::object({{"phase", "prepared"}}))},
         "Prepared. Source is still running; Swap or Cancel are still safe."},
        {[&](Fleet& f, auto d) { AgentsController(f).confirmAgentSwap("prep-1", p1, d); },
         {CommandReply::held(""), done(JSON::object({{"message", JSON()}}))},
         "Agent swapped"},
        {[&](Fleet& f, auto d) { AgentsController(f).confirmAgentSwap("prep-1", p1, d); },
         {CommandReply::failed("", "stale preparation")},
         "stale preparation"},
        {[&](Fleet& f, auto d) { AgentsController(f).cancelAgentSwap("prep-1", p1, d); },
         {done(JSON::object({}))},
         "Swap canceled"},
    };
    // One rig serves all cases, with its script replaced each round, so the visible and the stored
    // review have to survive the steps one after another.
    for (const Case& c : cases) {
        std::vector<CommandReply> scripted = c.replies;
        rig.answer([scripted](const Command& command) {
            std::vector<CommandReply> out = scripted;
            for (CommandReply& r : out)
                r.id = command.id;
            return out;
        });
        std::optional<std::string> text;
        int answers = 0;
        c.step(*rig.fleet, [&](const std::string& t) {
            text = t;
            ++answers;
        });
        rig.settle();
        // Runs on a little after the answer, so that a second call of the callback, for example
        // one for held and one for done, would show up in the count.
        rig.main->runFor(0.05);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(AgentsController::agentSwapReview(*rig.fleet), visible);
        EXPECT_EQ(rig.stored(), visible);
    }
    // The "stale preparation" failure went to the relay's callback alone. A failed step of the
    // window's own, by contrast, also leaves its error on the pane.
    EXPECT_EQ(rig.error("p1"), "");

    // A daemon without recoverable swaps: the command road answers for it.
    Rig old(false);
    std::optional<std::string> error;
    AgentsController(*old.fleet)
        .prepareAgentSwapForRelay("codex", p1,
                                  [&](const std::optional<AgentSwapReview>&,
                                      const std::optional<std::string>& e) { error = e; });
    // Unlike "No agent to swap", this refusal is not given within the call, so the queue has to
    // run until it arrives.
    ASSERT_TRUE(old.main->runUntil([&] { return error.has_value(); }, 10));
    EXPECT_EQ(*error, "Update this machine\u2019s Tolvan to review and confirm agent swaps");
    EXPECT_FALSE(AgentsController::agentSwapReview(*old.fleet));
}

TEST(FleetDevice, TheDeviceIdentifierIsMadeOnceAndKept) {
    auto main = std::make_shared<ManualMainQueue>();
    TempDir dir;
    // The temporary stream creates the empty file and closes it at the end of the statement, so
    // the file is there before a fleet is given its path.
    std::ofstream(dir.path() + "/config.toml") << "";
    auto defaults = std::make_shared<MemoryDefaults>();
    std::string first;
    {
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        fleet.useDefaults(defaults);
        first = fleet.presence.thisDevice.id;
        EXPECT_EQ(defaults->value("tolvan.device_id"), JSON(first));
        // The identifier has to agree in three places: the fleet's own device, the remembered
        // value and the presence kept in the box. A change that sets one of them must set the
        // others too.
        EXPECT_EQ(fleet.presence.box()->stored->id, first);
    }
    Fleet again(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    again.useDefaults(defaults);
    EXPECT_EQ(again.presence.thisDevice.id, first);
    // A null under the key counts as no identifier: the next fleet makes a new one and writes it
    // over the null.
    defaults->set("tolvan.device_id", JSON());
    Fleet fresh(TolvanConfig(dir.path() + "/config.toml"), main, "here");
    fresh.useDefaults(defaults);
    EXPECT_NE(fresh.presence.thisDevice.id, first);
    EXPECT_EQ(defaults->value("tolvan.device_id"), JSON(fresh.presence.thisDevice.id));
}

TEST(FleetDevice, TheBuildIsTheAppsVersionAndTheCloudStoreIsResolvedOnceAtStart) {
    struct BuildCase {
        std::string version, build;
    };
    // An empty version and a bare "1" both read as "local", but "12" is kept as it is, so looking
    // only at the first character would be wrong.
    for (const BuildCase& c :
         std::vector<BuildCase>{{"0.1.0", "0.1.0"}, {"", "local"}, {"1", "local"}, {"12", "12"}})
        EXPECT_EQ(FleetPresence::buildOf(c.version), c.build) << c.version;

    auto main = std::make_shared<ManualMainQueue>();
    TempDir dir;
    std::ofstream(dir.path() + "/config.toml") << "";
    {
        // Without the relay the store is off and the executable is never read.
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        bool read = false;
        // "off" is set within the call, with no run of the queue. The comma in the lambda first
        // raises the flag and then returns an empty value, so the flag tells whether the reader
        // ran at all.
        fleet.presence.resolveCloudStore(
            false, [&] { return read = true, std::optional<std::string>(); }, main, fleet.alive());
        EXPECT_EQ(fleet.presence.thisDevice.cloudStore, "off");
        EXPECT_FALSE(read);
    }
    struct StoreCase {
        std::optional<std::string> read;
        std::string store;
    };
    for (const StoreCase& c :
         std::vector<StoreCase>{{"production", "production"}, {std::nullopt, "development"}}) {
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        // The reader holds its own copy of the value and does not refer to the loop's case. Until
        // its answer has come through the main queue the store reads "unknown", which is why that
        // is checked before the queue runs; a reader that finds nothing then gives "development".
        fleet.presence.resolveCloudStore(
            true, [read = c.read] { return read; }, main, fleet.alive());
        EXPECT_EQ(fleet.presence.thisDevice.cloudStore, "unknown");
        ASSERT_TRUE(
            main->runUntil([&] { return fleet.presence.thisDevice.cloudStore != "unknown"; }, 10));
        EXPECT_EQ(fleet.presence.thisDevice.cloudStore, c.store);
        // Published: the presence new links will carry names the store too.
        EXPECT_EQ(fleet.presence.box()->stored->cloudStore, c.store);
    }
    // A fleet gone before the answer comes back is left alone.
    std::atomic<bool> answered = false;
    {
        Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), main, "here");
        // The fleet is destroyed at the end of this block while the answer may still be on its
        // way. What `alive` returns is handed over with the request so that the delivery can tell
        // that the fleet is gone.
        fleet.presence.resolveCloudStore(
            true, [&] { return answered = true, std::optional<std::string>("production"); }, main,
            fleet.alive());
    }
    ASSERT_TRUE(main->runUntil([&] { return answered.load(); }, 10));
    // The flag is raised inside the reader, before its answer can be delivered. The condition is
    // never true, so this simply runs the queue for 0.2 seconds, in which a delivery that still
    // touched the destroyed fleet would happen.
    main->runUntil([] { return false; }, 0.2);
}

} // namespace fleetagentswaptest
