#pragma once
// What a multiplexer command form shows, without Qt: the header's two lines, the run button's
// label and tint, the confirmation note, and one row per field with the control its kind takes,
// the placeholder that marks an optional field left to panex, and the entries of a choice. Also
// when the form scrolls to its answer: only when the answer changes to a value.
//
// Threads: main thread only, like the session it reads.

#include "app/palette/FormAnswer.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

class PanexCommandSession;
struct PanexField;

/// One field of the form as its row shows it.
struct PanexFieldRow {
    /// The parameter's name: what the control writes back under.
    std::string name;
    /// The name with "_" read as spaces.
    std::string label;
    /// The field must be filled: its label carries "needed".
    bool needed = false;
    /// "choice", "json", "text", "number" (integers too), "toggle" or "list".
    std::string control;
    /// The text the control reads.
    std::string value;
    /// Shown in an empty text control; empty for none.
    std::string placeholder;
    std::string note;
    /// A choice's entries: each shown text and the text it stands for, in order.
    std::vector<std::pair<std::string, std::string>> entries;
    /// The entry that stands for `value`; -1 when none does.
    int entry = -1;
    /// A toggle is on exactly when its text is "true".
    bool on = false;

    bool operator==(const PanexFieldRow&) const = default;
    /// The row of `field` holding `value`.
    static PanexFieldRow of(const PanexField& field, const std::string& value);
};

/// The whole form as it stands.
struct PanexCommandFormFace {
    std::string title;
    /// "panex on <machine> · <method>".
    std::string subtitle;
    /// "Confirm" while a confirmation is armed, else "Run".
    std::string runLabel;
    /// The command needs confirming: its run button is red.
    bool runDestructive = false;
    bool running = false;
    /// Shown while a confirmation is armed.
    std::optional<std::string> confirmNote;
    /// The command takes nothing: "Nothing to fill in.".
    bool nothingToFill = false;
    std::vector<PanexFieldRow> rows;
    std::optional<FormAnswer> answer;

    bool operator==(const PanexCommandFormFace&) const = default;
    static PanexCommandFormFace of(const PanexCommandSession& session);
};

/// "Press Confirm to <title, first character lower-cased> on <machine>. This can't be undone
/// from Tolvan."
std::string panexConfirmNote(const std::string& title, const std::string& machine);

/// What a failed run shows: panex's own failures reach the daemon's reply as "panex <code>: <text>"
/// (a code of letters and underscores), of which the text alone is shown; any other text as it
/// stands, and the code when there is no text.
std::string panexFailureText(const std::string& description,
                             const std::optional<std::string>& code);

/// Follows a form's answer: says when it changed to a value, which is when the form scrolls to
/// it. Clearing the answer as a run starts, or the same refusal again, is no change to scroll to.
class PanexAnswerFollow {
public:
    /// Takes the answer as it stands now; true when it differs from the last one taken and is a
    /// value.
    bool changedToValue(const std::optional<FormAnswer>& answer);
    /// Forgets what was seen: another form is shown.
    void reset() { seen_.reset(); }

private:
    std::optional<FormAnswer> seen_;
};

} // namespace tolvan
