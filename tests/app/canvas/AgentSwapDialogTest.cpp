// The agent swap's review dialog over a scripted daemon: what it says for a review with and
// without status lines, the buttons it offers before and after a confirmation was sent, what each
// button and each other way of closing it sends and leaves behind, and the pane menu's swap
// choices coming back once the swap is settled.

#include "app/canvas/AgentSwapDialog.hpp"
#include "app/canvas/ObjectMenus.hpp"
#include "app/fleet/AgentSwapRig.hpp"

#include <gtest/gtest.h>

using namespace tolvan;
using agentswaptest::review;
using agentswaptest::Rig;
using Button = AgentSwapDialog::Button;

namespace agentswapdialog {

/// The case name of each command the daemon got, in order.
std::vector<std::string> steps(Rig& rig) {
    std::vector<std::string> out;
    for (const Command& command : rig.sent()) {
        const CommandAction& action = command.action;
        // A command of a kind not named here becomes "other" instead of being skipped, so an
        // unexpected one makes the comparison of the lists fail.
        out.push_back(action.as<CommandActions::PrepareAgentSwap>()   ? "prepare"
                      : action.as<CommandActions::ConfirmAgentSwap>() ? "confirm"
                      : action.as<CommandActions::CancelAgentSwap>()  ? "cancel"
                      : action.as<CommandActions::AgentSwapStatus>()  ? "status"
                                                                      : "other");
    }
    return out;
}

/// Answers every step at once: the preparation "prep-1", the phase "prepared", a confirmation
/// with the daemon's message (or `confirmError`), a plain cancel.
void answerSteps(Rig& rig, std::optional<std::string> confirmError = std::nullopt) {
    // The error is captured by value because the handler is kept by the rig and runs after this
    // function has returned.
    rig.answer([confirmError](const Command& c) {
        // Starts as a successful reply with an empty object, which is what a cancel gets. The
        // branches below change only what differs for their command.
        CommandReply reply{c.id, CommandReply::Status::done, JSON::object({}), std::nullopt};
        if (c.action.as<CommandActions::PrepareAgentSwap>())
            reply.result = JSON::object({{"preparation", "prep-1"}});
        else if (c.action.as<CommandActions::AgentSwapStatus>())
            reply.result = JSON::object({{"phase", "prepared"}});
        else if (c.action.as<CommandActions::ConfirmAgentSwap>() && confirmError) {
            // A failed confirmation carries an error and no result. This branch has to come before
            // the plain confirmation, which would match the same command.
            reply.status = CommandReply::Status::failed;
            reply.result = std::nullopt;
            reply.error = confirmError;
        } else if (c.action.as<CommandActions::ConfirmAgentSwap>())
            reply.result = JSON::object({{"message", "Codex took over"}});
        return std::vector<CommandReply>{reply};
    });
}

/// Whether the pane menu of p1 offers its swap to Codex enabled ("Claude Code" in the same
/// submenu stays off, as p1 runs Claude Code).
bool swapOffered(Fleet& fleet) {
    // The submenu's own item has to be enabled too, since a choice inside a disabled submenu
    // cannot be reached.
    for (const MenuAction& item : ObjectMenus::pane(fleet, {"A", "p1"}, false, false, nullptr))
        if (item.title == "Swap to Agent")
            for (const MenuAction& choice : item.submenu)
                if (choice.title == "Codex")
                    return item.enabled && choice.enabled;
    // Records a failure as well as returning false. Without it, a missing menu entry would satisfy
    // the tests that expect the swap to be off.
    ADD_FAILURE() << "no swap choice in the pane menu";
    return false;
}

// Puts the review in both places where it lives, the fleet's state that the dialog reads and the
// stored copy. The tests check the two separately, as hiding the dialog may leave the stored one.
void show(Rig& rig, const AgentSwapReview& shown) {
    AgentsController(*rig.fleet).setAgentSwapReview(shown);
    AgentSwapReview::save(*rig.defaults, shown);
}

TEST(AgentSwapDialog, SaysWhatIsSwappedWithTheStatusLinesAndOffersSwapOnlyBeforeAConfirmation) {
    const std::string asked = "Swap Claude Code to Codex?\n\nm";
    struct Case {
        const char* label;
        std::optional<std::string> status;
        std::optional<std::string> recovery;
        bool sent;
        std::string message;
        std::vector<Button> buttons;
    };
    // The status and recovery lines are added after the question, each behind a blank line, in
    // that order and only when set. Once a confirmation was sent, Swap and Cancel give way to
    // Dismiss, while Status is offered in every case.
    const std::vector<Case> cases = {
        {"plain",
         std::nullopt,
         std::nullopt,
         false,
         asked,
         {Button::status, Button::swap, Button::cancel}},
        {"status",
         "Prepared.",
         std::nullopt,
         false,
         asked + "\n\nStatus: Prepared.",
         {Button::status, Button::swap, Button::cancel}},
        {"recovery alone",
         std::nullopt,
         "run codex resume",
         true,
         asked + "\n\nRecovery: run codex resume",
         {Button::status, Button::dismiss}},
        {"both, sent",
         "Recovery required.",
         "run codex resume",
         true,
         asked + "\n\nStatus: Recovery required.\n\nRecovery: run codex resume",
         {Button::status, Button::dismiss}},
    };
    // One rig and one dialog serve all the cases: the dialog reads the fleet's current review each
    // time face() is called, so setting another review is enough.
    Rig rig;
    AgentSwapDialog dialog(*rig.fleet);
    // With no review the title is still filled in, so `open` is what tells whether there is
    // anything to show.
    const AgentSwapDialog::Face none = dialog.face();
    EXPECT_FALSE(none.open);
    EXPECT_EQ(none.message, "") << "no review, no message";
    EXPECT_EQ(none.title, "Review Agent Swap");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AgentSwapReview shown = review("prep-1");
        shown.status = c.status;
        shown.recoveryAction = c.recovery;
        shown.confirmationSent = c.sent;
        AgentsController(*rig.fleet).setAgentSwapReview(shown);
        const AgentSwapDialog::Face face = dialog.face();
        EXPECT_TRUE(face.open);
        EXPECT_EQ(face.title, "Review Agent Swap");
        EXPECT_EQ(face.message, c.message);
        EXPECT_EQ(face.buttons, c.buttons);
    }
    // Marks the buttons that count as the dialog's cancel choice. There is one in each set of
    // buttons: Cancel before the confirmation and Dismiss after it.
    std::vector<std::string> labels;
    for (Button button : {Button::status, Button::dismiss, Button::swap, Button::cancel})
        labels.push_back(AgentSwapDialog::label(button) +
                         (AgentSwapDialog::cancels(button) ? " (cancel)" : ""));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Status", "Dismiss (cancel)", "Swap", "Cancel (cancel)"}));
}

