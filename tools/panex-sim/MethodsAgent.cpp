// Agents: listing, prompting, starting and waiting, and the reports with which programs tell the
// multiplexer which agent runs in a pane and in what state.

#include "Keys.hpp"
#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <algorithm>

namespace panexsim {

namespace {

// The flat event fields that waitForStatus also looks for in published events. "agent" is left out
// when the pane has none.
PanexJSON statusEvent(Model& model, Pane& p) {
    PanexJSON::Object data{{"type", "pane_agent_status_changed"},
                           {"agent_status", p.status},
                           {"pane_id", p.id},
                           {"workspace_id", p.workspaceId}};
    std::string agent = model.agentOf(p);
    if (!agent.empty())
        data["agent"] = agent;
    return data;
}

/// Waits, with the lock held on entry and released while waiting, until the pane's status is one
/// of `until`; returns the event envelope.
PanexJSON waitForStatus(Model& model, std::unique_lock<std::mutex>& lock, const std::string& paneId,
                        const std::vector<std::string>& until,
                        std::chrono::steady_clock::time_point end, bool acceptCurrent) {
    // This reference is used only until the lock is released. Another request may change the model
    // during the wait, so callers must look the pane up again by id.
    Pane& p = model.pane(paneId);
    // The list is captured by copy because the subscriber's filter keeps this lambda, and the
    // subscriber is shared with the model.
    auto wanted = [until](const std::string& s) {
        return std::find(until.begin(), until.end(), s) != until.end();
    };
    if (acceptCurrent && wanted(p.status)) {
        return PanexJSON::object(
            {{"data", statusEvent(model, p)}, {"event", "pane_agent_status_changed"}});
    }
    auto waiter = std::make_shared<Subscriber>();
    waiter->accept = [paneId, wanted](const PanexJSON& e) {
        const PanexJSON* type = e.member("type");
        const PanexJSON* pid = e.member("pane_id");
        const PanexJSON* st = e.member("agent_status");
        return type && type->asString() && *type->asString() == "pane_agent_status_changed" &&
               pid && pid->asString() && *pid->asString() == paneId && st && st->asString() &&
               wanted(*st->asString());
    };
    // Subscribing while still holding the lock closes the gap between the check above and the
    // wait: no other holder of the lock can change the status unseen in between.
    model.addSubscriber(waiter);
    // The wait must run unlocked, or the requests that would change the status could never get the
    // lock.
    lock.unlock();
    auto event = waiter->pop(end);
    waiter->close();
    // The lock is taken again before returning or throwing, because callers go on reading the
    // model under it.
    lock.lock();
    // No event means that the time ran out or that the server is shutting down; the two get
    // different error codes.
    if (!event) {
        if (model.stopping())
            throw SimError("server_stopping", "the server is stopping");
        throw SimError("timeout",
                       "agent in pane " + paneId + " did not reach the awaited status in time");
    }
    return PanexJSON::object({{"data", *event}, {"event", "pane_agent_status_changed"}});
}

// An empty list counts like a missing one, because waiting for none of the statuses could end only
// by timeout.
std::vector<std::string> untilOrDefault(Call& c) {
    auto until = c.params.optStrArray("until");
    if (!until || until->empty())
        return {"done", "idle", "blocked"};
    return *until;
}

// Makes one argument safe to put on a shell command line. Plain words stay as they are, an empty
// argument becomes '', and a quote inside closes the string, adds an escaped quote and reopens it:
// it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& arg) {
    bool plain = !arg.empty();
    for (char ch : arg) {
        plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) ||
                          std::string("-_./=:@,+").find(ch) != std::string::npos);
    }
    if (plain)
        return arg;
    std::string out = "'";
    for (char ch : arg)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Reads the fields that both report methods share. The callers fill in the process, and
// pane.report_agent also sets state and message. The value of "seq" is not kept.
AgentReport reportFrom(Call& c) {
    AgentReport r;
    r.agent = c.params.str("agent");
    r.source = c.params.str("source");
    r.sessionId = c.params.optStr("agent_session_id");
    r.sessionPath = c.params.optStr("agent_session_path");
    r.resumeArgv = c.params.optStrArray("resume_argv");
    c.params.optInt("seq");
    return r;
}

} // namespace

