/*
 * Turns the attention queue's records into JSON and back, and works out the choices, question text
 * and follow-up replies that a queue item offers. Encoding and decoding nest the same way: a
 * snapshot holds items, an item holds a fingerprint and a card, and a card holds evidence and
 * perhaps a pending request. A decoder fills a local value field by field and returns it at the
 * end, so an exception on the way leaves the caller with no half-filled record. The keys are plain
 * literals repeated in each encode and decode pair, so a renamed key has to change in both.
 */
#include "core/attention/AttentionRecords.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/config/QueueOptions.hpp"
#include "core/panex/ModelCoding.hpp"
#include "platform/Text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tolvan {

using coding::optionalString;
using coding::requiredString;

JSON encodeAttentionKind(AttentionKind kind) {
    return std::string(wireName(kind));
}

// A value that is not a string and a string that names no kind both fall through to the same
// throw, so an unknown kind is never replaced by a default.
AttentionKind decodeAttentionKind(const JSON& json) {
    if (const auto* text = json.asString())
        if (auto kind = attentionKindFromWireName(*text))
            return *kind;
    throw JSONError("not an attention kind");
}

namespace {

// The key is looked up inside the lambda, not before it, so a failed lookup passes through
// modelcoding::at with the key just as a failed decode does.
AttentionKind requiredKind(const JSON::Object& object, std::string_view key) {
    return modelcoding::at(key, [&] { return decodeAttentionKind(coding::required(object, key)); });
}

// Items are checked one at a time under the list's own key; no index is passed along.
std::vector<std::string> stringList(const JSON::Array& items, std::string_view key) {
    return coding::list<std::string>(items,
                                     [&](const JSON& item) { return coding::string(item, key); });
}

JSON encodeStrings(const std::vector<std::string>& items) {
    JSON::Array out;
    out.reserve(items.size());
    for (const std::string& item : items)
        out.emplace_back(item);
    return out;
}

// A std::set is walked in sorted order, so equal sets give the same array however they were
// filled.
JSON encodeStringSet(const std::set<std::string>& items) {
    JSON::Array out;
    out.reserve(items.size());
    for (const std::string& item : items)
        out.emplace_back(item);
    return out;
}

} // namespace

// ---- Fingerprint ----

std::string Fingerprint::description() const {
    // Machine "m1", pane "p3", sequence 12 and hash "ab" give "m1/p3#12/", then the kind's wire
    // name, then "/ab". decode() reads the JSON object below and never parses this text.
    return fmt::format("{}/{}#{}/{}/{}", machine, paneID, stateChangeSeq, wireName(kind),
                       contentHash);
}

JSON Fingerprint::encode() const {
    return JSON::object({{"machine", machine},
                         {"paneID", paneID},
                         {"stateChangeSeq", stateChangeSeq},
                         {"kind", encodeAttentionKind(kind)},
                         {"contentHash", contentHash}});
}

Fingerprint Fingerprint::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "fingerprint");
    Fingerprint out;
    out.machine = requiredString(o, "machine");
    out.paneID = requiredString(o, "paneID");
    out.stateChangeSeq = coding::requiredInt(o, "stateChangeSeq");
    out.kind = requiredKind(o, "kind");
    out.contentHash = requiredString(o, "contentHash");
    return out;
}

// ---- Evidence ----

std::string_view Evidence::kindName(Kind kind) {
    // The switch has no default, which lets a compiler warn when a new enumerator lacks a case.
    // The return after it covers a value outside the enumerators.
    switch (kind) {
    case Kind::pullRequest:
        return "pullRequest";
    case Kind::ci:
        return "ci";
    case Kind::ticket:
        return "ticket";
    case Kind::image:
        return "image";
    case Kind::link:
        return "link";
    }
    return "link";
}

JSON Evidence::encode() const {
    return JSON::object({{"kind", kindName(kind)}, {"label", label}, {"url", url}});
}

