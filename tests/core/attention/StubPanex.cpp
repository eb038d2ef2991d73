/*
 * Answers the multiplexer's JSON requests over a socket in a temporary folder, from a list of
 * panes the test sets and changes, and supplies fake agent plugins to go with it. An accept thread
 * gives each connection a worker, which reads one request, has reply() build the answer and writes
 * it back; a subscription's connection then stays open as a stream for emit(). One mutex guards
 * the panes, failures, counters and streams, but the test's hooks around a reply are called
 * without it. The fake plugins read from one shared FakeRecords, which has a mutex of its own.
 */
#include "StubPanex.hpp"

#include <cstdlib>

namespace tolvan::testing {

// Optional values are left out when unset instead of being sent as null. Several fields derive
// from the id: pane "p1" has terminal "term-p1" and folder "/work/p1".
PanexJSON StubPane::paneInfo() const {
    PanexJSON::Object o{{"pane_id", id},
                        {"agent_status", status},
                        {"focused", false},
                        {"revision", revision},
                        {"tab_id", "t1"},
                        {"terminal_id", "term-" + id},
                        {"workspace_id", workspace},
                        {"cwd", "/work/" + id}};
    if (agent)
        o.insert_or_assign("agent", *agent);
    // The session entry names the agent as well, so a session set on a pane without an agent is
    // not reported.
    if (agent && session)
        o.insert_or_assign("agent_session", PanexJSON::object({{"agent", *agent},
                                                               {"kind", "id"},
                                                               {"source", "panex:" + *agent},
                                                               {"value", *session}}));
    if (name)
        o.insert_or_assign("label", *name);
    return o;
}

// Builds on the pane's form, so the two cannot disagree about shared fields. The pane's name moves
// from "label" to "name".
PanexJSON StubPane::agentInfo() const {
    // The dereferenced object is copied before the temporary from paneInfo() goes away at the end
    // of this statement.
    PanexJSON::Object o = *paneInfo().asObject();
    o.erase("label");
    if (stateChangeSeq)
        o.insert_or_assign("state_change_seq", *stateChangeSeq);
    if (completionSeq)
        o.insert_or_assign("completion_seq", *completionSeq);
    if (launchPending)
        o.insert_or_assign("launch_pending", *launchPending);
    if (name)
        o.insert_or_assign("name", *name);
    return o;
}

StubPanex::StubPanex() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/tatXXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/api.sock";
    listener_ = panex::PanexLineSocket::listen(path_);
    // Started last: the accept loop uses the listener from its first step.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

StubPanex::~StubPanex() {
    // The accept loop ends only when accept() throws, so the listener is closed before joining.
    // Once that thread is gone, no new worker can be added to the list taken below.
    listener_->close();
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(mutex_);
        // Workers may be blocked reading, subscription streams above all; closing their sockets
        // lets them finish.
        for (auto& client : open_)
            client->close();
        // The threads are moved out so they can be joined without the lock. Workers take the same
        // mutex to build a reply or to leave the stream list, so joining them while holding it
        // could wait forever.
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.join();
    std::filesystem::remove_all(folder_);
}

void StubPanex::setPanes(std::vector<StubPane> panes) {
    std::lock_guard guard(mutex_);
    panes_ = std::move(panes);
}

// The change runs under the lock, so a reply sees all of it or none. An id that matches no pane
// changes nothing and is not reported.
void StubPanex::update(const std::string& id, const std::function<void(StubPane&)>& change) {
    std::lock_guard guard(mutex_);
    for (StubPane& pane : panes_)
        if (pane.id == id)
            change(pane);
}

// Every later call of the method gets this error code until heal() removes it; a second call
// replaces the code. Failed calls still count.
void StubPanex::fail(const std::string& method, const std::string& code) {
    std::lock_guard guard(mutex_);
    failures_[method] = code;
}

void StubPanex::heal(const std::string& method) {
    std::lock_guard guard(mutex_);
    failures_.erase(method);
}

// Applies to subscriptions requested from now on; streams already open are not touched.
void StubPanex::limitSubscriptions(std::size_t entries) {
    std::lock_guard guard(mutex_);
    subscriptionLimit_ = entries;
}

// While held, the snapshot, the pane and agent lists and the workspace's pane count answer from a
// copy made now. Requests for a single pane, and pane reads, still see the current panes, so a
// test can make a listing lag behind. Holding again takes a fresh copy.
void StubPanex::holdListing(bool held) {
    std::lock_guard guard(mutex_);
    if (held)
        listed_ = panes_;
    else
        listed_.reset();
}

void StubPanex::emit(const PanexJSON& data) {
    std::vector<std::shared_ptr<panex::PanexLineSocket>> streams;
    {
        std::lock_guard guard(mutex_);
        // Copies the stream list so the writes below happen without the lock, and a slow reader
        // cannot hold up other requests.
        streams = streams_;
    }
    const PanexJSON* type = data.member("type");
    for (const auto& stream : streams) {
        // Caught for each stream, so one whose other side has gone does not keep the event from
        // the rest.
        try {
            stream->writeJSON(
                PanexJSON::object({{"data", data}, {"event", type ? *type : PanexJSON()}}));
        } catch (const std::exception&) {
        }
    }
}

// One entry for each subscribe request that got as far as the size check, in order, refused ones
// included.
std::vector<std::size_t> StubPanex::subscriptions() {
    std::lock_guard guard(mutex_);
    return subscriptionSizes_;
}

// Includes calls answered with an error. A method never called reads as 0.
int StubPanex::count(const std::string& method) {
    std::lock_guard guard(mutex_);
    return counts_[method];
}

std::vector<std::pair<std::string, PanexJSON>> StubPanex::typed() {
    std::lock_guard guard(mutex_);
    return typed_;
}

void StubPanex::acceptLoop() {
    for (;;) {
        std::shared_ptr<panex::PanexLineSocket> client;
        try {
            client = listener_->accept();
        } catch (const std::exception&) {
            // This is the loop's only way out, and the destructor brings it about by closing the
            // listener.
            return;
        }
        std::lock_guard guard(mutex_);
        // The socket is listed under the same lock that adds its worker, so the destructor finds
        // both and can close the one to end the other.
        open_.push_back(client);
        workers_.emplace_back([this, client] { serve(client); });
    }
}

void StubPanex::serve(std::shared_ptr<panex::PanexLineSocket> client) {
    try {
        std::optional<PanexJSON> request = client->readJSON();
        if (!request)
            return;
        PanexJSON id = *request->member("id");
        const std::string method = *request->member("method")->asString();
        PanexJSON params = request->member("params") ? *request->member("params") : PanexJSON();
        // Runs before reply() takes the lock, so the hook may change the panes and this very
        // answer already shows the change.
        if (beforeReply)
            beforeReply(method, params);
        PanexJSON answer = reply(method, params);
        // reply() signals failure by an "error" member, which decides whether the envelope carries
        // "error" or "result". The request's id goes back in both.
        if (const PanexJSON* error = answer.member("error"))
            client->writeJSON(PanexJSON::object({{"id", id}, {"error", *error}}));
        else
            client->writeJSON(PanexJSON::object({{"id", id}, {"result", answer}}));
        if (method == "events.subscribe" && !answer.member("error")) {
            // The stream stays open, carrying what the test emits, until either side closes it.
            {
                std::lock_guard guard(mutex_);
                // Joined only after the answer is written, so no event can reach the client ahead
                // of its "subscription_started". An event emitted before this point does not go to
                // this stream.
                streams_.push_back(client);
            }
            // Anything further the client sends is read and thrown away; the loop is here to
            // notice the end of the connection.
            while (client->readJSON()) {
            }
            std::lock_guard guard(mutex_);
            std::erase(streams_, client);
        }
        // Called after the answer has gone out and without the lock, and only for input that was
        // accepted, so the hook can change the screen as a reaction to the typing.
        if ((method == "pane.send_keys" || method == "pane.send_text" ||
             method == "agent.prompt") &&
            onTyped && !answer.member("error"))
            onTyped(method, params);
    } catch (const std::exception&) {
    }
    client->close();
}

// The lock is held for the whole answer, so everything in it comes from one state of the panes.
PanexJSON StubPanex::reply(const std::string& method, const PanexJSON& params) {
    std::lock_guard guard(mutex_);
    // Counted before the failure check, so a test can see attempts that were made to fail.
    ++counts_[method];
    if (auto failure = failures_.find(method); failure != failures_.end())
        return PanexJSON::object({{"error", PanexJSON::object({{"code", failure->second},
                                                               {"message", "stub failure"}})}});
    const std::vector<StubPane>& listed = listed_ ? *listed_ : panes_;
    auto paneList = [&] {
        PanexJSON::Array out;
        for (const StubPane& pane : listed)
            out.push_back(pane.paneInfo());
        return out;
    };
    auto agentList = [&] {
        PanexJSON::Array out;
        for (const StubPane& pane : listed)
            if (pane.agent)
                out.push_back(pane.agentInfo());
        return out;
    };
    PanexJSON workspaces = PanexJSON::array(
        {PanexJSON::object({{"active_tab_id", "t1"},
                            {"agent_status", "idle"},
                            {"focused", true},
                            {"label", "Main"},
                            {"number", 1},
                            {"pane_count", static_cast<std::int64_t>(listed.size())},
                            {"tab_count", 1},
                            {"workspace_id", "w1"}})});
    if (method == "session.snapshot") {
        // Stricter than "agent.list": a pane whose withAgentInfo is off appears here among the
        // panes but not among the agents, though that other method still lists it.
        PanexJSON::Array infos;
        for (const StubPane& pane : listed)
            if (pane.agent && pane.withAgentInfo)
                infos.push_back(pane.agentInfo());
        return PanexJSON::object({{"snapshot", PanexJSON::object({{"agents", std::move(infos)},
                                                                  {"panes", paneList()},
                                                                  {"workspaces", workspaces},
                                                                  {"tabs", PanexJSON::Array{}},
                                                                  {"layouts", PanexJSON::Array{}},
                                                                  {"protocol", 22},
                                                                  {"version", "stub"}})}});
    }
    if (method == "events.subscribe") {
        const PanexJSON* list = params.member("subscriptions");
        // A missing list, or one that is no array, counts as zero entries.
        const std::size_t size = list && list->asArray() ? list->asArray()->size() : 0;
        subscriptionSizes_.push_back(size);
        // The limit itself is allowed: with a limit of 5, five entries pass and six are refused.
        // The size was recorded above either way.
        if (size > subscriptionLimit_)
            return PanexJSON::object(
                {{"error", PanexJSON::object(
                               {{"code", "invalid_params"},
                                {"message", "a subscription may ask for at most " +
                                                std::to_string(subscriptionLimit_) + " kinds"}})}});
        return PanexJSON::object({{"type", "subscription_started"}});
    }
    if (method == "agent.list")
        return PanexJSON::object({{"agents", agentList()}});
    if (method == "agent.get" || method == "pane.get") {
        const bool agent = method == "agent.get";
        const PanexJSON* target = params.member(agent ? "target" : "pane_id");
        // Looks in the current panes even while a listing is held. Asking for the agent of a pane
        // that has none falls through to "not_found", while the pane itself is still found.
        for (const StubPane& pane : panes_)
            if (target && target->asString() && pane.id == *target->asString() &&
                (pane.agent || !agent))
                return PanexJSON::object(
                    {{agent ? "agent" : "pane", agent ? pane.agentInfo() : pane.paneInfo()}});
        return PanexJSON::object(
            {{"error", PanexJSON::object({{"code", "not_found"}, {"message", "no such pane"}})}});
    }
    if (method == "tab.list")
        return PanexJSON::object({{"tabs", PanexJSON::Array{}}});
    if (method == "pane.list")
        return PanexJSON::object({{"panes", paneList()}});
    if (method == "workspace.list")
        return PanexJSON::object({{"workspaces", workspaces}});
    if (method == "workspace.get") {
        const PanexJSON* target = params.member("workspace_id");
        if (target && target->asString() && *target->asString() == "w1")
            return PanexJSON::object({{"workspace", workspaces.asArray()->front()}});
        return PanexJSON::object(
            {{"error",
              PanexJSON::object({{"code", "not_found"}, {"message", "no such workspace"}})}});
    }
    if (method == "pane.read") {
        const std::string pane = *params.member("pane_id")->asString();
        const std::string source = *params.member("source")->asString();
        const PanexJSON* format = params.member("format");
        for (const StubPane& each : panes_) {
            if (each.id != pane)
                continue;
            // Any source other than "detection" reads the visible text.
            std::string text = source == "detection" ? each.detection : each.visible;
            // The ANSI form is used only for the visible screen and only if the test set one;
            // otherwise the plain text stands in.
            if (format && format->asString() && *format->asString() == "ansi" &&
                source == "visible" && !each.ansi.empty())
                text = each.ansi;
            // "lines" counts from the end, as the multiplexer's reads do.
            if (const PanexJSON* lines = params.member("lines"); lines && lines->asInt()) {
                // A negative count is raised to 0, which keeps nothing: the start then stays at
                // the end of the text.
                std::size_t keep =
                    static_cast<std::size_t>(std::max<std::int64_t>(0, *lines->asInt()));
                std::size_t start = text.size();
                // Steps back one newline per line kept. For "a\nb\nc" and 2 lines it meets the
                // newline at 3, then the one at 1, and starts at 2, giving "b\nc". Requiring start
                // > 0 keeps start - 1 from wrapping round. A newline at the very end counts as
                // opening an empty last line.
                while (keep > 0 && start > 0) {
                    const std::size_t newline = text.rfind('\n', start - 1);
                    // Fewer lines than asked for: the whole text is kept.
                    if (newline == std::string::npos) {
                        start = 0;
                        break;
                    }
                    if (--keep == 0)
                        start = newline + 1;
                    else
                        start = newline;
                }
                text = text.substr(start);
            }
            return PanexJSON::object({{"read", PanexJSON::object({{"format", "text"},
                                                                  {"pane_id", pane},
                                                                  {"revision", each.revision},
                                                                  {"source", source},
                                                                  {"tab_id", "t1"},
                                                                  {"text", text},
                                                                  {"truncated", false},
                                                                  {"workspace_id", "w1"}})}});
        }
        return PanexJSON::object(
            {{"error", PanexJSON::object({{"code", "pane_not_found"}, {"message", "no pane"}})}});
    }
    if (method == "pane.send_keys" || method == "pane.send_text") {
        // Recorded only here, past the failure check, so typed() lists accepted input and not
        // refused attempts.
        typed_.emplace_back(method, params);
        return PanexJSON::object({});
    }
    if (method == "agent.prompt") {
        typed_.emplace_back(method, params);
        // The answer describes the first pane, whatever target the parameters name, or is an empty
        // object when there are no panes.
        return PanexJSON::object(
            {{"agent", panes_.empty() ? PanexJSON::object({}) : panes_.front().agentInfo()}});
    }
    return PanexJSON::object(
        {{"error", PanexJSON::object({{"code", "unknown_method"}, {"message", method}})}});
}

// ---- fake plugins ----

void FakeRecords::set(const std::string& session, std::optional<Transcript> transcript,
                      std::optional<StatusLine> status) {
    std::lock_guard guard(mutex_);
    // Storing no transcript keeps the entry, but it reads back just like a session that was never
    // set.
    transcripts_[session] = std::move(transcript);
    statuses_[session] = std::move(status);
}

std::optional<Transcript> FakeRecords::transcript(const std::string& session) {
    std::lock_guard guard(mutex_);
    auto found = transcripts_.find(session);
    return found == transcripts_.end() ? std::nullopt : found->second;
}

std::optional<StatusLine> FakeRecords::status(const std::string& session) {
    std::lock_guard guard(mutex_);
    auto found = statuses_.find(session);
    return found == statuses_.end() ? std::nullopt : found->second;
}

namespace {

class FakeSession : public AgentRecordSession {
public:
    FakeSession(std::shared_ptr<FakeRecords> records, std::string session)
        : records_(std::move(records)), session_(std::move(session)) {}
    AgentRecordReading read() override {
        AgentRecordReading reading;
        ++records_->reads;
        // A session without a transcript reads as an empty one, not as a failure, for instance
        // when it is taken away after the session was made.
        reading.transcript = records_->transcript(session_).value_or(Transcript{});
        return reading;
    }
    std::optional<StatusLine> statusLine() override { return records_->status(session_); }

private:
    std::shared_ptr<FakeRecords> records_;
    std::string session_;
};

class FakeRecordPlugin : public AgentRecordPlugin {
public:
    explicit FakeRecordPlugin(std::shared_ptr<FakeRecords> records)
        : records_(std::move(records)) {}
    std::string agentName() const override { return "claude"; }
    // Nothing is located until a transcript has been set for the session, so a test decides when
    // the record appears.
    std::optional<AgentRecordLocation> locate(const AgentRecordContext& context) override {
        if (!context.sessionID || !records_->transcript(*context.sessionID))
            return std::nullopt;
        // The session's id is the last part of the watched path, and makeSession() cuts it out
        // again. With folder "/r" and session "s1" the watched path is "/r/s1"; statusBeside
        // changes only the first path, to "/r/s1.d".
        const std::string watched = records_->folder + "/" + *context.sessionID;
        return AgentRecordLocation(records_->statusBeside ? watched + ".d" : watched, watched);
    }
    std::shared_ptr<AgentRecordSession> makeSession(const AgentRecordLocation& location) override {
        ++records_->sessionsMade;
        // Drops the folder and the slash after it, undoing what locate() put together; the two
        // must change together.
        return std::make_shared<FakeSession>(
            records_, location.watchedPath.substr(records_->folder.size() + 1));
    }

private:
    std::shared_ptr<FakeRecords> records_;
};

// Both readers are optional: one that is not set answers that the screen shows nothing.
class FakeScreenPlugin : public AgentScreenPlugin {
public:
    std::function<std::optional<Question>(const std::string&)> menu;
    std::function<std::optional<AgentScreenStatus>(const std::string&)> statusReader;
    std::string agentName() const override { return "claude"; }
    std::optional<Question> operationMenu(const std::string& screen) const override {
        return menu ? menu(screen) : std::nullopt;
    }
    std::optional<AgentScreenStatus> status(const std::string& screen) const override {
        return statusReader ? statusReader(screen) : std::nullopt;
    }
};

// Hands each answer to the test's function along with the transport, so the test decides what is
// sent and what is reported.
class FakeAnswerPlugin : public AgentAnswerPlugin {
public:
    explicit FakeAnswerPlugin(FakeAnswer answer) : answer_(std::move(answer)) {}
    std::string agentName() const override { return "claude"; }
    AgentAnswerSubmission answer(const AgentAnswerContext& context,
                                 AgentAnswerTransport& transport) const override {
        return answer_(context, transport);
    }

private:
    FakeAnswer answer_;
};

} // namespace

AgentExtensions
fakeExtensions(std::shared_ptr<FakeRecords> records,
               std::function<std::optional<Question>(const std::string&)> operationMenu,
               FakeAnswer answer,
               std::function<std::optional<AgentScreenStatus>(const std::string&)> status) {
    auto screen = std::make_shared<FakeScreenPlugin>();
    screen->menu = std::move(operationMenu);
    screen->statusReader = std::move(status);
    std::shared_ptr<AgentAnswerPlugin> answerPlugin;
    // Without an answer function the extension gets a null answer plugin, not one that would call
    // an empty function.
    if (answer)
        answerPlugin = std::make_shared<FakeAnswerPlugin>(std::move(answer));
    AgentExtension extension("claude", std::make_shared<FakeRecordPlugin>(std::move(records)),
                             screen, nullptr, answerPlugin);
    return AgentExtensions({extension});
}

} // namespace tolvan::testing