void registerAgentMethods(MethodTable& t) {
    t["agent.list"] = [](Call& c) {
        c.model.processTable(); // scanned before the lock, shared by every pane below
        std::lock_guard lock(c.model.mutex);
        // Detection runs over all panes first, so that the agentOf test below sees fresh results.
        for (auto& [id, p] : c.model.panes)
            c.model.detectAgent(*p);
        const ModelIndex index(c.model);
        PanexJSON::Array agents;
        // Agents are listed in workspace, tab and pane order rather than in the order of the pane
        // map. The index is built once and shared by all the entries.
        for (auto& ws : c.model.workspaces)
            for (auto& tabId : ws->tabIds)
                for (Pane* p : index.tab(tabId).panes)
                    if (!c.model.agentOf(*p).empty())
                        agents.push_back(agentInfo(c.model, *p, &index));
        return tagged("agent_list", {{"agents", agents}});
    };
    t["agent.get"] = [](Call& c) {
        auto target = c.params.str("target");
        std::lock_guard lock(c.model.mutex);
        return tagged("agent_info", {{"agent", agentInfo(c.model, c.model.agentTarget(target))}});
    };
    t["agent.explain"] = [](Call& c) {
        auto target = c.params.str("target");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.agentTarget(target);
        // A report takes precedence over a detected foreground process, and "detected_by" names
        // which of the two decided.
        PanexJSON::Object explain{{"pane_id", p.id}, {"agent_status", p.status}};
        if (p.report) {
            explain["agent"] = p.report->agent;
            explain["detected_by"] = "report";
            explain["source"] = p.report->source;
            explain["reported_state"] = p.report->state;
            if (!p.report->message.empty())
                explain["message"] = p.report->message;
        } else if (!p.detectedAgent.empty()) {
            explain["agent"] = p.detectedAgent;
            explain["detected_by"] = "foreground_process";
        } else {
            explain["detected_by"] = "none";
        }
        // A negative number means that there is no recorded change, so the field is left out.
        if (p.stateChangeSeq >= 0)
            explain["state_change_seq"] = p.stateChangeSeq;
        return PanexJSON::object({{"type", "agent_explain"}, {"explain", PanexJSON(explain)}});
    };
    t["agent.focus"] = [](Call& c) {
        auto target = c.params.str("target");
        std::lock_guard lock(c.model.mutex);
        c.model.focusPane(c.model.agentTarget(target));
        return tagged("ok", {});
    };
    t["agent.rename"] = [](Call& c) {
        auto target = c.params.str("target");
        auto name = c.params.optStr("name");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.agentTarget(target);
        // A missing or empty name removes the label.
        p.label = name && !name->empty() ? name : std::nullopt;
        return tagged("ok", {});
    };
    t["agent.send_keys"] = [](Call& c) {
        auto target = c.params.str("target");
        std::string bytes;
        // All the keys are translated before anything is typed, so an unknown name at the end of
        // the list leaves the pane untouched.
        for (const auto& key : c.params.strArray("keys")) {
            auto b = keyBytes(key);
            if (!b)
                throw SimError("invalid_params", "unknown key " + key);
            bytes += *b;
        }
        std::lock_guard lock(c.model.mutex);
        c.model.typeInto(c.model.agentTarget(target), bytes);
        return tagged("ok", {});
    };
    t["agent.prompt"] = [](Call& c) {
        auto target = c.params.str("target");
        auto text = c.params.str("text");
        const PanexJSON* wait = c.params.raw("wait");
        if (wait && !wait->asObject())
            throw SimError("invalid_params", "\"wait\" must be an object");
        std::optional<Params> waitParams;
        if (wait)
            waitParams.emplace(*wait);
        // A unique_lock is needed here because waitForStatus releases it and takes it again.
        std::unique_lock lock(c.model.mutex);
        Pane& p = c.model.agentTarget(target);
        // The id is copied because the pane reference must not be used after the wait; the answer
        // below looks the pane up again.
        std::string paneId = p.id;
        // A line break inside a prompt is typed as the agents' newline key (ESC CR), so a
        // prompt of several lines arrives whole instead of being submitted at its first line.
        std::string keys;
        for (char ch : text)
            keys += ch == '\n' ? std::string("\x1b\r") : std::string(1, ch);
        // The prompt "a\nb" is typed as a, ESC CR, b, and the separate CR that follows submits it.
        c.model.typeInto(p, keys);
        c.model.typeInto(p, "\r");
        if (waitParams) {
            auto until = waitParams->optStrArray("until");
            std::vector<std::string> statuses =
                until && !until->empty() ? *until
                                         : std::vector<std::string>{"done", "idle", "blocked"};
            // The current status is not accepted: the agent may still be idle from before the
            // prompt, and the wait would then end at once. The lock has been held since before the
            // typing, so the subscriber is in place before another request can change the status.
            waitForStatus(c.model, lock, paneId, statuses,
                          deadline(c.model, waitParams->optInt("timeout_ms")), false);
        }
        return tagged("agent_prompted", {{"agent", agentInfo(c.model, c.model.pane(paneId))}});
    };
    t["agent.start"] = [](Call& c) {
        auto kind = c.params.str("kind");
        auto name = c.params.str("name");
        auto paneId = c.params.str("pane_id");
        auto args = c.params.optStrArray("args").value_or(std::vector<std::string>{});
        c.params.optInt("timeout_ms");
        std::vector<std::string> argv{kind};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string line;
        // Each part is quoted on its own, so kind "claude" with arguments "-p" and "a b" becomes
        // claude -p 'a b'.
        for (const auto& a : argv)
            line += (line.empty() ? "" : " ") + shellQuoted(a);
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(paneId);
        p.label = name;
        // The command is typed into the pane like user input, and the answer does not wait for the
        // agent to appear. "timeout_ms" is read but has no effect.
        c.model.typeInto(p, line + "\r");
        PanexJSON::Array argvJSON;
        for (const auto& a : argv)
            argvJSON.push_back(a);
        return tagged("agent_started", {{"agent", agentInfo(c.model, p)}, {"argv", argvJSON}});
    };
    t["agent.wait"] = [](Call& c) {
        auto target = c.params.str("target");
        auto until = untilOrDefault(c);
        // The deadline is set before the lock is requested, so time spent waiting for the lock
        // counts towards the timeout.
        auto end = deadline(c.model, c.params.optInt("timeout_ms"));
        std::unique_lock lock(c.model.mutex);
        std::string paneId = c.model.agentTarget(target).id;
        // Unlike after a prompt, a pane that already has one of the wanted statuses answers
        // immediately.
        return tagged("wait_matched",
                      {{"event", waitForStatus(c.model, lock, paneId, until, end, true)}});
    };
    t["pane.report_agent"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        AgentReport report = reportFrom(c);
        auto state = c.params.str("state");
        report.state = state;
        report.message = c.params.optStr("message").value_or("");
        std::lock_guard lock(c.model.mutex);
        Pane& pane = c.model.pane(paneId);
        // The process must be filled in before the report is moved into applyReport on the next
        // statement.
        report.process = c.model.reportingProcess(pane, c.caller);
        c.model.applyReport(pane, std::move(report), state);
        return tagged("ok", {});
    };
    t["pane.report_agent_session"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        AgentReport report = reportFrom(c);
        c.params.optStr("session_start_source");
        std::lock_guard lock(c.model.mutex);
        Pane& pane = c.model.pane(paneId);
        report.process = c.model.reportingProcess(pane, c.caller);
        // A session report carries no state, so nullopt is passed where pane.report_agent passes
        // the reported one.
        c.model.applyReport(pane, std::move(report), std::nullopt);
        return tagged("ok", {});
    };
    t["pane.report_metadata"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        c.params.str("source");
        c.params.optStr("agent");
        c.params.optStr("applies_to_source");
        c.params.optInt("seq");
        c.params.optInt("ttl_ms");
        auto displayAgent = c.params.optStr("display_agent");
        auto title = c.params.optStr("title");
        auto labels = c.params.optStrMap("state_labels");
        const PanexJSON* tokens = c.params.raw("tokens");
        if (tokens && !tokens->asObject())
            throw SimError("invalid_params", "\"tokens\" must be an object");
        bool clearDisplay = c.params.optBool("clear_display_agent").value_or(false);
        bool clearLabels = c.params.optBool("clear_state_labels").value_or(false);
        bool clearTitle = c.params.optBool("clear_title").value_or(false);
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(paneId);
        // Clearing comes before setting, so a request with both "clear_title" and "title" ends
        // with the new title.
        if (clearDisplay)
            p.displayAgent.reset();
        if (clearLabels)
            p.stateLabels.reset();
        if (clearTitle)
            p.metaTitle.reset();
        if (displayAgent)
            p.displayAgent = displayAgent;
        if (title)
            p.metaTitle = title;
        if (labels)
            p.stateLabels = labels;
        // Tokens are merged, while state labels are replaced as a whole. With a=1 and b=2 stored,
        // sending a=null and c="3" leaves b=2 and c=3.
        if (tokens) {
            // The merge works on a copy, so a value of the wrong type throws before the stored
            // tokens change.
            auto merged = p.tokens.value_or(std::map<std::string, std::string>{});
            for (const auto& [k, v] : *tokens->asObject()) {
                if (v.isNull())
                    merged.erase(k);
                else if (v.asString())
                    merged[k] = *v.asString();
                else
                    throw SimError("invalid_params", "token values must be strings or null");
            }
            p.tokens = merged;
        }
        // Sent after all the changes and still under the lock, so the event shows the final pane.
        // It goes out even when the request changed nothing.
        c.model.emit(tagged("pane_updated", {{"pane", paneInfo(c.model, p)}}));
        return tagged("ok", {});
    };
    t["pane.release_agent"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        auto agent = c.params.str("agent");
        auto source = c.params.str("source");
        c.params.optInt("seq");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(paneId);
        // A program can release only the report it made: agent and source must both match.
        // Otherwise nothing happens and the answer is still "ok".
        if (p.report && p.report->agent == agent && p.report->source == source)
            c.model.releaseAgent(p);
        return tagged("ok", {});
    };
    t["pane.clear_agent_authority"] = [](Call& c) {
        auto paneId = c.params.str("pane_id");
        c.params.optStr("source");
        c.params.optInt("seq");
        std::lock_guard lock(c.model.mutex);
        // Releases the agent whoever reported it; "source" is read but not compared.
        c.model.releaseAgent(c.model.pane(paneId));
        return tagged("ok", {});
    };
}

} // namespace panexsim