Evidence Evidence::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "evidence");
    Evidence out;
    const std::string kind = requiredString(o, "kind");
    bool known = false;
    // Matching goes through kindName(), so the spellings live in one place. This list is separate,
    // though: a new Kind has to be added here as well, or encode() would write a name that
    // decode() rejects.
    for (Kind candidate : {Kind::pullRequest, Kind::ci, Kind::ticket, Kind::image, Kind::link}) {
        if (kindName(candidate) == kind) {
            out.kind = candidate;
            known = true;
        }
    }
    // out.kind holds some value even when nothing matched, so the flag is what tells an unknown
    // name from a real match.
    if (!known)
        throw JSONError("kind: not an evidence kind");
    out.label = requiredString(o, "label");
    out.url = requiredString(o, "url");
    return out;
}

// ---- Card ----

JSON Card::encode() const {
    JSON::Object o{{"machine", machine},
                   {"paneID", paneID},
                   {"workspaceID", workspaceID},
                   {"space", space},
                   {"title", title},
                   {"agentKind", encodeAgentKind(agentKind)},
                   {"agentDisplayName", agentDisplayName},
                   {"status", status.text()},
                   {"cwd", cwd},
                   {"did", encodeStrings(did)},
                   {"evidence", coding::encodeList(evidence)},
                   {"hasRecord", hasRecord}};
    coding::put(o, "branch", branch);
    coding::put(o, "asked", asked);
    // The key is written only when there is a pending request; decode() takes a missing key as
    // none and leaves the field unset.
    if (pending)
        o.insert_or_assign("pending", pending->encode());
    coding::put(o, "lastMessage", lastMessage);
    coding::put(o, "screenTail", screenTail);
    coding::put(o, "lastActivity", lastActivity);
    return o;
}

Card Card::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "card");
    Card out;
    out.machine = requiredString(o, "machine");
    out.paneID = requiredString(o, "paneID");
    out.workspaceID = requiredString(o, "workspaceID");
    out.space = requiredString(o, "space");
    out.title = requiredString(o, "title");
    out.agentKind = modelcoding::at(
        "agentKind", [&] { return decodeAgentKind(coding::required(o, "agentKind")); });
    // The fallback is made from out.agentKind, so the kind has to be decoded before this line.
    // encode() always writes the name; the fallback serves JSON that lacks it.
    out.agentDisplayName =
        optionalString(o, "agentDisplayName").value_or(std::string(displayName(out.agentKind)));
    out.status = panex::AgentStatus::fromText(requiredString(o, "status"));
    out.cwd = requiredString(o, "cwd");
    out.branch = optionalString(o, "branch");
    out.asked = optionalString(o, "asked");
    out.did = stringList(coding::requiredArray(o, "did"), "did");
    if (const JSON* pending = coding::optional(o, "pending"))
        out.pending = modelcoding::at("pending", [&] { return Pending::decode(*pending); });
    out.lastMessage = optionalString(o, "lastMessage");
    out.screenTail = optionalString(o, "screenTail");
    // The array lookup sits inside the lambda too, so a missing list and a bad entry are both
    // reported through the same "evidence" step.
    out.evidence = modelcoding::at("evidence", [&] {
        return coding::list<Evidence>(coding::requiredArray(o, "evidence"), Evidence::decode);
    });
    out.hasRecord = coding::requiredBool(o, "hasRecord");
    out.lastActivity = coding::optionalDate(o, "lastActivity");
    return out;
}

// ---- AttentionItem ----

const std::vector<std::string>& planChoices() {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. The constructor copies from it and leaves the shared list unchanged.
    static const std::vector<std::string> choices = {"Implement the plan", "Critique", "Revise"};
    return choices;
}

const std::vector<std::string>& permissionChoices() {
    static const std::vector<std::string> choices = {"Allow", "Allow for session", "Deny"};
    return choices;
}

