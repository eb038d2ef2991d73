/*
 * Turns commands, their actions and their replies into JSON and back, and works out from an action
 * which pane it concerns, which lanes it runs on and whether its reply waits for a snapshot. An
 * action is a variant: its index picks the member name from `caseNames`, and a visitor writes the
 * payload under that name. Decoding runs the other way, from the one case name present in the
 * object to the branch that builds the payload. The variant, the name table, the visitor and the
 * decoding branches therefore have to stay in step. Malformed input is reported by throwing.
 */
#include "core/commands/Command.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Base64.hpp"

#include <array>
#include <cstdint>

namespace tolvan {
namespace {

// An empty list gives an empty array, not an absent member; the decoder relies on that, as it
// reads "keys" as a required array.
JSON encodeStrings(const std::vector<std::string>& items) {
    JSON::Array out;
    out.reserve(items.size());
    for (const std::string& item : items)
        out.emplace_back(item);
    return out;
}

// The elements have no names of their own, so each is decoded under the name of the list that
// holds it.
std::vector<std::string> decodeStrings(const JSON::Array& items, std::string_view key) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const JSON& item : items)
        out.push_back(coding::string(item, key));
    return out;
}

std::vector<CommandImage> decodeImages(const JSON::Object& o) {
    return coding::list<CommandImage>(coding::requiredArray(o, "images"),
                                      [](const JSON& item) { return CommandImage::decode(item); });
}

// Indexed by the variant's alternative number, so the order must be that of
// `CommandAction::Value`: `Input` is alternative 2 and caseNames[2] is "input". The compiler does
// not check the order, and a name out of place would write one action under another's name.
constexpr std::array<std::string_view, 12> caseNames = {"panex",
                                                        "beginPromptEditor",
                                                        "input",
                                                        "prompt",
                                                        "answer",
                                                        "swapAgent",
                                                        "prepareAgentSwap",
                                                        "confirmAgentSwap",
                                                        "cancelAgentSwap",
                                                        "agentSwapStatus",
                                                        "shell",
                                                        "sendNow"};

// Shared by `SwapAgent` and `PrepareAgentSwap`, which have the same four members; the case name
// around the object is what tells them apart.
template <typename Swap> JSON encodeSwap(const Swap& s) {
    JSON::Object o{{"pane", s.pane}, {"kind", s.kind}, {"from", s.from}};
    coding::put(o, "session", s.session);
    return o;
}

// The braces fill the struct by position: pane, kind, from, session. The first three are plain
// strings, so reordering them in the struct would still compile and silently exchange their
// values.
template <typename Swap> Swap decodeSwap(const JSON::Object& o) {
    return Swap{coding::requiredString(o, "pane"), coding::requiredString(o, "kind"),
                coding::requiredString(o, "from"), coding::optionalString(o, "session")};
}

// Serves the confirm, cancel and status actions, again by position: pane first, then preparation.
template <typename Step> Step decodeStep(const JSON::Object& o) {
    return Step{coding::requiredString(o, "pane"), coding::requiredString(o, "preparation")};
}

// One overload for each alternative of the variant. `std::visit` needs them all, so a new action
// without an overload does not compile; its name in `caseNames` and its branch in `decodeCase` get
// no such check.
struct ActionEncoder {
    JSON operator()(const CommandActions::Panex& a) const {
        return JSON::object({{"method", a.method}, {"params", a.params}});
    }
    JSON operator()(const CommandActions::BeginPromptEditor& a) const {
        return JSON::object({{"pane", a.pane}});
    }
    JSON operator()(const CommandActions::Input& a) const {
        JSON::Object o{{"pane", a.pane}, {"keys", encodeStrings(a.keys)}};
        coding::put(o, "text", a.text);
        if (a.edit)
            o.insert_or_assign("edit", a.edit->encode());
        return o;
    }
    JSON operator()(const CommandActions::Prompt& a) const {
        JSON::Object o{{"pane", a.pane},
                       {"text", a.text},
                       {"mode", rawValue(a.mode)},
                       {"images", coding::encodeList(a.images)}};
        coding::put(o, "typed", a.typed);
        coding::put(o, "editorLease", a.editorLease);
        // Tests presence, not truth: a `forPrompt` of false is written as false, and only an
        // absent one leaves the member out.
        if (a.forPrompt)
            o.insert_or_assign("forPrompt", *a.forPrompt);
        return o;
    }
    JSON operator()(const CommandActions::Answer& a) const {
        // The request goes under "_0", the name `decodeCase` reads it from; the images stand
        // beside it, not inside it.
        return JSON::object({{"_0", a.request.encode()}, {"images", coding::encodeList(a.images)}});
    }
    JSON operator()(const CommandActions::SwapAgent& a) const { return encodeSwap(a); }
    JSON operator()(const CommandActions::PrepareAgentSwap& a) const { return encodeSwap(a); }
    JSON operator()(const CommandActions::ConfirmAgentSwap& a) const {
        return JSON::object({{"pane", a.pane}, {"preparation", a.preparation}});
    }
    JSON operator()(const CommandActions::CancelAgentSwap& a) const {
        return JSON::object({{"pane", a.pane}, {"preparation", a.preparation}});
    }
    JSON operator()(const CommandActions::AgentSwapStatus& a) const {
        return JSON::object({{"pane", a.pane}, {"preparation", a.preparation}});
    }
    JSON operator()(const CommandActions::Shell& a) const {
        JSON::Object o{{"command", a.command}};
        coding::put(o, "pane", a.pane);
        return o;
    }
    JSON operator()(const CommandActions::SendNow& a) const {
        return JSON::object({{"message", a.message}});
    }
};

