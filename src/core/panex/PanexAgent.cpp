/*
 * Builds agent rows from the multiplexer's raw JSON, its agent list or its pane list, and converts
 * rows to and from the system's own JSON. The three constructors pick the agent name through a
 * chain of fallbacks and settle the status with reconciledAgentStatus, using whatever fields their
 * source offers. Encoding stores the settled values and decoding takes them back unchanged. Titles
 * and display names are not stored; they are worked out on request from the row's fields.
 */
#include "core/panex/PanexAgent.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/panex/AgentStatusRules.hpp"
#include "core/panex/ModelCoding.hpp"
#include "panexkit/generated/PanexTypesAgentPane.hpp"

namespace tolvan {

namespace {

constexpr std::string_view panexSourcePrefix = "panex:";

// The last path component with trailing slashes ignored; "/" stays "/", "" stays "".
std::string lastComponent(std::string_view path) {
    // For "/home/dev/" the last other character is at 8, the trimmed path is "/home/dev" and its
    // last slash is at 5, which leaves "dev".
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? "" : "/";
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// The agent name of the typed constructors: the reported name when non-empty, else the
// session's agent when non-empty, else what follows "panex:" in the session's source.
std::string agentName(const std::optional<std::string>& reported,
                      const std::optional<panex::AgentSessionInfo>& session) {
    // An empty name counts as absent here and the search goes on to the session. A source of
    // "panex:claude" yields "claude"; a source without the prefix yields "unknown".
    if (reported && !reported->empty())
        return *reported;
    if (session) {
        if (!session->agent.empty())
            return session->agent;
        if (session->source.starts_with(panexSourcePrefix))
            return session->source.substr(panexSourcePrefix.size());
    }
    return "unknown";
}

std::optional<std::string> firstPresent(const std::optional<std::string>& first,
                                        const std::optional<std::string>& second) {
    // Presence decides, not content: an empty first text still wins over the second.
    return first ? first : second;
}

// A template because AgentInfo and PaneInfo are separate types that share the agentSession member.
// Without a session the three fields stay unset.
template <typename Info> void takeSession(PanexAgent& agent, const Info& info) {
    if (!info.agentSession)
        return;
    agent.sessionID = info.agentSession->value;
    agent.sessionSource = info.agentSession->source;
    agent.sessionKind = info.agentSession->kind;
}

} // namespace

std::optional<PanexAgent> PanexAgent::fromJSON(const JSON& json) {
    // The pane identifier is the row's identity, so without it there is no row; every later member
    // has a fallback or stays unset.
    std::optional<std::string> paneID = lenient::text(&json, "pane_id");
    if (!paneID)
        return std::nullopt;
    // May be null. The lenient readers turn that into nothing, so the session lookups below need
    // no check of their own.
    const JSON* session = lenient::object(&json, "agent_session");
    PanexAgent agent;
    agent.paneID = std::move(*paneID);
    agent.workspaceID = lenient::text(&json, "workspace_id").value_or("");
    agent.tabID = lenient::text(&json, "tab_id").value_or("");
    // The same order as agentName, but any text is accepted here, even an empty one; the session
    // is consulted when the member is missing or not a text.
    if (auto name = lenient::text(&json, "agent")) {
        agent.agent = *name;
    } else if (auto sessionAgent = lenient::text(session, "agent")) {
        agent.agent = *sessionAgent;
    } else if (auto source = lenient::text(session, "source");
               source && source->starts_with(panexSourcePrefix)) {
        agent.agent = source->substr(panexSourcePrefix.size());
    } else {
        agent.agent = "unknown";
    }
    // Reconciliation gets the unstripped title because it depends on the leading glyph. The
    // terminalTitle field set further down prefers the stripped form.
    agent.status = reconciledAgentStatus(lenient::text(&json, "agent_status"),
                                         lenient::text(&json, "terminal_title"));
    agent.cwd = lenient::text(&json, "cwd").value_or("");
    agent.foregroundCwd = lenient::text(&json, "foreground_cwd");
    agent.focused = lenient::boolean(&json, "focused").value_or(false);
    agent.revision = lenient::integer(&json, "revision").value_or(0);
    // The fallback is -1 so that a missing number stays distinct from a reported 0.
    agent.stateChangeSeq = lenient::integer(&json, "state_change_seq").value_or(-1);
    agent.completionSeq = lenient::integer(&json, "completion_seq");
    agent.restoreError = lenient::text(&json, "restore_error");
    agent.terminalTitle = firstPresent(lenient::text(&json, "terminal_title_stripped"),
                                       lenient::text(&json, "terminal_title"));
    agent.name = firstPresent(lenient::text(&json, "name"), lenient::text(&json, "label"));
    agent.sessionID = lenient::text(session, "value");
    agent.sessionSource = lenient::text(session, "source");
    // Tests for the member's presence, not its kind: a row with "agent": 5 falls back to another
    // name yet is not marked as a shell. Otherwise the flag stays unset rather than false, which
    // matters for equality and for the encoded form.
    if (!json.member("agent"))
        agent.shell = true;
    agent.interactiveReady = lenient::boolean(&json, "interactive_ready");
    agent.launchPending = lenient::boolean(&json, "launch_pending");
    agent.displayAgent = lenient::text(&json, "display_agent");
    if (auto kind = lenient::text(session, "kind"))
        agent.sessionKind = panex::AgentSessionRefKind::fromText(*kind);
    agent.stateLabels = lenient::textMap(&json, "state_labels");
    return agent;
}

PanexAgent PanexAgent::fromAgentInfo(const panex::AgentInfo& info, const panex::PaneInfo* pane) {
    PanexAgent agent;
    agent.paneID = info.paneId;
    agent.workspaceID = info.workspaceId;
    agent.tabID = info.tabId;
    agent.agent = agentName(info.agent, info.agentSession);
    // The typed status is turned back into text so that it follows the same path as raw JSON; an
    // unrecognized status therefore becomes unknown unless the title says more.
    agent.status = reconciledAgentStatus(rawValue(info.agentStatus), info.terminalTitle);
    agent.cwd = info.cwd.value_or("");
    agent.foregroundCwd = info.foregroundCwd;
    agent.focused = info.focused;
    agent.revision = info.revision;
    agent.stateChangeSeq = info.stateChangeSeq.value_or(-1);
    agent.completionSeq = info.completionSeq;
    // The restore error is taken from the pane entry alone, so a row built without one has none.
    if (pane)
        agent.restoreError = pane->restoreError;
    agent.terminalTitle = firstPresent(info.terminalTitleStripped, info.terminalTitle);
    // A label that is present wins even when empty. In that case title() passes over it and goes
    // on to the terminal title, not to the agent's name.
    agent.name = pane && pane->label ? pane->label : info.name;
    takeSession(agent, info);
    if (!info.agent)
        agent.shell = true;
    agent.interactiveReady = info.interactiveReady;
    agent.launchPending = info.launchPending;
    agent.displayAgent = info.displayAgent;
    agent.stateLabels = info.stateLabels;
    return agent;
}

// A pane entry fills fewer fields: stateChangeSeq keeps its default of -1, while completionSeq,
// interactiveReady and launchPending stay unset. isReady() is therefore true for such a row.
PanexAgent PanexAgent::fromPaneInfo(const panex::PaneInfo& info) {
    PanexAgent agent;
    agent.paneID = info.paneId;
    agent.workspaceID = info.workspaceId;
    agent.tabID = info.tabId;
    agent.agent = agentName(info.agent, info.agentSession);
    agent.status = reconciledAgentStatus(rawValue(info.agentStatus), info.terminalTitle);
    agent.cwd = info.cwd.value_or("");
    agent.foregroundCwd = info.foregroundCwd;
    agent.focused = info.focused;
    agent.revision = info.revision;
    agent.restoreError = info.restoreError;
    agent.terminalTitle = firstPresent(info.terminalTitleStripped, info.terminalTitle);
    agent.name = info.label;
    takeSession(agent, info);
    if (!info.agent)
        agent.shell = true;
    agent.displayAgent = info.displayAgent;
    agent.stateLabels = info.stateLabels;
    return agent;
}

AgentKind PanexAgent::kind() const {
    return agentKindFromPanexName(agent);
}

std::string PanexAgent::title() const {
    if (name && !name->empty())
        return *name;
    // The agent's status glyph changes with its state; the name it stands before does not.
    if (terminalTitle) {
        // A title made of glyphs alone, such as "✳", becomes empty here and gives way to the
        // working directory.
        std::string bare = titleWithoutStatusGlyph(*terminalTitle);
        if (!bare.empty())
            return bare;
    }
    // The result can be empty, namely when no directory was reported either.
    return lastComponent(cwd);
}

std::string PanexAgent::effectiveDisplayName() const {
    AgentKind kind = this->kind();
    // For a known kind the multiplexer's own display name is ignored, so rows of one kind carry
    // the same label.
    if (kind != AgentKind::other)
        return std::string(displayName(kind));
    if (displayAgent && !displayAgent->empty())
        return *displayAgent;
    return "Agent";
}

JSON PanexAgent::encode() const {
    // These nine members are written for every row, and decode requires the same nine. A field
    // added here must also be added there, or older stored rows fail to decode.
    JSON::Object object{
        {"paneID", paneID},   {"workspaceID", workspaceID}, {"tabID", tabID},
        {"agent", agent},     {"status", rawValue(status)}, {"cwd", cwd},
        {"focused", focused}, {"revision", revision},       {"stateChangeSeq", stateChangeSeq}};
    using coding::put;
    put(object, "foregroundCwd", foregroundCwd);
    put(object, "completionSeq", completionSeq);
    put(object, "restoreError", restoreError);
    put(object, "terminalTitle", terminalTitle);
    put(object, "name", name);
    put(object, "sessionID", sessionID);
    put(object, "sessionSource", sessionSource);
    put(object, "shell", shell);
    put(object, "interactiveReady", interactiveReady);
    put(object, "launchPending", launchPending);
    put(object, "displayAgent", displayAgent);
    // Written by hand because the kind is stored as its text and the labels need their own
    // conversion; both are left out when unset.
    if (sessionKind)
        object.insert_or_assign("sessionKind", std::string(sessionKind->text()));
    if (stateLabels)
        object.insert_or_assign("stateLabels", modelcoding::encodeStringMap(*stateLabels));
    return object;
}

PanexAgent PanexAgent::decode(const JSON& json) {
    const JSON::Object& object = coding::object(json, "agent");
    PanexAgent agent;
    agent.paneID = coding::requiredString(object, "paneID");
    agent.workspaceID = coding::requiredString(object, "workspaceID");
    agent.tabID = coding::requiredString(object, "tabID");
    agent.agent = coding::requiredString(object, "agent");
    // The text is taken as it stands: one outside the five known statuses becomes the catch-all
    // here, not unknown, because knownAgentStatus is not involved.
    agent.status = panex::AgentStatus::fromText(coding::requiredString(object, "status"));
    agent.cwd = coding::requiredString(object, "cwd");
    agent.focused = coding::requiredBool(object, "focused");
    agent.revision = coding::requiredInt(object, "revision");
    agent.stateChangeSeq = coding::requiredInt(object, "stateChangeSeq");
    agent.foregroundCwd = coding::optionalString(object, "foregroundCwd");
    agent.completionSeq = coding::optionalInt(object, "completionSeq");
    agent.restoreError = coding::optionalString(object, "restoreError");
    agent.terminalTitle = coding::optionalString(object, "terminalTitle");
    agent.name = coding::optionalString(object, "name");
    agent.sessionID = coding::optionalString(object, "sessionID");
    agent.sessionSource = coding::optionalString(object, "sessionSource");
    agent.shell = coding::optionalBool(object, "shell");
    agent.interactiveReady = coding::optionalBool(object, "interactiveReady");
    agent.launchPending = coding::optionalBool(object, "launchPending");
    agent.displayAgent = coding::optionalString(object, "displayAgent");
    if (auto kind = coding::optionalString(object, "sessionKind"))
        agent.sessionKind = panex::AgentSessionRefKind::fromText(*kind);
    // Stricter than fromJSON: a label that is not a text makes the whole decode throw, where
    // fromJSON drops that label.
    if (const JSON* labels = coding::optional(object, "stateLabels"))
        agent.stateLabels = modelcoding::stringMap(*labels, "stateLabels");
    return agent;
}

} // namespace tolvan
