/*
 * Converts the fleet between its structs and relay JSON, and orders and compares agent rows.
 * WatchFleet hands its lists to the encode and decode of the agents and machines, and machines do
 * the same with their spaces. Spaces change shape on the way: a tree in memory, a flat list of
 * whole subtrees in a machine's JSON, and a tree again after decoding. No decoder here catches an
 * error, so one malformed row fails the whole fleet. Optional members left empty are omitted from
 * the JSON, while required ones are written even when empty because decode insists on them.
 */
#include "core/relay/WatchFleet.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <set>

namespace tolvan {

namespace watch_fleet {

// The outermost space has depth 0, so 65 levels decode and the next one throws.
constexpr int maxSpaceDepth = 64;

std::vector<std::string> strings(const JSON::Array& array, std::string_view key) {
    std::vector<std::string> out;
    for (const JSON& item : array)
        out.push_back(coding::string(item, key));
    return out;
}

JSON strings(const std::vector<std::string>& list) {
    JSON::Array out;
    for (const auto& item : list)
        out.push_back(item);
    return out;
}

// The lowest number is shown first. The waiting state is looked at before the status, so a working
// agent that is asking something ranks 0, while one whose wait is merely finished falls through to
// its status. Status kinds not named here share rank 4.
int rank(const WatchAgent& agent) {
    if (agent.needsYou())
        return 0;
    using Case = panex::AgentStatus::Case;
    switch (agent.status.kind) {
    case Case::blocked:
        return 0;
    case Case::done:
        return 1;
    case Case::working:
        return 2;
    case Case::idle:
        return 3;
    default:
        return 4;
    }
}

// Calls itself for each child with the depth raised by one. The depth is tested before anything
// else is read, which bounds the recursion, and so the stack, for text that arrives deeply nested.
WatchSpace decodeSpace(const JSON& json, int depth) {
    if (depth > maxSpaceDepth)
        throw JSONError("spaces nested too deeply");
    const auto& object = coding::object(json, "space");
    WatchSpace out;
    out.machine = coding::requiredString(object, "machine");
    out.workspace = coding::requiredString(object, "workspace");
    out.label = coding::requiredString(object, "label");
    out.state = panex::AgentStatus::fromText(coding::requiredString(object, "state"));
    out.group = coding::optionalString(object, "group");
    out.panes = strings(coding::requiredArray(object, "panes"), "panes");
    out.agentCount = coding::requiredInt(object, "agentCount");
    if (const auto* children = coding::optionalArray(object, "children")) {
        // An empty array yields a present but empty list, not an absent one; operator== and encode
        // tell the two apart.
        out.children.emplace();
        for (const JSON& child : *children)
            out.children->push_back(decodeSpace(child, depth + 1));
    }
    return out;
}

// space.encode() already contains all descendants, and each of them is then appended again as an
// entry of its own. For A holding B holding C the entries are A with B and C, B with C, and C, so
// C is written three times. The text therefore grows with depth as well as with the number of
// spaces.
void flatten(const WatchSpace& space, JSON::Array& out) {
    out.push_back(space.encode());
    if (space.children)
        for (const auto& child : *space.children)
            flatten(child, out);
}

// Gathers the ids of everything below the space but not the space's own id; WatchMachine::decode
// relies on that to keep the roots.
void collectNested(const WatchSpace& space, std::set<std::string>& ids) {
    if (space.children)
        for (const auto& child : *space.children) {
            ids.insert(child.id());
            collectNested(child, ids);
        }
}

} // namespace watch_fleet

JSON WatchPendingQuestion::encode() const {
    return JSON::object({{"question", question.encode()}, {"fingerprint", fingerprint.encode()}});
}

WatchPendingQuestion WatchPendingQuestion::decode(const JSON& json) {
    const auto& object = coding::object(json, "pending question");
    return {Question::decode(coding::required(object, "question")),
            Fingerprint::decode(coding::required(object, "fingerprint"))};
}

bool WatchAgent::needsYou() const {
    // An agent that is not waiting at all gives false, as does one whose turn has finished.
    return waiting && *waiting != AttentionKind::finished;
}

bool WatchAgent::isSameSession(const WatchAgent& other) const {
    // Title, status and the waiting state may differ. Two absent session identifiers compare
    // equal, so rows without them match on machine, pane and kind alone.
    return id() == other.id() && kind == other.kind && sessionID == other.sessionID &&
           sourceID == other.sourceID;
}

// Builds a new row instead of copying this one, so whatever is not assigned here stays at its
// default: context, followUps, waitingSince, name, pinned, plan, workspace, selectionScopes and
// the notification settings are absent from the result. A field added to WatchAgent is also left
// out until it is copied here.
WatchAgent WatchAgent::answering(const WatchPendingQuestion& pending) const {
    WatchAgent out;
    out.sessionID = sessionID;
    out.sourceID = sourceID;
    out.restoreError = restoreError;
    out.machine = machine;
    out.pane = pane;
    out.title = title;
    out.space = space;
    out.kind = kind;
    out.status = status;
    out.waiting = AttentionKind::asking;
    out.question = pending.question.text;
    // Labels are appended in option order, so choices and questionOptions stay parallel: index i
    // means the same option in both.
    for (const auto& option : pending.question.options)
        out.choices.push_back(option.label);
    out.questionOptions = pending.question.options;
    out.questionID = pending.question.id;
    out.waitingFingerprint = pending.fingerprint;
    out.answerIndependently = pending.question.answerIndependently;
    return out;
}

std::vector<WatchAgent> WatchAgent::ordered(std::vector<WatchAgent> agents) {
    // Lower-casing and normalizing happen once per row here, not in each comparison, and the sort
    // moves small indexes instead of whole rows.
    std::vector<std::pair<int, std::string>> keys;
    std::vector<std::size_t> order(agents.size());
    for (std::size_t i = 0; i < agents.size(); ++i) {
        order[i] = i;
        // Canonically equivalent titles compare equal: they are compared in normal form C.
        keys.emplace_back(watch_fleet::rank(agents[i]),
                          text::nfc(text::lowercased(agents[i].title)));
    }
    // Pairs compare by rank first and by title only within a rank. Working "Beta", blocked "zeta"
    // and working "alpha" get the keys (2, beta), (0, zeta) and (2, alpha), which puts the indexes
    // in the order 1, 2, 0. Equal keys keep their incoming order, so rows with the same title do
    // not swap places between updates that list them alike.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<WatchAgent> out;
    out.reserve(agents.size());
    // Each index occurs exactly once in order, so no row is read after it has been moved from.
    for (std::size_t i : order)
        out.push_back(std::move(agents[i]));
    return out;
}

JSON WatchAgent::encode() const {
    JSON::Object object;
    coding::put(object, "sessionID", sessionID);
    coding::put(object, "sourceID", sourceID);
    coding::put(object, "restoreError", restoreError);
    object.insert_or_assign("machine", machine);
    object.insert_or_assign("pane", pane);
    object.insert_or_assign("title", title);
    object.insert_or_assign("space", space);
    object.insert_or_assign("kind", encodeAgentKind(kind));
    object.insert_or_assign("status", std::string(status.text()));
    // Enumerations travel as words and nested records through their own encode, hence the explicit
    // tests here and below in place of coding::put.
    if (waiting)
        object.insert_or_assign("waiting", std::string(wireName(*waiting)));
    coding::put(object, "question", question);
    object.insert_or_assign("choices", watch_fleet::strings(choices));
    coding::put(object, "context", context);
    if (followUps)
        object.insert_or_assign("followUps", watch_fleet::strings(*followUps));
    coding::put(object, "waitingSince", waitingSince);
    coding::put(object, "name", name);
    coding::put(object, "pinned", pinned);
    coding::put(object, "notificationsMuted", notificationsMuted);
    coding::put(object, "notificationPreferencePending", notificationPreferencePending);
    coding::put(object, "isAgent", isAgent);
    coding::put(object, "workspace", workspace);
    coding::put(object, "plan", plan);
    if (waitingFingerprint)
        object.insert_or_assign("waitingFingerprint", waitingFingerprint->encode());
    if (questionOptions)
        object.insert_or_assign("questionOptions", coding::encodeList(*questionOptions));
    coding::put(object, "questionID", questionID);
    if (selectionScopes) {
        JSON::Array scopes;
        for (auto scope : *selectionScopes)
            scopes.push_back(std::string(menuSelectionScopeText(scope)));
        object.insert_or_assign("selectionScopes", JSON(std::move(scopes)));
    }
    coding::put(object, "answerIndependently", answerIndependently);
    return object;
}

// Reads the members encode writes, under the same keys; a new field has to be added to both or it
// is lost on the way. Machine, pane, title, space, kind, status and choices must be present, and
// the rest may be missing.
WatchAgent WatchAgent::decode(const JSON& json) {
    const auto& object = coding::object(json, "agent");
    WatchAgent out;
    out.sessionID = coding::optionalString(object, "sessionID");
    out.sourceID = coding::optionalString(object, "sourceID");
    out.restoreError = coding::optionalString(object, "restoreError");
    out.machine = coding::requiredString(object, "machine");
    out.pane = coding::requiredString(object, "pane");
    out.title = coding::requiredString(object, "title");
    out.space = coding::requiredString(object, "space");
    out.kind = decodeAgentKind(coding::required(object, "kind"));
    out.status = panex::AgentStatus::fromText(coding::requiredString(object, "status"));
    if (const JSON* waiting = coding::optional(object, "waiting"))
        out.waiting = decodeAttentionKind(*waiting);
    out.question = coding::optionalString(object, "question");
    out.choices = watch_fleet::strings(coding::requiredArray(object, "choices"), "choices");
    out.context = coding::optionalInt(object, "context");
    if (const auto* followUps = coding::optionalArray(object, "followUps"))
        out.followUps = watch_fleet::strings(*followUps, "followUps");
    out.waitingSince = coding::optionalDate(object, "waitingSince");
    out.name = coding::optionalString(object, "name");
    out.pinned = coding::optionalBool(object, "pinned");
    out.notificationsMuted = coding::optionalBool(object, "notificationsMuted");
    out.notificationPreferencePending =
        coding::optionalBool(object, "notificationPreferencePending");
    out.isAgent = coding::optionalBool(object, "isAgent");
    out.workspace = coding::optionalString(object, "workspace");
    out.plan = coding::optionalString(object, "plan");
    if (const JSON* fingerprint = coding::optional(object, "waitingFingerprint"))
        out.waitingFingerprint = Fingerprint::decode(*fingerprint);
    if (const auto* options = coding::optionalArray(object, "questionOptions"))
        out.questionOptions = coding::list<QuestionOption>(*options, QuestionOption::decode);
    out.questionID = coding::optionalString(object, "questionID");
    if (const auto* scopes = coding::optionalArray(object, "selectionScopes"))
        out.selectionScopes = coding::list<MenuSelectionScope>(*scopes, decodeMenuSelectionScope);
    out.answerIndependently = coding::optionalBool(object, "answerIndependently");
    return out;
}

// Lists the members by hand, unlike the defaulted comparisons of the other types, so a new field
// is ignored until it is added here. Comparing children comes back to this operator for each
// nested space.
bool WatchSpace::operator==(const WatchSpace& other) const {
    return machine == other.machine && workspace == other.workspace && label == other.label &&
           state == other.state && group == other.group && panes == other.panes &&
           agentCount == other.agentCount && children == other.children;
}

JSON WatchSpace::encode() const {
    JSON::Object object;
    object.insert_or_assign("machine", machine);
    object.insert_or_assign("workspace", workspace);
    object.insert_or_assign("label", label);
    object.insert_or_assign("state", std::string(state.text()));
    coding::put(object, "group", group);
    object.insert_or_assign("panes", watch_fleet::strings(panes));
    object.insert_or_assign("agentCount", agentCount);
    if (children)
        object.insert_or_assign("children", coding::encodeList(*children));
    return object;
}

WatchSpace WatchSpace::decode(const JSON& json) {
    return watch_fleet::decodeSpace(json, 0);
}

JSON WatchMachine::encode() const {
    JSON::Object object;
    object.insert_or_assign("name", name);
    object.insert_or_assign("connected", connected);
    coding::put(object, "error", error);
    object.insert_or_assign("agentCount", agentCount);
    // One list is shared by all top-level spaces, so the subtrees follow one another in it, each
    // root before its descendants.
    JSON::Array flat;
    for (const auto& space : spaces)
        watch_fleet::flatten(space, flat);
    object.insert_or_assign("spaces", JSON(std::move(flat)));
    coding::put(object, "panexVersion", panexVersion);
    coding::put(object, "panexProtocolWarning", panexProtocolWarning);
    return object;
}

WatchMachine WatchMachine::decode(const JSON& json) {
    const auto& object = coding::object(json, "machine");
    WatchMachine out;
    out.name = coding::requiredString(object, "name");
    out.connected = coding::requiredBool(object, "connected");
    out.error = coding::optionalString(object, "error");
    out.agentCount = coding::requiredInt(object, "agentCount");
    auto entries =
        coding::list<WatchSpace>(coding::requiredArray(object, "spaces"), WatchSpace::decode);
    // All nested ids are collected before any entry is judged, so the result does not depend on a
    // parent preceding its children. With the entries A, B and C from a chain A, B, C, the set
    // holds B and C and only A is kept, its children coming from its own nested copy. A list that
    // holds only the roots decodes to the same tree.
    std::set<std::string> nested;
    for (const auto& entry : entries)
        watch_fleet::collectNested(entry, nested);
    for (auto& entry : entries)
        if (!nested.contains(entry.id()))
            out.spaces.push_back(std::move(entry));
    out.panexVersion = coding::optionalString(object, "panexVersion");
    out.panexProtocolWarning = coding::optionalString(object, "panexProtocolWarning");
    return out;
}

JSON WatchFleet::encode() const {
    JSON::Object object;
    object.insert_or_assign("agents", coding::encodeList(agents));
    object.insert_or_assign("status", status);
    // A present but empty list is written as an empty array, which keeps "no machines" distinct
    // from "machines not given"; the same goes for pinned.
    if (machines)
        object.insert_or_assign("machines", coding::encodeList(*machines));
    if (pinned)
        object.insert_or_assign("pinned", watch_fleet::strings(*pinned));
    if (theme)
        object.insert_or_assign("theme", theme->encode());
    return object;
}

WatchFleet WatchFleet::decode(const JSON& json) {
    const auto& object = coding::object(json, "fleet");
    WatchFleet out;
    out.agents =
        coding::list<WatchAgent>(coding::requiredArray(object, "agents"), WatchAgent::decode);
    out.status = coding::requiredString(object, "status");
    if (const auto* machines = coding::optionalArray(object, "machines"))
        out.machines = coding::list<WatchMachine>(*machines, WatchMachine::decode);
    if (const auto* pinned = coding::optionalArray(object, "pinned"))
        out.pinned = watch_fleet::strings(*pinned, "pinned");
    if (const JSON* theme = coding::optional(object, "theme"))
        out.theme = WatchTheme::decode(*theme);
    return out;
}

std::string_view WatchHit::rawValue(Kind kind) {
    switch (kind) {
    case Kind::machine:
        return "machine";
    case Kind::space:
        return "space";
    case Kind::agent:
        return "agent";
    case Kind::conversation:
        return "conversation";
    }
    // Reached only for a value outside the enumeration, since the switch covers every named kind.
    return "";
}

std::optional<WatchHit::Kind> WatchHit::kindFromRawValue(std::string_view text) {
    // Searches through rawValue, so the words are spelled in one place. A new kind has to join
    // this list too, or encode would write a word that decode rejects. The match is exact, and
    // "Agent" is not found.
    for (Kind k : {Kind::machine, Kind::space, Kind::agent, Kind::conversation})
        if (rawValue(k) == text)
            return k;
    return std::nullopt;
}

std::string WatchHit::id() const {
    // The pane wins over the workspace whenever it is present, even when it is empty. An agent hit
    // on machine "m1" with pane "p2" and title "Build" gives "agent|m1|p2|Build"; with neither
    // pane nor workspace the third part is empty.
    return std::string(rawValue(kind)) + "|" + machine + "|" +
           pane.value_or(workspace.value_or("")) + "|" + title;
}

JSON WatchHit::encode() const {
    JSON::Object object;
    object.insert_or_assign("kind", std::string(rawValue(kind)));
    object.insert_or_assign("machine", machine);
    coding::put(object, "pane", pane);
    coding::put(object, "workspace", workspace);
    object.insert_or_assign("title", title);
    object.insert_or_assign("snippet", snippet);
    return object;
}

WatchHit WatchHit::decode(const JSON& json) {
    const auto& object = coding::object(json, "hit");
    auto hitKind = kindFromRawValue(coding::requiredString(object, "kind"));
    // An unknown word is an error and does not fall back to the default kind, machine.
    if (!hitKind)
        throw JSONError("unknown hit kind in \"kind\"");
    // The values fill the struct in declaration order. Several neighbours share a type, so
    // swapping two of them, or reordering the fields in the header, would still compile and mix
    // them up.
    return {*hitKind,
            coding::requiredString(object, "machine"),
            coding::optionalString(object, "pane"),
            coding::optionalString(object, "workspace"),
            coding::requiredString(object, "title"),
            coding::requiredString(object, "snippet")};
}

JSON WatchOutgoing::encode() const {
    return JSON::object({{"id", id}, {"text", text}, {"queued", queued}});
}

WatchOutgoing WatchOutgoing::decode(const JSON& json) {
    const auto& object = coding::object(json, "outgoing message");
    // Filled by position as well: id and text are both strings, and only their order keeps them
    // apart.
    return {coding::requiredString(object, "id"), coding::requiredString(object, "text"),
            coding::requiredBool(object, "queued")};
}

} // namespace tolvan