// Chooses what the user can pick. A pending request in the card decides first, and the menu read
// for the item is used where that request gives no choices of its own. card_ has been moved into
// the member by the time the body runs, so the body must read card. The body leaves run alone.
AttentionItem::AttentionItem(AttentionKind kind_, Fingerprint fingerprint_, Card card_,
                             std::optional<Date> waitingSince_, std::int64_t stateChangeSeq_,
                             std::int64_t revision_, bool screenAsking_,
                             std::vector<std::string> menu,
                             std::optional<std::string> screenQuestion_)
    : kind(kind_), fingerprint(std::move(fingerprint_)), card(std::move(card_)),
      waitingSince(waitingSince_), stateChangeSeq(stateChangeSeq_), revision(revision_),
      screenAsking(screenAsking_) {
    // Without a pending request the menu and the screen's question are all there is to show. This
    // is the one path that stores screenQuestion_; on the others it is dropped, as questionText()
    // answers from the request.
    if (!card.pending) {
        choices = std::move(menu);
        screenQuestion = std::move(screenQuestion_);
        return;
    }
    const auto& value = card.pending->value;
    if (const auto* questions = std::get_if<PendingQuestion>(&value)) {
        if (questions->questions.empty()) {
            choices = std::move(menu);
        } else {
            // Only the first question counts, matching questionText(). With two questions whose
            // first offers "Yes" and "No", choices becomes those two labels and the second
            // question adds nothing. A first question without options leaves choices empty, even
            // if the menu had entries.
            for (const QuestionOption& option : questions->questions.front().options)
                choices.push_back(option.label);
        }
    } else if (std::holds_alternative<PendingPlan>(value)) {
        // A menu that was found replaces the standard list whole; the two are never merged. An
        // empty menu gives "Implement the plan", "Critique" and "Revise".
        choices = menu.empty() ? planChoices() : std::move(menu);
    } else {
        // Whatever is neither a question nor a plan is handled as a permission request, as
        // questionText() does in its last step.
        choices = menu.empty() ? permissionChoices() : std::move(menu);
    }
}

// Gives the line that says what is being asked. A pending request always takes precedence: if its
// question list is empty the result is no text, and screenQuestion is not used in its place.
std::optional<std::string> AttentionItem::questionText() const {
    if (!card.pending)
        return screenQuestion;
    const auto& value = card.pending->value;
    if (const auto* questions = std::get_if<PendingQuestion>(&value)) {
        if (questions->questions.empty())
            return std::nullopt;
        return questions->questions.front().text;
    }
    if (const auto* plan = std::get_if<PendingPlan>(&value))
        return firstLine(plan->plan);
    // std::get throws std::bad_variant_access for any other alternative, so a new kind of pending
    // request needs its own branch above. Tool "Bash" with detail "ls" reads "Bash: ls".
    const auto& permission = std::get<PendingPermission>(value);
    return permission.tool + ": " + permission.detail;
}

// Puts a finished item's own choices first, then the quick replies that do not repeat one of them
// when case is ignored. Choices {"Critique"} with replies {"critique", "Continue"} give
// {"Critique", "Continue"}. For other kinds the choices are left out and the replies come back
// unchanged.
std::vector<std::string>
AttentionItem::followUps(const std::vector<std::string>& quickReplies) const {
    std::vector<std::string> out;
    std::vector<std::string> folded;
    if (kind == AttentionKind::finished) {
        for (const std::string& choice : choices) {
            out.push_back(choice);
            folded.push_back(text::caseFold(choice));
        }
    }
    // Replies are compared with the choices only, since their keys are not added to folded: a
    // reply listed twice stays twice.
    for (const std::string& reply : quickReplies) {
        const std::string key = text::caseFold(reply);
        if (std::find(folded.begin(), folded.end(), key) == folded.end())
            out.push_back(reply);
    }
    return out;
}