// Builds the payload of the case that `CommandAction::decode` found. The name goes into the error
// text, so a payload that is not an object is reported as, for example, the value of "prompt".
CommandAction decodeCase(std::string_view name, const JSON& value) {
    const JSON::Object& o =
        coding::object(value, std::string("the value of \"") + std::string(name) + "\"");
    if (name == "panex") {
        const JSON& params = coding::required(o, "params");
        // Has to come before the dereference two statements on, which relies on the pointer not
        // being null.
        if (!params.asObject())
            throw JSONError("the value of \"params\" is not an object");
        return CommandActions::Panex{coding::requiredString(o, "method"), *params.asObject()};
    }
    if (name == "beginPromptEditor")
        return CommandActions::BeginPromptEditor{coding::requiredString(o, "pane")};
    if (name == "input") {
        CommandActions::Input a;
        a.pane = coding::requiredString(o, "pane");
        a.text = coding::optionalString(o, "text");
        a.keys = decodeStrings(coding::requiredArray(o, "keys"), "keys");
        if (const JSON* edit = coding::optional(o, "edit"))
            a.edit = PromptEdit::decode(*edit);
        return a;
    }
    if (name == "prompt") {
        CommandActions::Prompt a;
        a.pane = coding::requiredString(o, "pane");
        a.text = coding::requiredString(o, "text");
        a.typed = coding::optionalString(o, "typed");
        std::string mode = coding::requiredString(o, "mode");
        auto parsed = sendModeFromRawValue(mode);
        // An unknown mode is refused rather than left at the struct's default of `afterTurn`,
        // which would deliver the message at a time the sender did not ask for.
        if (!parsed)
            throw JSONError("unknown send mode \"" + mode + "\"");
        a.mode = *parsed;
        a.images = decodeImages(o);
        a.editorLease = coding::optionalString(o, "editorLease");
        a.forPrompt = coding::optionalBool(o, "forPrompt");
        return a;
    }
    if (name == "answer")
        return CommandActions::Answer{AnswerRequest::decode(coding::required(o, "_0")),
                                      decodeImages(o)};
    if (name == "swapAgent")
        return decodeSwap<CommandActions::SwapAgent>(o);
    if (name == "prepareAgentSwap")
        return decodeSwap<CommandActions::PrepareAgentSwap>(o);
    if (name == "confirmAgentSwap")
        return decodeStep<CommandActions::ConfirmAgentSwap>(o);
    if (name == "cancelAgentSwap")
        return decodeStep<CommandActions::CancelAgentSwap>(o);
    if (name == "agentSwapStatus")
        return decodeStep<CommandActions::AgentSwapStatus>(o);
    if (name == "shell")
        return CommandActions::Shell{coding::requiredString(o, "command"),
                                     coding::optionalString(o, "pane")};
    // Reached without a test of the name: "sendNow" is the one entry of `caseNames` not handled
    // above. A new case needs its own branch before this line, or its payload would be read as a
    // `SendNow`.
    return CommandActions::SendNow{coding::requiredString(o, "message")};
}

} // namespace

std::string_view rawValue(SendMode mode) {
    return mode == SendMode::afterTurn ? "after_turn" : "steer_now";
}

// The inverse of `rawValue`. The comparison is exact, so "After_Turn" or an empty text gives
// nothing.
std::optional<SendMode> sendModeFromRawValue(std::string_view text) {
    if (text == "after_turn")
        return SendMode::afterTurn;
    if (text == "steer_now")
        return SendMode::steerNow;
    return std::nullopt;
}

// ---- CommandImage ----

CommandImage CommandImage::inlineData(std::string data, std::string type,
                                      std::optional<std::string> name) {
    // Filled by position: data, staged, type, name. The nullopt is the staged reference, so
    // `requiresStagedFiles` is false for the result.
    return CommandImage{std::move(data), std::nullopt, std::move(type), std::move(name)};
}

