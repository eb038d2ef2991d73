#pragma once
// The review dialog of a prepared agent swap, over the main window: what it says, which buttons
// it offers, what each does, and what closing it does. Closing an unconfirmed review by any way
// but "Status" cancels the swap, so the current agent is never left half swapped by a dialog
// that went away; once the confirmation was sent, closing only hides the review (it is still
// remembered, and shows again at the next start).

#include <string>
#include <vector>

namespace tolvan {

class Fleet;

/// The dialog of the fleet's visible swap review (one at a time, like the review).
/// Threads: main thread only, like the fleet.
class AgentSwapDialog {
public:
    enum class Button { status, dismiss, swap, cancel };

    struct Face {
        /// Whether the dialog shows: exactly while a review is visible.
        bool open = false;
        std::string title;
        /// Empty with no review.
        std::string message;
        /// In order; "Dismiss" and "Cancel" close it as Escape does.
        std::vector<Button> buttons;
        bool operator==(const Face&) const = default;
    };

    explicit AgentSwapDialog(Fleet& fleet) : fleet_(fleet) {}

    /// What the dialog shows for the visible review.
    Face face() const;
    static std::string label(Button button);
    /// Whether the button closes the dialog as the cancel key does.
    static bool cancels(Button button);

    /// Runs the button on the visible review (nothing without one), then the dialog's
    /// dismissal that follows every button.
    void press(Button button);
    /// The dialog went away (after a button, Escape or the window's close): keeps the review
    /// after "Status", else hides a confirmed review and cancels an unconfirmed one.
    void dismissed();

private:
    Fleet& fleet_;
    // Set by "Status" for the dismissal that follows it, so the review stays and the dialog
    // shows the status once the reply arrives.
    bool keepAfterDismiss_ = false;
};

} // namespace tolvan