JSON AttentionItem::encode() const {
    // The menu given to the constructor is not written, only the choices that came out of it.
    JSON::Object o{{"kind", encodeAttentionKind(kind)},
                   {"fingerprint", fingerprint.encode()},
                   {"card", card.encode()},
                   {"stateChangeSeq", stateChangeSeq},
                   {"revision", revision},
                   {"screenAsking", screenAsking},
                   {"choices", encodeStrings(choices)}};
    coding::put(o, "waitingSince", waitingSince);
    coding::put(o, "screenQuestion", screenQuestion);
    coding::put(o, "run", run);
    return o;
}

AttentionItem AttentionItem::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "attention item");
    // Starts from an empty item instead of the deriving constructor, so choices and screenQuestion
    // come back as they were sent and are not worked out again from the card.
    AttentionItem out;
    out.kind = requiredKind(o, "kind");
    out.fingerprint = modelcoding::at(
        "fingerprint", [&] { return Fingerprint::decode(coding::required(o, "fingerprint")); });
    out.card = modelcoding::at("card", [&] { return Card::decode(coding::required(o, "card")); });
    out.waitingSince = coding::optionalDate(o, "waitingSince");
    out.stateChangeSeq = coding::requiredInt(o, "stateChangeSeq");
    out.revision = coding::requiredInt(o, "revision");
    out.screenAsking = coding::requiredBool(o, "screenAsking");
    out.choices = stringList(coding::requiredArray(o, "choices"), "choices");
    out.screenQuestion = optionalString(o, "screenQuestion");
    out.run = optionalString(o, "run");
    return out;
}

// ---- OutputWatch ----

JSON OutputWatch::encode() const {
    // since is turned into text here and read back by coding::date, so the two formats must keep
    // matching. A watch always has it, while firedAt and line may be unset.
    JSON::Object o{{"id", id}, {"pane", pane}, {"text", text}, {"since", isoDateText(since)}};
    coding::put(o, "firedAt", firedAt);
    coding::put(o, "line", line);
    return o;
}

OutputWatch OutputWatch::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "output watch");
    OutputWatch out;
    out.id = requiredString(o, "id");
    out.pane = requiredString(o, "pane");
    out.text = requiredString(o, "text");
    out.since = coding::date(coding::required(o, "since"), "since");
    out.firedAt = coding::optionalDate(o, "firedAt");
    out.line = optionalString(o, "line");
    return out;
}

// ---- MachineSnapshot ----

namespace {

// Serves any element type that has an encode() method; the list is only read, and its order is
// kept.
template <typename T> JSON encodeShared(const SharedList<T>& items) {
    JSON::Array out;
    out.reserve(items.size());
    for (const T& item : items)
        out.push_back(item.encode());
    return out;
}

} // namespace

JSON MachineSnapshot::encode() const {
    JSON::Object o{{"machine", machine},
                   {"takenAt", isoDateText(takenAt)},
                   {"workspaces", encodeShared(workspaces)},
                   {"agents", encodeShared(agents)},
                   {"queue", encodeShared(queue)}};
    // Unset and empty are different here: an unset list leaves its key out, an empty one writes an
    // empty array. decode() keeps that difference, so a reader can tell "not given" from "none".
    if (tabs)
        o.insert_or_assign("tabs", encodeShared(*tabs));
    if (layouts)
        o.insert_or_assign("layouts", encodeShared(*layouts));
    // Written as an object with the pane as key, not as an array, so each pane has at most one
    // line.
    if (statusLines) {
        JSON::Object lines;
        for (const auto& [pane, line] : *statusLines)
            lines.insert_or_assign(pane, line.encode());
        o.insert_or_assign("statusLines", std::move(lines));
    }
    if (watches)
        o.insert_or_assign("watches", coding::encodeList(*watches));
    coding::put(o, "panexDownSince", panexDownSince);
    return o;
}