CommandImage CommandImage::fromStaged(StagedAttachmentReference reference) {
    CommandImage image;
    image.type = reference.type;
    image.name = reference.name;
    // Moved last, because the two lines above still read the type and the name from the reference.
    image.staged = std::move(reference);
    return image;
}

JSON CommandImage::encode() const {
    JSON::Object o{{"type", type}};
    // `data` and `staged` are tested separately, and by presence: an image of zero bytes still
    // writes its "data" member, so it does not come back as an image without data.
    if (data)
        o.insert_or_assign("data", base64Encode(*data));
    if (staged)
        o.insert_or_assign("staged", staged->encode());
    coding::put(o, "name", name);
    return o;
}

CommandImage CommandImage::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a command image");
    CommandImage image;
    if (const JSON* data = coding::optional(o, "data")) {
        auto bytes = base64Decode(coding::string(*data, "data"));
        // Text that does not decode ends the whole decoding; the image is not kept with its bytes
        // missing.
        if (!bytes)
            throw JSONError("the value of \"data\" is not Base64");
        image.data = std::move(*bytes);
    }
    if (const JSON* staged = coding::optional(o, "staged"))
        image.staged = StagedAttachmentReference::decode(*staged);
    image.type = coding::requiredString(o, "type");
    image.name = coding::optionalString(o, "name");
    return image;
}

// ---- PromptEdit ----

JSON PromptEdit::encode() const {
    JSON::Object o{{"from", from}, {"to", to}};
    coding::put(o, "leaseID", leaseID);
    coding::put(o, "exact", exact);
    // Absent and false mean different things for `finish`, so an absent value has to stay out of
    // the object instead of being written as false.
    coding::put(o, "finish", finish);
    return o;
}

PromptEdit PromptEdit::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a prompt edit");
    return PromptEdit{coding::requiredString(o, "from"), coding::requiredString(o, "to"),
                      coding::optionalString(o, "leaseID"), coding::optionalBool(o, "exact"),
                      coding::optionalBool(o, "finish")};
}

// ---- CommandAction ----

std::string_view CommandAction::caseName() const {
    // The index is the position in `Value`: a `Shell` is alternative 10 and gives "shell". A
    // default-constructed action holds the first alternative and gives "panex".
    return caseNames[value.index()];
}

// The result decides the lane in `lanes` and, for a held command, the list the executor keeps it
// in. For a "pane.close" with "pane_id" set to "7" it is "7"; the same method without a text there
// gives nothing, and the action then counts as layout work.
std::optional<std::string> CommandAction::pane() const {
    using namespace CommandActions;
    return std::visit(
        [](const auto& a) -> std::optional<std::string> {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Panex>) {
                if (a.method != "pane.close")
                    return std::nullopt;
                if (const JSON* paneID = a.params.find("pane_id"))
                    if (const auto* text = paneID->asString())
                        return *text;
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, Answer>) {
                // An answer has no pane member of its own; the pane is the one recorded in the
                // fingerprint of the request it answers.
                return a.request.fingerprint.paneID;
            } else if constexpr (std::is_same_v<T, Shell> || std::is_same_v<T, SendNow>) {
                // A `Shell` may carry a pane, but it is passed over here, so the command runs on
                // the layout lane even when it names one.
                return std::nullopt;
            } else {
                // Taken by each alternative not named above, and compiles only if that type has a
                // `pane` member. A new action without one needs its own branch.
                return a.pane;
            }
        },
        value);
}

// The executor runs the command on the first lane returned and waits for the others from there, so
// the order matters. Closing pane "7" gives the layout lane, then the lane of "7"; a prompt to "7"
// gives the lane of "7" alone; a shell command gives the layout lane alone.
std::vector<CommandLane> CommandAction::lanes() const {
    std::optional<std::string> target = pane();
    if (as<CommandActions::Panex>()) {
        if (target)
            return {CommandLane::layout(), CommandLane::forPane(*target)};
        return {CommandLane::layout()};
    }
    if (!target)
        return {CommandLane::layout()};
    return {CommandLane::forPane(*target)};
}

// Prompts and answers are the two actions that carry images. One staged image among several inline
// ones is enough for true; an empty list gives false.
bool CommandAction::usesStagedAttachments() const {
    auto anyStaged = [](const std::vector<CommandImage>& images) {
        for (const CommandImage& image : images)
            if (image.requiresStagedFiles())
                return true;
        return false;
    };
    if (const auto* prompt = as<CommandActions::Prompt>())
        return anyStaged(prompt->images);
    if (const auto* answer = as<CommandActions::Answer>())
        return anyStaged(answer->images);
    return false;
}

