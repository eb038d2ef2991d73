#include "core/attention/AttentionEngine.hpp"

#include "core/panex/TabLayout.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/records/RecordLocator.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Text.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace tolvan {
namespace {

constexpr double callTimeout = 10;
constexpr auto sessionIdleLimit = std::chrono::seconds(600);

std::string trimSpacesAndTabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// Runs `work(i)` for every index on up to as many threads as the machine offers; returns once
// every call has returned.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0)
        return;
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> nextIndex{0};
    auto loop = [&] {
        for (std::size_t i = nextIndex++; i < count; i = nextIndex++)
            work(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(loop);
    loop();
    for (std::thread& thread : pool)
        thread.join();
}

} // namespace

// ---- VisibleScreen ----

VisibleScreen::VisibleScreen(const PanexClient& panex, std::string pane)
    : panex_(panex), pane_(std::move(pane)) {}

namespace {

std::optional<std::string> readPane(const PanexClient& panex, const std::string& pane,
                                    std::string_view source, std::int64_t lines,
                                    std::exception_ptr& failure) {
    panex::PaneReadRequest request;
    request.params.paneId = pane;
    request.params.source = panex::ReadSource::fromText(source);
    request.params.lines = lines;
    request.params.format = panex::ReadFormat::fromText("text");
    try {
        return panex.send(request, callTimeout).read.text;
    } catch (...) {
        failure = std::current_exception();
        return std::nullopt;
    }
}

} // namespace

const std::optional<std::string>& VisibleScreen::text() {
    if (!read_) {
        read_ = true;
        value_ = readPane(panex_, pane_, "visible", 30, failure_);
    }
    return value_;
}

const std::optional<std::string>& VisibleScreen::detection() {
    if (!readDetection_) {
        readDetection_ = true;
        detectionValue_ = readPane(panex_, pane_, "detection", 40, failure_);
    }
    return detectionValue_;
}

// ---- construction ----

bool AttentionEngine::RecordSessionKey::operator<(const RecordSessionKey& other) const {
    return std::tie(agent, location.path, location.watchedPath) <
           std::tie(other.agent, other.location.path, other.location.watchedPath);
}

AttentionEngine::AttentionEngine(std::shared_ptr<const PanexClient> panex, std::string machine,
                                 QueueOptions options_, std::shared_ptr<RecordLocator> locator,
                                 AgentExtensions extensions,
                                 std::optional<std::string> answerStatePath)
    : options(std::move(options_)), panex_(std::move(panex)), locator_(std::move(locator)),
      extensions_(std::move(extensions)), machine_(machine),
      answerState_(std::move(machine), std::move(answerStatePath)) {}

AttentionEngine::AttentionEngine(std::shared_ptr<const PanexClient> panex, std::string machine,
                                 QueueOptions options_, std::shared_ptr<RecordLocator> locator,
                                 std::optional<std::string> answerStatePath)
    : AttentionEngine(
          std::move(panex), std::move(machine), std::move(options_), locator,
          builtInAgentExtensions(locator ? locator->home() : RecordLocator::defaultHome()),
          std::move(answerStatePath)) {}

// ---- snapshot ----

MachineSnapshot AttentionEngine::snapshot() {
    std::vector<PanexAgent> agents;
    std::vector<PanexWorkspace> workspaces;
    std::optional<std::vector<PanexTab>> tabs;
    std::optional<std::vector<TabLayout>> layouts;
    std::optional<panex::SessionSnapshot> session;
    try {
        session = panex_->send(panex::SessionSnapshotRequest{}, callTimeout).snapshot;
    } catch (const std::exception&) {
    }
    if (!session) {
        agents = panex_->panes(); // throws when even the pane list fails
        try {
            workspaces = panex_->workspaces();
        } catch (const std::exception&) {
        }
    } else {
        std::unordered_map<std::string, const panex::AgentInfo*> infos;
        for (const panex::AgentInfo& info : session->agents)
            infos.emplace(info.paneId, &info);
        bool needList = false;
        for (const panex::PaneInfo& pane : session->panes) {
            if (!pane.agent)
                continue;
            auto found = infos.find(pane.paneId);
            if (found == infos.end() || !found->second->stateChangeSeq)
                needList = true;
        }
        std::vector<panex::AgentInfo> listed;
        std::unordered_map<std::string, const panex::AgentInfo*> listedInfos;
        if (needList) {
            try {
                listed = panex_->send(panex::AgentListRequest{}, callTimeout).agents;
            } catch (const std::exception&) {
            }
            for (const panex::AgentInfo& info : listed)
                listedInfos.emplace(info.paneId, &info);
        }
        agents.reserve(session->panes.size());
        for (const panex::PaneInfo& pane : session->panes) {
            const panex::AgentInfo* own = nullptr;
            if (auto found = infos.find(pane.paneId); found != infos.end())
                own = found->second;
            const panex::AgentInfo* chosen = nullptr;
            if (own && own->stateChangeSeq)
                chosen = own;
            else if (auto found = listedInfos.find(pane.paneId); found != listedInfos.end())
                chosen = found->second;
            else
                chosen = own;
            agents.push_back(chosen ? PanexAgent::fromAgentInfo(*chosen, &pane)
                                    : PanexAgent::fromPaneInfo(pane));
        }
        for (const panex::WorkspaceInfo& info : session->workspaces)
            workspaces.push_back(PanexWorkspace::fromWorkspaceInfo(info));
        tabs.emplace();
        for (const panex::TabInfo& info : session->tabs)
            tabs->push_back(PanexTab{info.tabId, info.workspaceId, info.number, info.label,
                                     info.agentStatus, info.paneCount});
        layouts.emplace();
        for (const panex::PaneLayoutSnapshot& layout : session->layouts)
            layouts->push_back(TabLayout::fromSnapshot(layout));
    }

    std::vector<AgentRecordContext> contexts;
    contexts.reserve(agents.size());
    for (const PanexAgent& agent : agents)
        contexts.push_back(context(agent));
    extensions_.recordPlugins.noteAgents(contexts);

    std::unordered_map<std::string, const PanexAgent*> live;
    std::set<AnswerSession> sessions;
    for (const PanexAgent& agent : agents) {
        if (agent.launchPending == true)
            continue;
        live.emplace(agent.paneID, &agent);
        sessions.insert(AnswerSession{agent.paneID, agent.agent, agent.sessionID});
    }
    answerState_.retain(sessions);
    {
        std::lock_guard guard(tailsLock_);
        for (auto it = liveStatusOverlays_.begin(); it != liveStatusOverlays_.end();) {
            auto found = live.find(it->first);
            const bool keep = found != live.end() && found->second->sessionID &&
                              *found->second->sessionID == it->second.session &&
                              found->second->agent == it->second.agentName;
            it = keep ? std::next(it) : liveStatusOverlays_.erase(it);
        }
    }

    std::map<std::string, std::string> spaceNames;
    for (const PanexWorkspace& workspace : workspaces)
        spaceNames.emplace(workspace.workspaceID, workspace.label);

    std::mutex resultLock;
    std::vector<AttentionItem> items;
    std::map<std::string, StatusLine> statusLines;
    std::vector<const PanexAgent*> working;
    for (const PanexAgent& agent : agents)
        if (agent.shell != true)
            working.push_back(&agent);
    runConcurrently(working.size(), [&](std::size_t i) {
        perAgent(*working[i], spaceNames, resultLock, items, statusLines);
    });

    std::vector<AttentionItem> watchItems =
        outputWatches_.items(machine_, agents, spaceNames, now());
    items.insert(items.end(), std::make_move_iterator(watchItems.begin()),
                 std::make_move_iterator(watchItems.end()));
    std::vector<OutputWatch> watches = outputWatches_.all();

    MachineSnapshot snapshot;
    snapshot.machine = machine_;
    snapshot.queue = order(std::move(items));
    snapshot.takenAt = now();
    snapshot.workspaces = std::move(workspaces);
    snapshot.agents = std::move(agents);
    snapshot.tabs = std::move(tabs);
    snapshot.layouts = std::move(layouts);
    snapshot.statusLines = std::move(statusLines);
    if (!watches.empty())
        snapshot.watches = std::move(watches);
    return snapshot;
}

void AttentionEngine::perAgent(const PanexAgent& agent,
                               const std::map<std::string, std::string>& spaceNames,
                               std::mutex& lock, std::vector<AttentionItem>& items,
                               std::map<std::string, StatusLine>& statusLines) {
    VisibleScreen visible(*panex_, agent.paneID);
    auto name = spaceNames.find(agent.workspaceID);
    const std::string space = name != spaceNames.end() ? name->second : agent.workspaceID;
    std::vector<AttentionItem> found = this->items(agent, space, visible);
    StatusLine status;
    if (auto session = recordSession(agent))
        if (auto line = session->statusLine())
            status = *line;
    if (agent.launchPending != true)
        if (auto plugin = extensions_.screenPlugins.plugin(agent.agent))
            status = liveStatus(agent, status, visible.text(), *plugin);
    std::lock_guard guard(lock);
    items.insert(items.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    if (!status.isEmpty())
        statusLines.insert_or_assign(agent.paneID, std::move(status));
}

// ---- live status ----

StatusLine AttentionEngine::liveStatus(const PanexAgent& agent, const StatusLine& record,
                                       const std::optional<std::string>& screen,
                                       const AgentScreenPlugin& plugin) {
    std::optional<StatusLine> screenStatus;
    if (screen) {
        if (auto status = plugin.status(*screen)) {
            if (const auto* mode = std::get_if<AgentScreenMode>(&status->value)) {
                StatusLine out = record;
                out.mode = mode->mode;
                return out;
            }
            const auto& model = std::get<AgentScreenModelAndEffort>(status->value);
            screenStatus = StatusLine{};
            screenStatus->model = model.model;
            screenStatus->effort = model.effort;
        }
    }
    std::optional<std::string> session;
    if (agent.sessionID && !agent.sessionID->empty())
        session = agent.sessionID;
    std::optional<StatusLine> chosen;
    {
        std::lock_guard guard(tailsLock_);
        auto overlay = liveStatusOverlays_.find(agent.paneID);
        if (session && screenStatus) {
            liveStatusOverlays_.insert_or_assign(
                agent.paneID, LiveStatusOverlay{agent.agent, *session, record.model, record.effort,
                                                *screenStatus});
            chosen = screenStatus;
        } else if (overlay != liveStatusOverlays_.end() &&
                   overlay->second.agentName == agent.agent && session &&
                   *session == overlay->second.session &&
                   overlay->second.recordModel == record.model &&
                   overlay->second.recordEffort == record.effort) {
            chosen = overlay->second.status;
        } else {
            if (overlay != liveStatusOverlays_.end())
                liveStatusOverlays_.erase(overlay);
            chosen = screenStatus;
        }
    }
    if (!chosen)
        return record;
    StatusLine out = record;
    out.model = chosen->model;
    out.effort = chosen->effort;
    return out;
}

// ---- record sessions ----

AgentRecordContext AttentionEngine::context(const PanexAgent& agent) const {
    return AgentRecordContext{agent.agent, agent.sessionID, agent.cwd, agent.terminalTitle};
}

bool AttentionEngine::hasCurrentRecord(const PanexAgent& agent) {
    std::lock_guard guard(tailsLock_);
    auto entry = resetSessions_.find(agent.paneID);
    if (entry == resetSessions_.end())
        return true;
    if (entry->second.first == agent.agent) {
        if (auto plugin = extensions_.recordPlugins.plugin(agent.agent))
            if (!plugin->isCurrent(context(agent), entry->second.second))
                return false;
    }
    resetSessions_.erase(entry);
    return true;
}

std::optional<std::pair<std::shared_ptr<AgentRecordPlugin>, AgentRecordLocation>>
AttentionEngine::recordLocation(const PanexAgent& agent) {
    if (!hasCurrentRecord(agent))
        return std::nullopt;
    auto plugin = extensions_.recordPlugins.plugin(agent.agent);
    if (!plugin)
        return std::nullopt;
    auto location = plugin->locate(context(agent));
    if (!location)
        return std::nullopt;
    return std::make_pair(std::move(plugin), std::move(*location));
}

std::shared_ptr<AgentRecordSession> AttentionEngine::recordSession(const PanexAgent& agent) {
    auto found = recordLocation(agent);
    if (!found)
        return nullptr;
    RecordSessionKey key{agent.agent, found->second};
    std::lock_guard guard(tailsLock_);
    const Date at = now();
    for (auto it = recordSessions_.begin(); it != recordSessions_.end();)
        it = at - it->second.lastUsed >= sessionIdleLimit ? recordSessions_.erase(it)
                                                          : std::next(it);
    if (auto cached = recordSessions_.find(key); cached != recordSessions_.end()) {
        cached->second.lastUsed = at;
        return cached->second.session;
    }
    auto session = found->first->makeSession(found->second);
    recordSessions_.insert_or_assign(std::move(key), CachedSession{session, at});
    return session;
}

void AttentionEngine::resetConversation(const PanexAgent& agent) {
    if (!extensions_.recordPlugins.plugin(agent.agent) || !agent.sessionID)
        return;
    std::lock_guard guard(tailsLock_);
    resetSessions_.insert_or_assign(agent.paneID, std::make_pair(agent.agent, *agent.sessionID));
}

std::optional<StatusLine> AttentionEngine::statusLine(const PanexAgent& agent) {
    auto session = recordSession(agent);
    if (!session)
        return std::nullopt;
    return session->statusLine();
}

std::optional<AgentRecordReading> AttentionEngine::recordReading(const PanexAgent& agent) {
    auto session = recordSession(agent);
    if (!session)
        return std::nullopt;
    AgentRecordReading reading = session->read();
    reading.transcript = artifactLinked(std::move(reading.transcript),
                                        agent.foregroundCwd ? *agent.foregroundCwd : agent.cwd);
    return reading;
}

std::optional<Transcript> AttentionEngine::transcript(const PanexAgent& agent) {
    auto reading = recordReading(agent);
    if (!reading)
        return std::nullopt;
    return std::move(reading->transcript);
}

std::optional<std::string> AttentionEngine::recordPath(const PanexAgent& agent) {
    auto found = recordLocation(agent);
    if (!found)
        return std::nullopt;
    return found->second.watchedPath;
}

std::optional<Pending> AttentionEngine::projectQuestion(const std::optional<Pending>& pending,
                                                        const std::optional<std::string>& screen,
                                                        const std::string& agentName) const {
    if (auto plugin = extensions_.screenPlugins.plugin(agentName))
        return plugin->questionOnScreen(pending, screen);
    return AgentMenuReading::unanswered(pending, screen);
}

// ---- statics ----

std::string AttentionEngine::localMachineName() {
    char buffer[256] = {};
    std::string name;
    if (::gethostname(buffer, sizeof buffer - 1) == 0) {
        name = buffer;
    } else {
        struct utsname info {};
        if (::uname(&info) == 0)
            name = info.nodename;
    }
    std::string first;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start) {
            first = name.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (first.empty())
        first = name;
    return text::lowercased(first);
}

std::string AttentionEngine::tail(const std::string& text, std::size_t lines) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            parts.emplace_back(text.data() + start, text.size() - start);
            break;
        }
        parts.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    while (!parts.empty() && trimSpacesAndTabs(parts.back()).empty())
        parts.pop_back();
    const std::size_t from = parts.size() > lines ? parts.size() - lines : 0;
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from)
            out.push_back('\n');
        out.append(parts[i]);
    }
    return out;
}