MachineSnapshot MachineSnapshot::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "snapshot");
    MachineSnapshot out;
    out.machine = requiredString(o, "machine");
    out.takenAt = coding::date(coding::required(o, "takenAt"), "takenAt");
    out.workspaces = modelcoding::at("workspaces", [&] {
        return coding::list<PanexWorkspace>(coding::requiredArray(o, "workspaces"),
                                            PanexWorkspace::decode);
    });
    out.agents = modelcoding::at("agents", [&] {
        return coding::list<PanexAgent>(coding::requiredArray(o, "agents"), PanexAgent::decode);
    });
    out.queue = modelcoding::at("queue", [&] {
        return coding::list<AttentionItem>(coding::requiredArray(o, "queue"),
                                           AttentionItem::decode);
    });
    // Assigned only when the array is there; otherwise the optional stays unset, as it was before
    // encoding.
    if (const JSON::Array* tabs = coding::optionalArray(o, "tabs"))
        out.tabs = modelcoding::at("tabs",
                                   [&] { return coding::list<PanexTab>(*tabs, PanexTab::decode); });
    if (const JSON::Array* layouts = coding::optionalArray(o, "layouts"))
        out.layouts = modelcoding::at(
            "layouts", [&] { return coding::list<TabLayout>(*layouts, TabLayout::decode); });
    if (const JSON* lines = coding::optional(o, "statusLines")) {
        const JSON::Object& map = coding::object(*lines, "statusLines");
        std::map<std::string, StatusLine> out_lines;
        for (const auto& member : map) {
            const JSON& line = member.second;
            // Errors in a line are reported under "statusLines" as a whole; the pane's key is not
            // passed along.
            out_lines.emplace(member.first, modelcoding::at("statusLines", [&] {
                                  return StatusLine::decode(line);
                              }));
        }
        // Assigned even when the map is empty, so an empty object comes back as a set but empty
        // map and not as unset.
        out.statusLines = std::move(out_lines);
    }
    if (const JSON::Array* watches = coding::optionalArray(o, "watches"))
        out.watches = modelcoding::at(
            "watches", [&] { return coding::list<OutputWatch>(*watches, OutputWatch::decode); });
    out.panexDownSince = coding::optionalDate(o, "panexDownSince");
    return out;
}

// ---- QueueOptions ----

JSON QueueOptions::encode() const {
    return JSON::object({{"order", order},
                         {"includeFinished", includeFinished},
                         {"finishedAfterSeconds", finishedAfterSeconds},
                         {"questionMarkers", encodeStrings(questionMarkers)},
                         {"mutedPanes", encodeStringSet(mutedPanes)},
                         {"mutedAgentNames", encodeStringSet(mutedAgentNames)},
                         {"askingFromRecords", askingFromRecords},
                         {"checkIdleScreens", checkIdleScreens}});
}

QueueOptions QueueOptions::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "queue options");
    // No field has a fallback here, unlike a card's display name: each is read through a required
    // lookup. A field added in the same way would also be demanded of options saved before it
    // existed.
    QueueOptions out;
    out.order = requiredString(o, "order");
    out.includeFinished = coding::requiredBool(o, "includeFinished");
    out.finishedAfterSeconds =
        coding::number(coding::required(o, "finishedAfterSeconds"), "finishedAfterSeconds");
    out.questionMarkers =
        stringList(coding::requiredArray(o, "questionMarkers"), "questionMarkers");
    // The list needs a name because both iterators below must come from the same vector. Going
    // into a set drops repeats and sorts: ["b", "a", "b"] becomes {"a", "b"}, and is written back
    // as ["a", "b"].
    const auto panes = stringList(coding::requiredArray(o, "mutedPanes"), "mutedPanes");
    out.mutedPanes = std::set<std::string>(panes.begin(), panes.end());
    const auto names = stringList(coding::requiredArray(o, "mutedAgentNames"), "mutedAgentNames");
    out.mutedAgentNames = std::set<std::string>(names.begin(), names.end());
    out.askingFromRecords = coding::requiredBool(o, "askingFromRecords");
    out.checkIdleScreens = coding::requiredBool(o, "checkIdleScreens");
    return out;
}

} // namespace tolvan