TEST(AgentSwapDialog, EachWayOfClosingItSendsItsStepAndOnlyAnUnconfirmedCloseCancels) {
    struct Case {
        const char* label;
        bool sent;
        std::optional<Button> pressed; // nothing: Escape
        std::vector<std::string> steps;
        bool visibleAfter;
        bool storedAfter;
    };
    // Visible and stored differ only when the dialog is closed after a confirmation was sent: the
    // review is hidden but stays stored, and no command goes out. Closing it earlier, with Cancel
    // or Escape, sends a cancel and clears both.
    const std::vector<Case> cases = {
        {"Status keeps the review", false, Button::status, {"status"}, true, true},
        {"Swap confirms and closes", false, Button::swap, {"confirm"}, false, false},
        {"Cancel cancels", false, Button::cancel, {"cancel"}, false, false},
        {"Escape before the confirmation cancels", false, std::nullopt, {"cancel"}, false, false},
        {"Dismiss sends nothing and keeps it remembered", true, Button::dismiss, {}, false, true},
        {"Escape after the confirmation only hides", true, std::nullopt, {}, false, true},
        {"Status after the confirmation", true, Button::status, {"status"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new rig for each case keeps the commands of one case out of the next one's list.
        Rig rig;
        answerSteps(rig);
        AgentSwapReview shown = review("prep-1");
        shown.confirmationSent = c.sent;
        show(rig, shown);
        AgentSwapDialog dialog(*rig.fleet);
        // Escape has no button, so an empty `pressed` goes through dismissed(), the path for the
        // dialog being closed by other means.
        if (c.pressed)
            dialog.press(*c.pressed);
        else
            dialog.dismissed();
        rig.settle();
        EXPECT_EQ(steps(rig), c.steps);
        EXPECT_EQ(dialog.face().open, c.visibleAfter);
        EXPECT_EQ(rig.stored().has_value(), c.storedAfter);
        // An empty optional is not equal to any button, so the Escape cases skip this check. The
        // expected text is made from the phase "prepared" in the scripted reply.
        if (c.pressed == Button::status)
            EXPECT_EQ(AgentsController::agentSwapReview(*rig.fleet)->status,
                      "Prepared. Source is still running; Swap or Cancel are still safe.")
                << "the reply's status is shown in the dialog that stayed";
    }
}

TEST(AgentSwapDialog, StatusKeepsOnlyTheOneDismissalThatFollowsIt) {
    Rig rig;
    answerSteps(rig);
    show(rig, review("prep-1"));
    AgentSwapDialog dialog(*rig.fleet);
    dialog.press(Button::status);
    // Lets the status reply arrive before the next dismissal. By then the press no longer holds
    // the dialog open, so the Escape below counts as a real one.
    rig.settle();
    ASSERT_TRUE(dialog.face().open);
    // The next Escape is the user's: the unconfirmed swap is cancelled.
    dialog.dismissed();
    rig.settle();
    EXPECT_FALSE(dialog.face().open);
    EXPECT_EQ(steps(rig), (std::vector<std::string>{"status", "cancel"}));

    // Status pressed with no review left (the reply cleared it meanwhile) does not keep the
    // next review through its Escape.
    dialog.press(Button::status);
    // The new review arrives after the press and before the dismissal, so a hold left over from
    // that press would wrongly keep it open.
    show(rig, review("prep-2"));
    dialog.dismissed();
    rig.settle();
    EXPECT_FALSE(dialog.face().open);
    // Only the last command matters here, since the first half of the test has already sent a
    // cancel of its own.
    EXPECT_EQ(steps(rig).back(), "cancel");
}

TEST(AgentSwapDialog, ThePanesSwapChoicesComeBackOnceTheSwapIsSettled) {
    struct Case {
        const char* label;
        std::optional<std::string> confirmError;
        std::vector<Button> presses;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"confirmed", std::nullopt, {Button::swap}, "Codex took over"},
        {"cancelled", std::nullopt, {Button::cancel}, "Swap canceled"},
        // A failed confirmation shows the review again with the error; Dismiss then hides it.
        {"failed, then dismissed",
         "the pane's agent changed",
         {Button::swap, Button::dismiss},
         "the pane's agent changed"},
    };
    // Goes through the real preparation instead of placing a review by hand, so the menu is
    // followed from the request to the end of the swap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        answerSteps(rig, c.confirmError);
        AgentsController(*rig.fleet).prepareAgentSwap("codex", {"A", "p1"});
        // Checked before settling, while the preparation's reply has not been handled yet.
        EXPECT_FALSE(swapOffered(*rig.fleet)) << "while the preparation is on its way";
        rig.settle();
        AgentSwapDialog dialog(*rig.fleet);
        ASSERT_TRUE(dialog.face().open) << "the prepared swap is shown for review";
        EXPECT_FALSE(swapOffered(*rig.fleet)) << "while the review is shown";
        for (Button button : c.presses) {
            dialog.press(button);
            rig.settle();
            // The confirmation was sent even though it failed, so the review that comes back
            // offers Status and Dismiss but no second Swap.
            if (c.confirmError && button == Button::swap) {
                ASSERT_TRUE(dialog.face().open);
                EXPECT_EQ(dialog.face().buttons,
                          (std::vector<Button>{Button::status, Button::dismiss}));
                EXPECT_NE(dialog.face().message.find("Status: " + *c.confirmError),
                          std::string::npos);
            }
        }
        EXPECT_FALSE(dialog.face().open);
        EXPECT_TRUE(swapOffered(*rig.fleet));
        // In the failed case this is read after Dismiss, so closing the dialog has to leave the
        // error notice in place.
        EXPECT_EQ(rig.fleet->notice(), c.notice);
    }
}

} // namespace agentswapdialog
