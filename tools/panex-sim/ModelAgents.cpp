// The agent state the multiplexer keeps per pane (reports, detection by program name, statuses
// with their sequence numbers) and the fan-out of events to subscribers and waiters.

#include "Model.hpp"

#include "ModelViews.hpp"

#include <cctype>

namespace panexsim {

namespace {

// Tracks which agent runs in a pane and tells clients when that changes. The name comes from a
// report if there is one, else from matching the pane's foreground programs against this list.
// applyReport, releaseAgent and detectAgent turn changes into events, setStatus numbers each
// status change, and emit filters every event per subscriber. The methods that touch panes or
// subscribers expect the caller to hold `mutex`; processTable is called without it and leaves the
// table that detectAgent reads.
const char* const kAgentKinds[] = {"claude", "codex", "grok", "gemini", "opencode", "pi", "agy"};

bool isAgentKind(const std::string& name) {
    for (const char* kind : kAgentKinds) {
        // The match is exact and the list is lower case, so the caller lowers the name first.
        if (name == kind)
            return true;
    }
    return false;
}

std::string toLower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string Model::agentOf(const Pane& p) const {
    // A report outranks detection. detectedAgent is left as it was while a report stands, and
    // counts again once the report goes.
    if (p.report)
        return p.report->agent;
    return p.detectedAgent;
}

void Model::setStatus(Pane& p, const std::string& status) {
    // An unchanged status sends no event and takes no sequence number, so callers may repeat one
    // freely.
    if (p.status == status)
        return;
    p.status = status;
    // One counter serves all panes, so the higher of two panes' numbers marks the later change.
    p.stateChangeSeq = ++statusSeq_;
    PanexJSON::Object data{{"type", "pane_agent_status_changed"},
                           {"agent_status", status},
                           {"pane_id", p.id},
                           {"workspace_id", p.workspaceId}};
    std::string agent = agentOf(p);
    if (!agent.empty())
        data["agent"] = agent;
    if (p.displayAgent)
        data["display_agent"] = *p.displayAgent;
    if (p.metaTitle)
        data["title"] = *p.metaTitle;
    if (p.stateLabels) {
        PanexJSON::Object labels;
        for (const auto& [k, v] : *p.stateLabels)
            labels[k] = v;
        data["state_labels"] = labels;
    }
    emit(PanexJSON(std::move(data)));
}

void Model::markSeen(Pane& p) {
    // Only "done" is touched: looking at a working or blocked pane must not end its turn.
    if (p.status == "done")
        setStatus(p, "idle");
}

void Model::applyReport(Pane& p, AgentReport report, std::optional<std::string> stateText) {
    bool wasAgent = !agentOf(p).empty();
    std::string previousAgent = agentOf(p);
    if (p.report && !stateText) {
        // A session report keeps the state the last report gave.
        report.state = p.report->state;
        report.message = p.report->message;
    }
    p.report = std::move(report);
    // An agent already detected counts as known: if detection found "codex" and the first report
    // says "codex" too, no second event goes out.
    if (!wasAgent || previousAgent != p.report->agent) {
        emit(PanexJSON::object({{"type", "pane_agent_detected"},
                                {"agent", p.report->agent},
                                {"pane_id", p.id},
                                {"workspace_id", p.workspaceId}}));
    }
    // Without a state text the report's session and process are stored, but the pane's status
    // stays.
    if (!stateText)
        return;
    const std::string& state = *stateText;
    std::string next;
    if (state == "working" || state == "blocked") {
        next = state;
    } else if (state == "idle") {
        // A turn that ends is "done" until a client looks at the pane or the next turn starts.
        if (p.status == "working" || p.status == "blocked") {
            // From "working", a first "idle" gives "done" and a new completion number; a second
            // "idle" stays "done" with the same number and no event. After markSeen has made it
            // "idle", further "idle" reports leave it there.
            next = "done";
            p.completionSeq = ++completionCounter_;
        } else if (p.status == "done") {
            next = "done";
        } else {
            next = "idle";
        }
    } else {
        next = state == "unknown" ? "unknown" : state;
    }
    setStatus(p, next);
}

ProcessIdentity Model::reportingProcess(const Pane& p, pid_t caller) const {
    ProcessIdentity process = paneProcessOf(caller, p.child.pid);
    // A pid of 0 means no process in the pane was found for the caller; keeping the earlier one
    // lets detectAgent still notice when it ends.
    if (!process.pid && p.report)
        return p.report->process;
    return process;
}

void Model::releaseAgent(Pane& p) {
    if (!p.report)
        return;
    // Copied before the reset, because the event must tell what the pane had until now.
    std::string agent = p.report->agent;
    std::string finalStatus = p.status;
    p.report.reset();
    emit(PanexJSON::object({{"type", "pane_agent_detected"},
                            {"agent", agent},
                            {"final_status", finalStatus},
                            {"pane_id", p.id},
                            {"released", true},
                            {"workspace_id", p.workspaceId}}));
    setStatus(p, "unknown");
    // Forced, because detectAgent may have stamped lastDetection just before calling here, and the
    // quarter-second limit would then skip this look.
    detectAgent(p, true);
}

std::shared_ptr<const ProcessTable> Model::lastProcessTable() {
    std::lock_guard lock(processMutex_);
    return processes_;
}

std::shared_ptr<const ProcessTable> Model::processTable() {
    constexpr auto interval = std::chrono::milliseconds(250);
    {
        std::lock_guard lock(processMutex_);
        // During the very first scan there is no earlier table, so this can return null, which
        // detectAgent checks for.
        if (scanning_ ||
            (processes_ && std::chrono::steady_clock::now() - processes_->taken < interval))
            return processes_;
        scanning_ = true;
    }
    auto fresh = std::make_shared<const ProcessTable>(ProcessTable::scan());
    std::lock_guard lock(processMutex_);
    scanning_ = false;
    processes_ = fresh;
    return fresh;
}

void Model::detectAgent(Pane& p, bool force) {
    if (p.child.master < 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - p.lastDetection < std::chrono::milliseconds(250))
        return;
    if (p.report) {
        // An agent whose process ended (it crashed, was killed, or ran once and left its shell)
        // sends no last report: its report goes with it, or the pane would say "working" for good.
        p.lastDetection = now;
        // A report without a process does not expire here. releaseAgent calls back into this
        // method, but with the report already reset, so the nesting stops after one step.
        if (p.report->process.pid > 0 && processEnded(p.report->process))
            releaseAgent(p);
        return;
    }
    auto table = lastProcessTable();
    if (!table)
        return; // nothing scanned yet: the next output or listing looks again
    // Stamped only once a table exists, so a look that found none does not use up the interval.
    p.lastDetection = now;
    std::string found;
    pid_t group = foregroundGroup(p.child.master);
    if (group > 0) {
        for (const auto& name : table->namesInGroup(group)) {
            std::string lower = toLower(name);
            if (isAgentKind(lower)) {
                found = lower;
                break;
            }
        }
    }
    if (found == p.detectedAgent)
        return;
    // A switch from one agent straight to another sends just the new name; a release is sent only
    // when none is left. A newly found agent does not alter the status, since a program name says
    // nothing about its state.
    std::string previous = p.detectedAgent;
    p.detectedAgent = found;
    if (!found.empty()) {
        emit(PanexJSON::object({{"type", "pane_agent_detected"},
                                {"agent", found},
                                {"pane_id", p.id},
                                {"workspace_id", p.workspaceId}}));
    } else {
        // Sent before setStatus, so that final_status still holds the old status.
        emit(PanexJSON::object({{"type", "pane_agent_detected"},
                                {"agent", previous},
                                {"final_status", p.status},
                                {"pane_id", p.id},
                                {"released", true},
                                {"workspace_id", p.workspaceId}}));
        setStatus(p, "unknown");
    }
}

void Model::addSubscriber(std::shared_ptr<Subscriber> subscriber) {
    if (stopping_) {
        subscriber->close();
        return;
    }
    subscribers.push_back(std::move(subscriber));
}

void Model::emit(PanexJSON data) {
    const panex::PanexString* type =
        data.member("type") ? data.member("type")->asString() : nullptr;
    if (!type)
        return;
    std::string tag = subscriptionTag(*type);
    // Closed subscribers are dropped here, at the next event, so the iterator advances only where
    // nothing was erased.
    for (auto it = subscribers.begin(); it != subscribers.end();) {
        Subscriber& s = **it;
        bool closed;
        {
            std::lock_guard lock(s.m);
            closed = s.closed;
        }
        if (closed) {
            it = subscribers.erase(it);
            continue;
        }
        // Three kinds of subscriber get three shapes: a wait gets the raw type ("pane_moved") with
        // the data, an internal filter gets the bare data, and a subscription gets the dotted tag
        // with the data.
        if (s.eventMatch) {
            if (eventMatches(*s.eventMatch, data) && (!s.accept || s.accept(data))) {
                s.push(PanexJSON::object({{"event", *type}, {"data", data}}));
            }
        } else if (s.accept) {
            if (s.accept(data))
                s.push(data);
        } else {
            // A hit here skips the scan below, which could otherwise send the same event twice.
            if (tag == "pane.agent_status_changed" && !s.statusPanes.empty()) {
                const PanexJSON* pid = data.member("pane_id");
                if (pid && pid->asString() && s.statusPanes.contains(pid->asString()->view())) {
                    s.push(PanexJSON::object({{"event", tag}, {"data", data}}));
                    ++it;
                    continue;
                }
            }
            for (const auto& sub : s.subscriptions) {
                const PanexJSON* subType = sub.member("type");
                if (!subType || !subType->asString() || *subType->asString() != tag)
                    continue;
                if (tag == "pane.agent_status_changed") {
                    const PanexJSON* pid = sub.member("pane_id");
                    // An absent pane_id or agent_status in the subscription matches any value. The
                    // event itself must carry both, as setStatus ensures, because they are
                    // dereferenced unchecked.
                    if (pid && !(*pid == *data.member("pane_id")))
                        continue;
                    const PanexJSON* st = sub.member("agent_status");
                    if (st && !(*st == *data.member("agent_status")))
                        continue;
                }
                s.push(PanexJSON::object({{"event", tag}, {"data", data}}));
                // One line per event, however many of the subscriptions match.
                break;
            }
        }
        ++it;
    }
}

bool eventMatches(const PanexJSON& match, const PanexJSON& event) {
    const PanexJSON* wanted = match.member("event");
    const PanexJSON* type = event.member("type");
    if (!wanted || !type || !(*wanted == *type))
        return false;
    const auto* fields = match.asObject();
    if (!fields)
        return false;
    for (const auto& [key, value] : *fields) {
        if (key == "event")
            continue;
        if (key == "min_revision") {
            const PanexJSON* rev = event.member("revision");
            // With min_revision 5, revisions 5 and 6 pass, while 4 or an event without a revision
            // fails.
            if (!rev || !rev->asDouble() || !value.asDouble() ||
                *rev->asDouble() < *value.asDouble())
                return false;
            continue;
        }
        const PanexJSON* found = event.member(key);
        // A top-level field wins; otherwise the first of these objects that has the key decides,
        // even if a later one holds the wanted value.
        for (const char* nested : {"pane", "tab", "workspace"}) {
            if (found)
                break;
            if (const PanexJSON* inner = event.member(nested))
                found = inner->member(key);
        }
        // A key found nowhere in the event fails the match rather than being ignored.
        if (!found || !(*found == value))
            return false;
    }
    return true;
}

} // namespace panexsim
