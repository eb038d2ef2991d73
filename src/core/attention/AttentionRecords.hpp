#pragma once
// The plain values that say what needs the user and what one machine looks like at one moment:
// fingerprints, evidence links, cards, attention items, output watches and machine snapshots.
// They cross the wire between daemon, app and phone as JSON, so member names, which members may
// be missing and the text forms are fixed.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "agentkit/StatusLine.hpp"
#include "core/attention/SharedList.hpp"
#include "core/config/AttentionKind.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/panex/PanexAgent.hpp"
#include "core/panex/PanexTab.hpp"
#include "core/panex/PanexWorkspace.hpp"
#include "core/panex/TabLayout.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// The kind as its wire name; reading throws JSONError for any other value.
JSON encodeAttentionKind(AttentionKind kind);
AttentionKind decodeAttentionKind(const JSON& json);

/// The identity of one waiting state of one pane; answers name it, which makes them idempotent.
struct Fingerprint {
    std::string machine;
    std::string paneID;
    std::int64_t stateChangeSeq = 0;
    AttentionKind kind = AttentionKind::question;
    std::string contentHash;

    bool operator==(const Fingerprint&) const = default;

    /// The content hash of a text (64-bit FNV-1a, lower-case hexadecimal).
    static std::string hash(std::string_view text) { return fingerprintHash(text); }
    /// "machine/pane#seq/kind/hash".
    std::string description() const;

    JSON encode() const;
    static Fingerprint decode(const JSON& json);
};

/// One link found in an agent's conversation.
struct Evidence {
    enum class Kind { pullRequest, ci, ticket, image, link };

    Kind kind = Kind::link;
    std::string label;
    std::string url;

    bool operator==(const Evidence&) const = default;

    /// "pullRequest", "ci", "ticket", "image", "link".
    static std::string_view kindName(Kind kind);

    JSON encode() const;
    static Evidence decode(const JSON& json);
};

/// What is shown for one pane's agent with an attention item.
struct Card {
    std::string machine;
    std::string paneID;
    std::string workspaceID;
    std::string space;
    std::string title;
    AgentKind agentKind = AgentKind::other;
    std::string agentDisplayName;
    panex::AgentStatus status;
    std::string cwd;
    std::optional<std::string> branch;
    std::optional<std::string> asked;
    std::vector<std::string> did;
    std::optional<Pending> pending;
    std::optional<std::string> lastMessage;
    std::optional<std::string> screenTail;
    std::vector<Evidence> evidence;
    bool hasRecord = false;
    std::optional<Date> lastActivity;

    bool operator==(const Card&) const = default;

    JSON encode() const;
    /// A missing "agentDisplayName" takes the display name of the agent kind.
    static Card decode(const JSON& json);
};

/// One entry of the attention queue.
struct AttentionItem {
    AttentionKind kind = AttentionKind::question;
    Fingerprint fingerprint;
    Card card;
    std::optional<Date> waitingSince;
    std::int64_t stateChangeSeq = 0;
    std::int64_t revision = 0;
    bool screenAsking = false;
    std::vector<std::string> choices;
    std::optional<std::string> screenQuestion;
    /// The run of its pane the item was seen in: a token its daemon mints each time the pane's
    /// agent starts over, so that an answer given for this item is told from one for the same
    /// question asked again at the same place. Absent from a daemon that does not keep runs.
    std::optional<std::string> run;

    AttentionItem() = default;
    /// Takes the first seven fields as given and derives `choices` and `screenQuestion` from the
    /// card's pending, the option labels read from the screen (`menu`) and the screen question.
    AttentionItem(AttentionKind kind, Fingerprint fingerprint, Card card,
                  std::optional<Date> waitingSince, std::int64_t stateChangeSeq,
                  std::int64_t revision, bool screenAsking, std::vector<std::string> menu,
                  std::optional<std::string> screenQuestion);

    bool operator==(const AttentionItem&) const = default;

    /// The fingerprint's text form.
    std::string id() const { return fingerprint.description(); }
    /// The question the item asks, as the fleet summaries show it.
    std::optional<std::string> questionText() const;
    /// The replies to offer: a finished item's choices first, then the quick replies not equal
    /// (ignoring case) to one of those choices.
    std::vector<std::string> followUps(const std::vector<std::string>& quickReplies) const;

    JSON encode() const;
    static AttentionItem decode(const JSON& json);
};

/// The fixed choices of a plan and of a permission when the screen shows no menu.
const std::vector<std::string>& planChoices();
const std::vector<std::string>& permissionChoices();

/// A request to be told when a pane prints a text.
struct OutputWatch {
    std::string id;
    std::string pane;
    std::string text;
    Date since;
    std::optional<Date> firedAt;
    std::optional<std::string> line;

    bool operator==(const OutputWatch&) const = default;

    JSON encode() const;
    static OutputWatch decode(const JSON& json);
};

/// One machine at one moment.
struct MachineSnapshot {
    std::string machine;
    Date takenAt;
    // The lists share their elements with the snapshots made before and after this one (see
    // SharedList): a copy or a snapshot that differs in one pane costs pointers.
    SharedList<PanexWorkspace> workspaces;
    SharedList<PanexAgent> agents;
    SharedList<AttentionItem> queue;
    std::optional<SharedList<PanexTab>> tabs;
    std::optional<SharedList<TabLayout>> layouts;
    std::optional<SharedMap<std::string, StatusLine>> statusLines;
    std::optional<std::vector<OutputWatch>> watches;
    std::optional<Date> panexDownSince;

    bool operator==(const MachineSnapshot&) const = default;

    JSON encode() const;
    static MachineSnapshot decode(const JSON& json);
};

} // namespace tolvan