// Written as a list of exceptions, so an action added later counts as changing the snapshot until
// it is named here. The executor publishes before it sends the final reply of those that do.
bool CommandAction::changesSnapshot() const {
    return !(as<CommandActions::BeginPromptEditor>() || as<CommandActions::Input>() ||
             as<CommandActions::AgentSwapStatus>() || as<CommandActions::SendNow>());
}

JSON CommandAction::encode() const {
    JSON::Object o;
    o.insert_or_assign(std::string(caseName()), std::visit(ActionEncoder{}, value));
    return o;
}

// Looks up each known name instead of walking the object's members, so a member with an unknown
// name is ignored. An empty object throws, and so does one holding both "input" and "prompt", at
// the second name found.
CommandAction CommandAction::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a command action");
    std::string_view found;
    const JSON* payload = nullptr;
    for (std::string_view name : caseNames) {
        if (const JSON* member = o.find(name)) {
            if (payload)
                throw coding::wrongCaseCount();
            found = name;
            payload = member;
        }
    }
    if (!payload)
        throw coding::wrongCaseCount();
    return decodeCase(found, *payload);
}

// ---- Command ----

JSON Command::encode() const {
    JSON::Object o{{"id", id}, {"action", action.encode()}};
    if (expectedReviewTarget)
        o.insert_or_assign("expectedReviewTarget", expectedReviewTarget->encode());
    return o;
}

Command Command::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a command");
    Command command;
    command.id = coding::requiredString(o, "id");
    // The action is required: a default `CommandAction` is an empty `panex` request, which must
    // not stand in for one the sender left out.
    command.action = CommandAction::decode(coding::required(o, "action"));
    if (const JSON* target = coding::optional(o, "expectedReviewTarget"))
        command.expectedReviewTarget = ReviewTarget::decode(*target);
    return command;
}

// ---- CommandReply ----

std::string_view rawValue(CommandReply::Status status) {
    switch (status) {
    case CommandReply::Status::held:
        return "held";
    case CommandReply::Status::queued:
        return "queued";
    case CommandReply::Status::done:
        return "done";
    case CommandReply::Status::failed:
        // `failed` leaves the switch for the return below, which also gives the function a result
        // for a value outside the enumeration.
        break;
    }
    return "failed";
}

// Searches by way of `rawValue`, so the texts are spelled in one place. A new status has to be
// added to this list as well, or its text would not be recognised.
std::optional<CommandReply::Status> commandReplyStatusFromRawValue(std::string_view text) {
    for (auto status : {CommandReply::Status::held, CommandReply::Status::queued,
                        CommandReply::Status::done, CommandReply::Status::failed})
        if (rawValue(status) == text)
            return status;
    return std::nullopt;
}

JSON CommandReply::encode() const {
    JSON::Object o{{"id", id}, {"status", rawValue(status)}};
    if (result)
        o.insert_or_assign("result", *result);
    coding::put(o, "error", error);
    return o;
}

CommandReply CommandReply::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a command reply");
    CommandReply reply;
    reply.id = coding::requiredString(o, "id");
    std::string status = coding::requiredString(o, "status");
    auto parsed = commandReplyStatusFromRawValue(status);
    // Without this check an unknown text would leave the default status, `done`, and the reply
    // would read as a success.
    if (!parsed)
        throw JSONError("unknown command reply status \"" + status + "\"");
    reply.status = *parsed;
    if (const JSON* result = coding::optional(o, "result"))
        reply.result = *result;
    reply.error = coding::optionalString(o, "error");
    return reply;
}

// ---- AgentDelivery ----

AgentDelivery AgentDeliveries::choose(AgentKind, const panex::AgentStatus& status, SendMode mode) {
    // A blocked agent's turn has not ended: its question, plan or permission stands where the
    // prompt box was, and only its answer may go there.
    if (mode == SendMode::afterTurn && (status.kind == panex::AgentStatus::Case::working ||
                                        status.kind == panex::AgentStatus::Case::blocked))
        return AgentDelivery::hold;
    // Reached for `steerNow` whatever the agent does, and for `afterTurn` when the agent is
    // neither working nor blocked. So `steerNow` to a blocked agent enters, and so does
    // `afterTurn` to one whose status is unknown.
    return AgentDelivery::enter;
}

// Not the opposite of the hold test in `choose`: an unknown status is not free, so it does not
// count as the end of a turn for a message already held, though a new message would be entered.
bool AgentDeliveries::isFree(const panex::AgentStatus& status) {
    return status.kind == panex::AgentStatus::Case::done ||
           status.kind == panex::AgentStatus::Case::idle;
}

} // namespace tolvan
