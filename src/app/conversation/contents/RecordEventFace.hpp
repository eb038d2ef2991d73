#pragma once
// How a timeline event of an agent's record reads in the conversation: which of seven layouts
// it takes by kind, its tone, the header's pieces, what a click on it does, the words read
// aloud, and how a long command or shell output folds to its first lines. Headless: the row's
// view draws these and keeps only its open/shut flag.

#include "agentkit/RecordEvent.hpp"

#include <optional>
#include <string>

namespace tolvan {

namespace RecordEventFace {

enum class Layout { line, compaction, command, output, answer, questions, plan };
Layout layout(RecordEvent::Kind kind);
/// The layout's name as the view reads it ("line", "compaction", ...).
const char* layoutName(Layout layout);

/// The theme colour an event line is drawn in.
enum class Tone { accent, blocked, success, secondary };
Tone tone(const RecordEvent& event, bool isError);
const char* toneName(Tone tone);

/// What ends an event line's header: an arrow for a link, a chevron for details, or nothing.
enum class Accessory { none, opens, folds };
Accessory accessory(const RecordEvent& event);

/// The address a click on the header opens: the event's url when it is a web address (http or
/// https; any other scheme an agent writes into its record is not opened from here).
std::optional<std::string> openable(const RecordEvent& event);

/// What a click on an event line or compaction marker does.
enum class Click { open, fold, nothing };
Click click(const RecordEvent& event);

/// The tag with each word capitalised ("Pull Request").
std::string capitalisedTag(const RecordEvent& event);
/// The header's tooltip: the url, else the event's line.
std::string tooltip(const RecordEvent& event);
/// The words read aloud for an event line, and its hint ("Opens it", "Shows the details" ...).
std::string lineLabel(const RecordEvent& event);
std::string lineHint(const RecordEvent& event, bool open);
/// The lines the title may take: three for a goal; for a warning as many as its words need (a
/// failed request's title is the service's whole error, the one place it is read); one for every
/// other event line.
int titleLines(const RecordEvent& event);
/// Whether an event line's details are rendered as a message (memory notes, scheduled runs)
/// rather than plain text.
bool detailIsMessage(const RecordEvent& event);

/// The compaction marker's text and spoken label: the title and the status, when there is one.
std::string compactionText(const RecordEvent& event);
/// The spoken label of a command or shell bubble.
std::string commandLabel(const RecordEvent& event);

/// A command or shell output as shown: the first six of seven or more lines while shut.
struct Output {
    std::string whole;
    std::string shown;
    /// The pieces between line feeds, empty ones included.
    int lines = 0;
    bool folds = false;
    /// "Show all N lines" or "Show less"; empty when the output does not fold.
    std::string button;
    std::string label;
};
Output output(const RecordEvent& event, bool open);

} // namespace RecordEventFace

} // namespace tolvan
