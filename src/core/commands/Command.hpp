#pragma once
// Commands: the durable, idempotent instructions a client sends one machine's tolvand, and the
// replies that answer them. Their JSON text is also what the command journal digests to tell a
// repeated command from a different one under the same identifier, so the form is reproduced
// member for member: optional members are left out when absent, lists are always written.

#include "agentkit/JSON.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/commands/ReviewTarget.hpp"
#include "core/panex/AgentKind.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "core/records/AttachmentTypes.hpp"
#include "panexkit/generated/PanexMethod.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvan {

/// When a message meets its agent.
enum class SendMode { afterTurn, steerNow };
/// "after_turn" or "steer_now".
std::string_view rawValue(SendMode mode);
/// The mode of a text; nothing for any other text.
std::optional<SendMode> sendModeFromRawValue(std::string_view text);

/// An image sent with a prompt or an answer: carried inline, or already uploaded to the
/// receiving daemon's staging area.
struct CommandImage {
    /// The image's bytes; written as padded Base64 text.
    std::optional<std::string> data;
    /// A file already uploaded to the receiving daemon's staging area.
    std::optional<StagedAttachmentReference> staged;
    /// The file type, from which a saved copy's extension is taken.
    std::string type;
    std::optional<std::string> name;

    /// An image carried inline.
    static CommandImage inlineData(std::string data, std::string type,
                                   std::optional<std::string> name = std::nullopt);
    /// An image already staged: `type` and `name` are copied from the reference.
    static CommandImage fromStaged(StagedAttachmentReference reference);

    /// True exactly when the image names a staged file.
    bool requiresStagedFiles() const { return staged.has_value(); }

    JSON encode() const;
    /// Throws JSONError on a missing or mistyped required member, or "data" that is not Base64.
    static CommandImage decode(const JSON& json);

    bool operator==(const CommandImage&) const = default;
};

/// An edit of an agent's prompt text: from what the sender saw to what it wants.
struct PromptEdit {
    std::string from;
    std::string to;
    /// The exact prompt editor lease to edit through.
    std::optional<std::string> leaseID;
    /// True: only through the exact prompt editor, never by keystrokes.
    std::optional<bool> exact;
    /// Absent: the lease's text becomes `to` and stays open; true: completed with `to`; false:
    /// ended without saving.
    std::optional<bool> finish;

    JSON encode() const;
    static PromptEdit decode(const JSON& json);

    bool operator==(const PromptEdit&) const = default;
};

/// The serial lane a command runs on: one pane's, or the one lane of layout and machine-wide
/// work.
struct CommandLane {
    /// The pane; nothing for the layout lane.
    std::optional<std::string> pane;

    static CommandLane layout() { return CommandLane{}; }
    static CommandLane forPane(std::string pane) { return CommandLane{std::move(pane)}; }
    bool isLayout() const { return !pane.has_value(); }

    bool operator==(const CommandLane&) const = default;
};

/// The cases of a command's action, one struct each, members in their wire order.
namespace CommandActions {
struct Panex {
    std::string method;
    JSON::Object params;
    bool operator==(const Panex&) const = default;
};
struct BeginPromptEditor {
    std::string pane;
    bool operator==(const BeginPromptEditor&) const = default;
};
struct Input {
    std::string pane;
    std::optional<std::string> text;
    std::vector<std::string> keys;
    std::optional<PromptEdit> edit;
    bool operator==(const Input&) const = default;
};
struct Prompt {
    std::string pane;
    std::string text;
    std::optional<std::string> typed;
    SendMode mode = SendMode::afterTurn;
    std::vector<CommandImage> images;
    std::optional<std::string> editorLease;
    /// Written for the agent's own prompt line (a message from the composer): never typed while
    /// the pane waits on a question, a permission or a menu, whose answer it would become.
    /// Absent from older clients.
    std::optional<bool> forPrompt;
    bool operator==(const Prompt&) const = default;
};
struct Answer {
    AnswerRequest request;
    std::vector<CommandImage> images;
    bool operator==(const Answer&) const = default;
};
struct SwapAgent {
    std::string pane;
    std::string kind;
    std::string from;
    std::optional<std::string> session;
    bool operator==(const SwapAgent&) const = default;
};
struct PrepareAgentSwap {
    std::string pane;
    std::string kind;
    std::string from;
    std::optional<std::string> session;
    bool operator==(const PrepareAgentSwap&) const = default;
};
struct ConfirmAgentSwap {
    std::string pane;
    std::string preparation;
    bool operator==(const ConfirmAgentSwap&) const = default;
};
struct CancelAgentSwap {
    std::string pane;
    std::string preparation;
    bool operator==(const CancelAgentSwap&) const = default;
};
struct AgentSwapStatus {
    std::string pane;
    std::string preparation;
    bool operator==(const AgentSwapStatus&) const = default;
};
struct Shell {
    std::string command;
    /// Only the pane to make active first; the command does not act on its agent.
    std::optional<std::string> pane;
    bool operator==(const Shell&) const = default;
};
struct SendNow {
    /// The identifier of the held command to deliver.
    std::string message;
    bool operator==(const SendNow&) const = default;
};
} // namespace CommandActions