std::vector<AttentionItem> AttentionEngine::order(std::vector<AttentionItem> items) const {
    return order(std::move(items), options.order == "oldest");
}

std::vector<AttentionItem> AttentionEngine::order(std::vector<AttentionItem> items,
                                                  bool oldestFirst) {
    auto rank = [](const AttentionItem& item) {
        return item.card.status == panex::AgentStatus(panex::AgentStatus::Case::blocked)
                   ? 0
                   : group(item.kind);
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const AttentionItem& a, const AttentionItem& b) {
                         const int ra = rank(a), rb = rank(b);
                         if (ra != rb)
                             return ra < rb;
                         if (a.stateChangeSeq != b.stateChangeSeq)
                             return oldestFirst ? a.stateChangeSeq < b.stateChangeSeq
                                                : a.stateChangeSeq > b.stateChangeSeq;
                         if (a.revision != b.revision)
                             return a.revision > b.revision;
                         return a.card.paneID > b.card.paneID;
                     });
    return items;
}

std::optional<AttentionItem> AttentionEngine::next(const std::vector<AttentionItem>& items,
                                                   const std::optional<std::string>& after,
                                                   bool includeFinished) {
    std::vector<const AttentionItem*> kept;
    for (const AttentionItem& item : items)
        if (includeFinished || item.kind != AttentionKind::finished)
            kept.push_back(&item);
    if (kept.empty())
        return std::nullopt;
    if (!after)
        return *kept.front();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i]->card.paneID == *after)
            return *kept[(i + 1) % kept.size()];
    return *kept.front();
}

} // namespace tolvan
