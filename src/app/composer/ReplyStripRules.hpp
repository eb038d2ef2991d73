#pragma once
// What a reply strip shows for one attention entry and where its answers go: the header, the
// request (question, permission, screen question), the plan panel or the last-message preview,
// the evidence, the scope picker of the operation menu, the typed answer, the numbered choice
// bubbles and the follow-up replies; and the plan panel's heights.

#include "app/fleet/FleetTypes.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

struct TolvanConfig;

/// Where a reply came from: the agent offered it, or the app suggested it (drawn with a sparkle
/// and announced as "Suggested by Tolvan").
enum class BubbleSource { offered, inferred };

/// One choice bubble.
struct ChoiceBubble {
    std::string title;
    BubbleSource source = BubbleSource::offered;
    /// 1 to 9 when the strip uses shortcuts.
    std::optional<int> number;
    bool prominent = false;
    std::optional<std::string> detail;
    /// "choice-" and the bubble's position from 1.
    std::string accessibilityID;
    bool operator==(const ChoiceBubble&) const = default;
};

struct ReplyStripFace {
    AttentionKind kind = AttentionKind::question;
    std::string symbol;
    std::string title;
    /// The role of the header's colour: the card's agent status.
    std::string headerColour;
    /// The first question's header in upper case, and its text (or the screen question).
    std::optional<std::string> questionHeader;
    std::optional<std::string> questionText;
    /// "Wants to run " and the tool, and the tool's detail.
    std::optional<std::string> permissionLine;
    std::optional<std::string> permissionDetail;
    /// The plan and its title, when the agent presents one.
    std::optional<std::string> plan;
    std::string planTitle;
    /// The first 1,500 characters of the last message, when the preview shows.
    std::optional<std::string> preview;
    /// Label and address of each evidence capsule, when the setting shows them
    /// (ReplyStrip::evidenceCapsules).
    std::vector<std::pair<std::string, std::string>> evidence;
    bool scopePicker = false;
    bool typedAnswer = false;
    /// The first question's id, for the typed answer's identifiers.
    std::string questionID;
    std::vector<ChoiceBubble> choices;
    /// The operation menu's "Back" after its choices.
    bool back = false;
    std::vector<std::string> quickReplies;

    bool operator==(const ReplyStripFace&) const = default;

    /// `conversationHasEntries`: whether the app holds conversation entries for the pane;
    /// `newestReply`: the agent's newest reply whole, where the app holds it.
    static ReplyStripFace of(const AttentionEntry& entry, const TolvanConfig& config,
                             bool usesShortcuts, bool hasCustomAnswer, bool hasSessionAnswer,
                             bool conversationHasEntries,
                             std::optional<std::string_view> newestReply = std::nullopt);
};

namespace ReplyStrip {
/// The header's waiting time at `now` for an item waiting since `since`: "· waiting now" under
/// a minute, then in minutes ("· waiting 12 min"), hours ("· waiting 3 h") and days
/// ("· waiting 200 d"); a time ahead of `now` reads "now".
std::string waitingText(Date since, Date now);
/// The plan and the last message are shown as their Markdown source: "conversation.markdown"
/// is "raw".
bool rawMarkdown(const TolvanConfig& config);
/// The symbol and title of a kind ("questionmark.bubble.fill", "Question").
std::pair<std::string, std::string> kindFace(AttentionKind kind);
/// Whether a picked choice goes to the session answer: only with the picker shown, set to
/// "This session", and a session answer to call.
bool choiceGoesToSession(const ReplyStripFace& face, MenuSelectionScope scope,
                         bool hasSessionAnswer);
/// The typed answer to send: the draft trimmed of white space and line breaks; nothing when
/// sending or when nothing is left.
std::optional<std::string> typedSubmission(const std::string& draft, bool sending);
/// The first non-empty line with "#" and spaces trimmed from both ends; "Plan" without one.
std::string planTitle(const std::string& plan);
/// Text trimmed of white space and line breaks at both ends.
std::string trimmed(const std::string& text);
/// A choice as the user reads it: without the key hint the agent prints after it for its own
/// terminal ("No, and tell Claude what to do differently (esc)" reads without " (esc)"). The
/// answer still names the choice as the agent wrote it.
std::string choiceLabel(const std::string& choice);
/// The evidence row's capsules, label and address, in the card's order: one per distinct link
/// (addresses that differ only by a fragment or a closing "/" are one link, the first kept);
/// an address with a scheme but no host (a placeholder such as "https://..." in the agent's
/// text) is no link and gets none. Two links that would read alike (three pages of one host)
/// each read their host and path instead, so that no two capsules look the same.
std::vector<std::pair<std::string, std::string>>
evidenceCapsules(const std::vector<Evidence>& evidence);
/// The card's evidence that the agent's newest reply links to: the strip answers that reply,
/// and the links of earlier ones are stale under it. The reply is `newestReply` (the whole of it,
/// where the app holds the conversation), else the card's last message, which is only its first
/// 1,200 characters; none without either.
std::vector<Evidence>
newestReplyEvidence(const Card& card, std::optional<std::string_view> newestReply = std::nullopt);
/// The entries that get a strip of their own, in order: those of the pane whose first pending
/// question is to be answered on its own; without any, the pane's current entry alone (nothing
/// without one).
std::vector<AttentionEntry> stripEntries(const std::vector<AttentionEntry>& entries,
                                         const AgentRef& pane,
                                         const std::optional<AttentionEntry>& current);
} // namespace ReplyStrip

/// The plan panel's heights, in points.
struct PlanHeights {
    /// 2000 without room; else at least 120 and the shown (or chosen) height plus room - 48.
    static double maximum(std::optional<double> room, std::optional<double> shown, double chosen);
    /// The chosen height within the maximum, at least 120.
    static double cap(double chosen, double maximum);
    /// The height a drag sets, from the start height it fixed at its first change.
    static double dragStart(std::optional<double> shown, double cap);
    static double dragged(double start, double translation, double maximum);
};

} // namespace tolvan