namespace detail {
/// A generated parameter record as JSON; its coders header must be included where this is used
/// (the multiplexer's `encode` is found through the record's namespace).
template <typename Params> JSON panexParamsJSON(const Params& params) {
    return jsonFromPanex(encode(params));
}
} // namespace detail

/// What a command does. Written as an object with exactly one member named after the case.
struct CommandAction {
    using Value = std::variant<CommandActions::Panex, CommandActions::BeginPromptEditor,
                               CommandActions::Input, CommandActions::Prompt,
                               CommandActions::Answer, CommandActions::SwapAgent,
                               CommandActions::PrepareAgentSwap, CommandActions::ConfirmAgentSwap,
                               CommandActions::CancelAgentSwap, CommandActions::AgentSwapStatus,
                               CommandActions::Shell, CommandActions::SendNow>;
    Value value;

    CommandAction() = default;
    template <typename Case> CommandAction(Case c) : value(std::move(c)) {}

    /// The action for one typed multiplexer request: its wire name and its parameters as an
    /// object (an empty one when they cannot be written as one). Never fails.
    template <typename Request> static CommandAction panex(const Request& request) {
        JSON params = detail::panexParamsJSON(request.params);
        CommandActions::Panex action{std::string(::panex::rawValue(Request::method)), {}};
        if (JSON::Object* object = params.asObject())
            action.params = std::move(*object);
        return action;
    }

    /// The case name ("panex", "prompt", ...).
    std::string_view caseName() const;
    /// The pane the action acts on; nothing for `shell`, `sendNow` and every `panex` but a
    /// "pane.close" whose "pane_id" is a text.
    std::optional<std::string> pane() const;
    /// The lanes the action holds while it runs, in order; never empty, the layout lane first.
    std::vector<CommandLane> lanes() const;
    /// True for a prompt or answer with at least one staged image.
    bool usesStagedAttachments() const;
    /// True for the actions whose final reply waits for the next published snapshot.
    bool changesSnapshot() const;

    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }

    JSON encode() const;
    /// Throws JSONError("Invalid number of keys found, expected one.") unless exactly one case
    /// name is present, and JSONError for a missing or mistyped member inside the case.
    static CommandAction decode(const JSON& json);

    bool operator==(const CommandAction&) const = default;
};

/// One durable, idempotent instruction for one machine.
struct Command {
    std::string id;
    CommandAction action;
    /// On commands that deliver review feedback: the target the feedback was written for.
    std::optional<ReviewTarget> expectedReviewTarget;

    JSON encode() const;
    static Command decode(const JSON& json);

    bool operator==(const Command&) const = default;
};

/// A command's reply. A command gets at most one final reply, perhaps after held ones.
struct CommandReply {
    enum class Status { held, queued, done, failed };

    std::string id;
    Status status = Status::done;
    /// The action's result; present-and-null is written as "result": null.
    std::optional<JSON> result;
    std::optional<std::string> error;

    /// True for every status but held.
    bool isFinal() const { return status != Status::held; }

    static CommandReply held(std::string id) { return {std::move(id), Status::held, {}, {}}; }
    static CommandReply failed(std::string id, std::string error) {
        return {std::move(id), Status::failed, {}, std::move(error)};
    }

    JSON encode() const;
    /// A "result" that is null reads as absent.
    static CommandReply decode(const JSON& json);

    bool operator==(const CommandReply&) const = default;
};

/// "held", "queued", "done" or "failed".
std::string_view rawValue(CommandReply::Status status);
/// The status of a text; nothing for any other text.
std::optional<CommandReply::Status> commandReplyStatusFromRawValue(std::string_view text);

/// How a message meets its agent: typed now, or held until the agent's turn ends.
enum class AgentDelivery { enter, hold };

namespace AgentDeliveries {
/// Hold exactly when the message waits for the turn and the agent is working or blocked (its
/// question, plan or permission is not the turn's end); the agent kind plays no part.
AgentDelivery choose(AgentKind kind, const panex::AgentStatus& status, SendMode mode);
/// True for done and idle: the agent can take a held message now.
bool isFree(const panex::AgentStatus& status);
} // namespace AgentDeliveries

} // namespace tolvan

template <> struct std::hash<tolvan::CommandLane> {
    std::size_t operator()(const tolvan::CommandLane& lane) const noexcept {
        return lane.pane ? std::hash<std::string>()(*lane.pane) ^ 0x9e3779b97f4a7c15ULL : 0;
    }
};
