#pragma once
// The composer's rules apart from drawing: which slash commands are offered for the draft and how
// the highlight moves among them, the editor's line limits, the text Up recalls, and the limits
// on attaching files with the messages the user sees.

#include "app/fleet/FleetTypes.hpp"
#include "app/fleet/drafts/Attachment.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/plugins/AgentCommandPlugin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

namespace Composer {
/// At most this many commands are offered.
constexpr std::size_t maxOffered = 6;
/// At most this many attachments on one draft, and this many bytes together.
constexpr std::size_t maxAttachments = 10;
constexpr std::uint64_t maxStagedBytes = 1'073'741'824;

/// The commands offered for the draft text: none once dismissed at this very text, unless the
/// whole text is one slash word, or when the only match is that word exactly; else the first
/// six matches (names starting with the word first, then names containing the rest of it).
std::vector<AgentCommand> offered(const std::string& text,
                                  const std::optional<std::string>& dismissed,
                                  const std::vector<AgentCommand>& commands);
/// The highlighted row of a list of `count` rows.
std::size_t highlighted(std::size_t count, std::size_t highlight);
/// The highlight after Up (-1) or Down (+1), wrapping.
std::size_t movedHighlight(std::size_t count, std::size_t highlight, int step);
/// The draft after picking a command: its name and a space.
std::string picked(const AgentCommand& command);
/// What the empty editor reads: "Tell the agent what to change…" while the pane's current
/// entry is a plan, "Tell " and the agent's name and " what to do instead…" while it is a
/// permission or a Codex approval that a message turns down, else "Message " and the agent's
/// display name, else "agent" without an entry, else the entry card's agent name, and "…".
std::string placeholder(const std::optional<PanexAgent>& agent,
                        const std::optional<AttentionEntry>& current);
/// What Return does with a written message when that is not plainly to send it: while the
/// pane's agent asks for permission, the message turns the request down ("Return answers No to
/// the request to run Bash and sends this message instead"), and at a Codex approval it goes as
/// the approval's option for that ("Return answers “No, and tell Codex what to do differently”
/// and sends this message instead"), or, at a Codex menu with no such option, that Return sends
/// nothing until the menu is answered; empty otherwise or while the draft is empty.
std::string sendHint(const std::optional<AttentionEntry>& current, bool draftEmpty);

struct LineLimits {
    double minimum = 1;
    double maximum = 8;
    bool operator==(const LineLimits&) const = default;
};
/// 1 to 8 lines collapsed; expanded up to 18, or as many as the room allows, at least 8 when
/// that many fit.
LineLimits lineLimits(bool expanded, std::optional<double> room, double height, double lineHeight);
/// The room the expanded editor grows into: the conversation's `room` (none when it reports
/// none) with each open plan at the least it keeps, `plansGiveWay` being what the plans stand
/// above that least. A plan gives way to the editor down to its least (it keeps 48 points of the
/// room, the editor only 12), so the editor is given the lines it ends with at once, and its
/// room stays the same as a plan gives way or grows: read with the plans as laid out, the editor
/// and the plans would each take what the other just left, without end.
std::optional<double> editorRoom(std::optional<double> room, double plansGiveWay);

/// The box's room above and below its content, and the editor's above and below its lines: 10
/// and 4 in full. Compact, 2 and 2: a host too short for the whole box (a short pane cell that
/// also shows what its agent asks) keeps an editor of one line's height that still takes the
/// keys, and the box grows back as the text gains lines or the host room.
struct BoxForm {
    double padding = 10;
    double editorPadding = 4;
    bool operator==(const BoxForm&) const = default;
};
BoxForm boxForm(bool compact);
/// The lines the editor shows for a text of `lineCount` lines within `limits`; compact, as few
/// as one whatever the limits' minimum (an expanded editor keeps no empty lines there).
double shownLines(bool compact, double lineCount, const LineLimits& limits);
/// What the compact form takes off the box's height: its padding and the editor's, and the
/// empty lines an expanded editor keeps, for a text of `lineCount` lines `lineHeight` high
/// beside controls `beside` high (0: none), which the row keeps whole.
double compactSaving(double lineCount, double lineHeight, double beside, const LineLimits& limits);

/// Where the input row's controls stand in a composer of a given width: beside the editor while
/// it keeps room for a few words, else the expand button goes first, then the send button (with
/// the expand and exact prompt buttons) moves to a row of its own below the editor, and in a
/// narrower box the attach button joins that row, the editor alone taking the whole width. The
/// row below drops the expand button, then the attach button (files still come by drop and
/// paste), when its buttons would not fit.
struct RowFit {
    bool expandShown = true;
    bool attachShown = true;
    /// The send, expand and exact prompt buttons stand on a row below the editor.
    bool stacked = false;
    /// The attach button stands on that row too.
    bool attachBelow = false;
    bool operator==(const RowFit&) const = default;
};
/// The editor's narrowest width beside other controls: room for a few words at `textSize`.
double fieldMinimum(double textSize);
/// The fit for an input row `width` points wide (the box less its padding), the send button
/// `sendWidth` wide, the exact prompt button shown or not.
RowFit rowFit(double width, double textSize, double sendWidth, bool exactShown);

/// The text Up recalls into an empty draft: the last queued message, else the last thing the
/// user said in the conversation; nothing when there is neither.
std::optional<std::string> recall(const std::vector<std::string>& queued,
                                  const std::optional<std::string>& lastUserText);

/// "Tolvan sends at most 10 files at once."
std::string countMessage();
/// The message when choosing `chosen` files onto a draft of `current`; nothing when they fit.
std::optional<std::string> countProblem(std::size_t current, std::size_t chosen);

struct Staging {
    /// The message line after the attempt (nothing clears it).
    std::optional<std::string> problem;
    /// The draft's new attachments; nothing when the draft stays as it is.
    std::optional<std::vector<Attachment>> attachments;
};
/// Adds new attachments to the draft's, within the count and the size together; refused names
/// are listed in the message.
Staging stage(const std::vector<Attachment>& current, const std::vector<Attachment>& added,
              const std::vector<std::string>& refused);

/// The picture kinds a paste or a drop is read for, in the order they are tried.
const std::vector<std::string>& pictureKinds();
/// The kind of picture data a paste or a drop offering `formats` (MIME types) is taken as: none
/// when it offers files (they are taken instead), when it holds plain text (a text drop or paste
/// stays text) or no picture kind; else the first picture kind it offers. A picture dragged out
/// of a browser offers its bytes and a web address, which is neither a file nor plain text.
std::optional<std::string> pictureOffered(const std::vector<std::string>& formats, bool files);
} // namespace Composer

class Fleet;
struct AgentRef;

/// The composer's control for the agent's own exact prompt editor: "Save draft" while the pane's
/// editor is open, else "Edit draft" while the agent can open it or it is being opened (disabled
/// then), else nothing at all.
struct ExactPromptButton {
    enum class Kind { none, edit, save };
    Kind kind = Kind::none;
    bool enabled = false;
    std::string title;
    std::string symbol;
    std::string identifier;
    bool operator==(const ExactPromptButton&) const = default;

    static ExactPromptButton of(bool editorOpen, bool ready, bool starting);
    /// The button of a pane from the fleet's three fields.
    static ExactPromptButton of(const Fleet& fleet, const AgentRef& ref);
    /// "Edit draft": only for a ready pane not already starting; marks it starting and asks the
    /// machine to open the editor. A refusal takes the pane out of the starting set again.
    static void begin(Fleet& fleet, const AgentRef& ref);
    /// "Save draft": hands the pane's draft to its open editor through the message road (the
    /// message carries the editor's lease), which clears the editor's entry.
    static void finish(Fleet& fleet, const AgentRef& ref);
};

} // namespace tolvan
