#include "core/attention/AttentionEngine.hpp"

#include "agentkit/PerfCounters.hpp"
#include "core/attention/CardBuilder.hpp"
#include "core/attention/ScreenReading.hpp"
#include "core/panex/TabLayout.hpp"
#include "core/plugins/AgentMenuReading.hpp"
#include "core/plugins/claude/BuiltInAgentExtensions.hpp"
#include "core/records/RecordLocator.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Text.hpp"
#include "platform/WorkerPool.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tolvan {
namespace {

constexpr double callTimeout = 10;

AnswerState::Sighting sightingOf(const PanexAgent& agent) {
    return {agent.paneID, agent.agent, agent.sessionID, agent.stateChangeSeq};
}

int queueRank(const AttentionItem& item) {
    static const panex::AgentStatus blocked(panex::AgentStatus::Case::blocked);
    return item.card.status == blocked ? 0 : group(item.kind);
}

bool queuedBefore(int rankA, const AttentionItem& a, int rankB, const AttentionItem& b,
                  bool oldestFirst) {
    if (rankA != rankB)
        return rankA < rankB;
    if (a.stateChangeSeq != b.stateChangeSeq)
        return oldestFirst ? a.stateChangeSeq < b.stateChangeSeq
                           : a.stateChangeSeq > b.stateChangeSeq;
    if (a.revision != b.revision)
        return a.revision > b.revision;
    return a.card.paneID > b.card.paneID;
}

std::string trimSpacesAndTabs(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

} // namespace

// ---- VisibleScreen ----

VisibleScreen::VisibleScreen(const PanexClient& panex, std::string pane)
    : panex_(panex), pane_(std::move(pane)) {}

VisibleScreen::VisibleScreen(const PanexClient& panex, std::string pane, AttentionEngine& keeper,
                             std::int64_t revision)
    : panex_(panex), pane_(std::move(pane)), keeper_(&keeper), revision_(revision) {}

namespace visiblescreen {

struct Reading {
    std::string text;
    std::int64_t revision = 0;
};

constexpr std::int64_t textLines = 30;
constexpr std::int64_t detectionLines = 40;
constexpr std::size_t ansiLines = 15;

Reading read(const PanexClient& panex, const std::string& pane, const char* source,
             std::int64_t lines, const char* format) {
    panex::PaneReadRequest request;
    request.params.paneId = pane;
    request.params.source = panex::ReadSource::fromText(source);
    request.params.lines = lines;
    request.params.format = panex::ReadFormat::fromText(format);
    panex::PaneReadResult result = panex.send(request, callTimeout).read;
    return Reading{std::move(result.text), result.revision};
}

Reading readPane(const PanexClient& panex, const std::string& pane, VisibleScreen::Source source) {
    using Source = VisibleScreen::Source;
    switch (source) {
    case Source::text:
        return read(panex, pane, "visible", textLines, "text");
    case Source::detection:
        return read(panex, pane, "detection", detectionLines, "text");
    case Source::ansi:
        break;
    }
    return read(panex, pane, "visible", static_cast<std::int64_t>(ansiLines), "ansi");
}

} // namespace visiblescreen

const std::optional<std::string>& VisibleScreen::get(Source source, bool& read,
                                                     std::optional<std::string>& value) {
    if (read)
        return value;
    read = true;
    if (keeper_) {
        value = keeper_->keptReading(pane_, revision_, source);
        if (value) {
            newest_ = std::max(newest_.value_or(revision_), revision_);
            return value;
        }
    }
    try {
        visiblescreen::Reading reading = visiblescreen::readPane(panex_, pane_, source);
        newest_ = std::max(newest_.value_or(reading.revision), reading.revision);
        // Kept under the revision the read itself reports: when the screen moved on between the
        // listing and the read, the next listing's revision matches what was read.
        if (keeper_)
            keeper_->keepReading(pane_, reading.revision, source, reading.text);
        value = std::move(reading.text);
    } catch (...) {
        incomplete_ = true;
        // The ANSI lines only refine a finished turn's choices; their failure is not the
        // screen's.
        if (source != Source::ansi)
            failure_ = std::current_exception();
        value.reset();
    }
    return value;
}

void VisibleScreen::readTextWithAnsi() {
    if (keeper_) {
        if (auto kept = keeper_->keptReading(pane_, revision_, Source::text)) {
            read_ = true;
            value_ = std::move(kept);
            newest_ = std::max(newest_.value_or(revision_), revision_);
        }
        if (auto kept = keeper_->keptReading(pane_, revision_, Source::ansi)) {
            readAnsi_ = true;
            ansiValue_ = std::move(kept);
            newest_ = std::max(newest_.value_or(revision_), revision_);
        }
        if (read_)
            return; // the ANSI lines, if still wanted, are read alone as before
    }
    visiblescreen::Reading reading;
    try {
        reading = visiblescreen::read(panex_, pane_, "visible", visiblescreen::textLines, "ansi");
    } catch (const std::exception&) {
        return; // each form is then read on its own, as without the hint
    }
    newest_ = std::max(newest_.value_or(reading.revision), reading.revision);
    // The longer read already left out trailing blank lines, so its last lines are what the
    // shorter read would give.
    std::string ansi(ScreenReading::lastLines(reading.text, visiblescreen::ansiLines));
    std::string text = ScreenReading::plainText(reading.text);
    if (keeper_) {
        keeper_->keepReading(pane_, reading.revision, Source::text, text);
        keeper_->keepReading(pane_, reading.revision, Source::ansi, ansi);
    }
    read_ = true;
    value_ = std::move(text);
    if (!readAnsi_) {
        readAnsi_ = true;
        ansiValue_ = std::move(ansi);
    }
}

const std::optional<std::string>& VisibleScreen::text() {
    if (ansiWithText_ && !read_ && !readAnsi_)
        readTextWithAnsi();
    return get(Source::text, read_, value_);
}

const std::optional<std::string>& VisibleScreen::detection() {
    return get(Source::detection, readDetection_, detectionValue_);
}

const std::optional<std::string>& VisibleScreen::ansi() {
    if (ansiWithText_ && !read_ && !readAnsi_)
        readTextWithAnsi();
    return get(Source::ansi, readAnsi_, ansiValue_);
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
    recordFiles_.catchUp();
    SharedList<PanexAgent> agents;
    SharedList<PanexWorkspace> workspaces;
    std::optional<SharedList<PanexTab>> tabs;
    std::optional<SharedList<TabLayout>> layouts;
    std::optional<panex::SessionSnapshot> session;
    // A machine at rest answers every refresh with the same session: the look made from its
    // last reading is still the last one, and reading it again (megabytes at thousands of
    // agents) would decode the same rows.
    const std::shared_ptr<const LastLook> previous = previousLooks();
    panex::PanexConnection::ReplyMemo memo;
    {
        std::lock_guard guard(lastLock_);
        if (previous && sessionLook_.lock() == previous)
            memo = std::move(sessionReply_);
        sessionReply_ = {};
        sessionLook_.reset();
    }
    // Before the multiplexer is asked: what it answers may be from any moment after this.
    const Date asked = now();
    try {
        std::optional<panex::SessionSnapshotResult> reply =
            panex_->sendUnlessSame(panex::SessionSnapshotRequest{}, callTimeout, memo);
        if (!reply)
            return lookAgain(previous, std::move(memo), asked);
        session = std::move(reply->snapshot);
    } catch (const std::exception&) {
        memo = {};
    }
    bool needList = false;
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

    // Rows that are the last look's were noted by it (or by the event's look that made them):
    // noting them again is a pass over the whole fleet that a machine at rest repeats at every
    // reconcile for nothing.
    if (previous && previous->agents == agents)
        closeIdleRecordSessions();
    else
        noteAgents(agents);
    std::map<std::string, std::string> spaceNames;
    for (const PanexWorkspace& workspace : workspaces)
        spaceNames.emplace(workspace.workspaceID, workspace.label);

    std::unordered_map<std::string_view, const std::shared_ptr<const AgentLook>*> previousByPane;
    if (previous)
        for (std::size_t i = 0; i < previous->agents.size(); ++i)
            if (previous->looks[i])
                previousByPane.insert_or_assign(previous->agents[i].paneID, &previous->looks[i]);
    const Date at = now();
    std::vector<const PanexAgent*> working;
    std::vector<std::shared_ptr<const AgentLook>> before;
    for (const PanexAgent& agent : agents) {
        if (agent.shell == true)
            continue;
        working.push_back(&agent);
        before.push_back(nullptr);
        if (auto kept = previousByPane.find(agent.paneID); kept != previousByPane.end())
            before.back() = *kept->second;
    }
    std::vector<std::shared_ptr<const AgentLook>> found(working.size());
    WorkerPool::shared().forEach(working.size(), [&](std::size_t i) {
        found[i] = perAgent(*working[i], spaceNames, before[i], at);
    });
    keepSessionsOf(before, found, at);

    auto look = std::make_shared<LastLook>();
    // Each pane has one look, the last made for it; every row of the pane shows it.
    std::unordered_map<std::string_view, std::size_t> lookOfPane;
    for (std::size_t i = 0; i < working.size(); ++i)
        lookOfPane.insert_or_assign(working[i]->paneID, i);
    look->looks.resize(agents.size());
    for (std::size_t i = 0; i < agents.size(); ++i)
        if (auto own = lookOfPane.find(std::as_const(agents)[i].paneID); own != lookOfPane.end())
            look->looks.set(i, found[own->second]);
    look->options = options;
    look->agents = std::move(agents);
    look->workspaces = std::move(workspaces);
    look->tabs = std::move(tabs);
    look->layouts = std::move(layouts);
    look->places = placesOf(*look);
    arrange(*look);
    MachineSnapshot snapshot = assemble(*look, asked);
    std::lock_guard guard(lastLock_);
    // Read again, the same session is this look's, unless its rows came from more than the
    // session (the agent list) or a pane is listed twice (its rows share one look).
    if (session && !needList && look->places->repeated.empty() && !memo.empty()) {
        sessionReply_ = std::move(memo);
        sessionLook_ = look;
    }
    last_ = std::move(look);
    listsAskedAt_ = asked;
    return snapshot;
}

MachineSnapshot AttentionEngine::lookAgain(const std::shared_ptr<const LastLook>& same,
                                           panex::PanexConnection::ReplyMemo memo, Date asked) {
    PerfCounters::shared().add("snapshot.same", 1);
    closeIdleRecordSessions();
    // No pane is listed twice: each agent row has a look of its own, the one it had. Each look
    // was made from its row, or taken again for a row equal to it: the rows are the session's,
    // read again the same. At rest every look holds, which takes a few loads each: that is told
    // here, without a hold taken on each look, and only the looks to be made again go to the
    // workers, whose hand-offs would cost more than the checks.
    const Date at = now();
    const SharedList<std::shared_ptr<const AgentLook>>& looks = same->looks;
    std::vector<const AgentLook*> kept;
    std::vector<std::size_t> again;
    std::size_t i = 0;
    for (const PanexAgent& agent : same->agents) {
        if (agent.shell != true) {
            const AgentLook* look = looks[i].get();
            if (look && stillHolds(*look, agent, look->space, at, true))
                kept.push_back(look);
            else
                again.push_back(i);
        }
        ++i;
    }
    std::vector<std::shared_ptr<const AgentLook>> found(again.size());
    if (!again.empty()) {
        std::map<std::string, std::string> spaceNames;
        for (const PanexWorkspace& workspace : same->workspaces)
            spaceNames.emplace(workspace.workspaceID, workspace.label);
        WorkerPool::shared().forEach(again.size(), [&](std::size_t k) {
            found[k] = perAgent(same->agents[again[k]], spaceNames, looks[again[k]], at, true);
        });
    }
    bool changed = false;
    for (std::size_t k = 0; k < again.size(); ++k) {
        if (found[k] != looks[again[k]])
            changed = true;
        else if (found[k])
            kept.push_back(found[k].get());
    }
    keepSessionsOf(kept, at);
    std::shared_ptr<const LastLook> made = same;
    if (changed) {
        auto look = std::make_shared<LastLook>(*same);
        for (std::size_t k = 0; k < again.size(); ++k)
            if (found[k] != looks[again[k]])
                look->looks.set(again[k], found[k]);
        arrange(*look);
        made = look;
    }
    MachineSnapshot snapshot = assemble(*made, asked);
    std::lock_guard guard(lastLock_);
    // A look at a few panes may have come between: the one it made is the newer.
    if (last_ == same) {
        last_ = made;
        sessionReply_ = std::move(memo);
        sessionLook_ = made;
        listsAskedAt_ = asked;
    }
    return snapshot;
}

std::vector<std::string> AttentionEngine::panesDrawingTheirWait() {
    std::shared_ptr<const LastLook> last;
    {
        std::lock_guard guard(lastLock_);
        last = last_;
    }
    std::vector<std::string> panes;
    if (!last)
        return panes;
    const SharedList<std::shared_ptr<const AgentLook>>& looks = last->looks;
    for (const std::shared_ptr<const AgentLook>& look : looks)
        if (look && look->drawing)
            panes.push_back(look->agent.paneID);
    return panes;
}

std::optional<MachineSnapshot> AttentionEngine::refreshPanes(const std::set<std::string>& panes) {
    recordFiles_.catchUp();
    std::shared_ptr<const LastLook> last;
    Date listsAsked;
    {
        std::lock_guard guard(lastLock_);
        last = last_;
        listsAsked = listsAskedAt_;
    }
    if (!last)
        return std::nullopt;
    auto look = std::make_shared<LastLook>(*last);
    // Read through `seen`: reading the lists of `look` itself would make copies of what they
    // share with the last look.
    const LastLook& seen = *look;
    std::vector<std::size_t> named;
    // Whether a named pane's agent is another one now (its name, session, folder or title, or
    // whether it is still launching): only then are the live agents noted again, a pass over the
    // whole fleet that an event's look otherwise does without.
    bool agentsChanged = false;
    // A pane listed twice (never in a consistent listing) has its items ordered among all
    // afresh.
    bool listedTwice = false;
    // Where the last full look found each pane, space and tab: the look finds its rows without
    // walking the fleet.
    const LastLook::Places& places = *seen.places;
    // The rows of the named panes, and the spaces and tabs they lay in at the last look.
    std::vector<std::size_t> rows;
    std::set<std::string> spaces, tabs;
    for (const std::string& pane : panes) {
        auto row = places.panes.find(pane);
        if (row == places.panes.end() || seen.agents[row->second].shell == true)
            return std::nullopt;
        rows.push_back(row->second);
        spaces.insert(seen.agents[row->second].workspaceID);
        tabs.insert(seen.agents[row->second].tabID);
    }
    // What the look reads (each pane's agent and pane, each space and tab of theirs) is asked
    // for all at once, each request on its own connection: the look waits for the slowest
    // answer, not for the sum of them. A pane that moved meanwhile is told by its own answer,
    // and the look is then not used, whatever the others said.
    std::vector<panex::AgentInfo> agentInfos(rows.size());
    std::vector<panex::PaneInfo> paneInfos(rows.size());
    std::vector<std::pair<std::size_t, const std::string*>> spaceRows, tabRows;
    for (const std::string& space : spaces)
        if (auto listed = places.spaces.find(space); listed != places.spaces.end())
            spaceRows.emplace_back(listed->second, &space);
    if (seen.tabs)
        for (const std::string& tab : tabs)
            if (auto listed = places.tabs.find(tab); listed != places.tabs.end())
                tabRows.emplace_back(listed->second, &tab);
    std::vector<panex::WorkspaceInfo> spaceInfos(spaceRows.size());
    std::vector<panex::TabInfo> tabInfos(tabRows.size());
    std::vector<std::function<void()>> asks;
    std::size_t k = 0;
    for (const std::string& pane : panes) {
        asks.push_back([&, k] {
            panex::AgentGetRequest request;
            request.params.target = pane;
            agentInfos[k] = panex_->send(request, callTimeout).agent;
        });
        asks.push_back([&, k] {
            panex::PaneGetRequest request;
            request.params.paneId = pane;
            paneInfos[k] = panex_->send(request, callTimeout).pane;
        });
        ++k;
    }
    for (std::size_t i = 0; i < spaceRows.size(); ++i)
        asks.push_back([&, i] {
            panex::WorkspaceGetRequest request;
            request.params.workspaceId = *spaceRows[i].second;
            spaceInfos[i] = panex_->send(request, callTimeout).workspace;
        });
    for (std::size_t i = 0; i < tabRows.size(); ++i)
        asks.push_back([&, i] {
            panex::TabGetRequest request;
            request.params.tabId = *tabRows[i].second;
            tabInfos[i] = panex_->send(request, callTimeout).tab;
        });
    try {
        WorkerPool::shared().forEach(asks.size(), [&](std::size_t i) { asks[i](); });
        k = 0;
        for (const std::string& pane : panes) {
            const std::size_t index = rows[k];
            const PanexAgent* at = &seen.agents[index];
            listedTwice = listedTwice || places.repeated.contains(pane);
            PanexAgent fresh = PanexAgent::fromAgentInfo(agentInfos[k], &paneInfos[k]);
            ++k;
            // A pane that moved needs the layouts read with its new place.
            if (fresh.paneID != pane || fresh.shell == true ||
                fresh.workspaceID != at->workspaceID || fresh.tabID != at->tabID)
                return std::nullopt;
            agentsChanged = agentsChanged || context(fresh) != context(*at) ||
                            fresh.launchPending != at->launchPending;
            if (!(fresh == *at))
                look->agents.set(index, std::move(fresh));
            named.push_back(index);
        }
        // A pane's state counts in its tab's and space's aggregate states: those of the named
        // panes are read again, every other one stays as the last look left it, so the look
        // costs the same whatever the size of the fleet. A pane or tab that came or went in one
        // of them meanwhile asks for a full look: the new counts beside the old pane list and
        // layouts would describe a machine that never was. (One that came or went elsewhere
        // leaves this look consistent; its own event asks for the full one.) A space or tab not
        // listed by the last look has nothing of it to bring up to date.
        for (std::size_t i = 0; i < spaceRows.size(); ++i) {
            const std::string& space = *spaceRows[i].second;
            const PanexWorkspace* kept = &seen.workspaces[spaceRows[i].first];
            PanexWorkspace fresh = PanexWorkspace::fromWorkspaceInfo(spaceInfos[i]);
            if (fresh.workspaceID != space || fresh.tabCount != kept->tabCount ||
                fresh.paneCount != kept->paneCount)
                return std::nullopt;
            if (!(fresh == *kept))
                look->workspaces.set(spaceRows[i].first, std::move(fresh));
        }
        for (std::size_t i = 0; i < tabRows.size(); ++i) {
            const std::string& tab = *tabRows[i].second;
            const PanexTab* kept = &(*seen.tabs)[tabRows[i].first];
            const panex::TabInfo& info = tabInfos[i];
            if (info.tabId != tab || info.workspaceId != kept->workspaceID ||
                info.paneCount != kept->paneCount)
                return std::nullopt;
            PanexTab fresh{info.tabId, info.workspaceId, info.number,
                           info.label, info.agentStatus, info.paneCount};
            if (!(fresh == *kept))
                look->tabs->set(tabRows[i].first, std::move(fresh));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }

    if (agentsChanged)
        noteAgents(look->agents);
    // A pane whose sequence alone moved is noted too: how far it got is what shows, later, that
    // it started over.
    for (std::size_t at : named)
        if (const PanexAgent& agent = std::as_const(*look).agents[at];
            agent.isAgent() && agent.launchPending != true)
            answerState_.noteRun(sightingOf(agent));
    // The names of the named panes' spaces only (the first space listed of each ID, as a full
    // look takes them).
    std::map<std::string, std::string> spaceNames;
    for (std::size_t at : named) {
        const std::string& space = seen.agents[at].workspaceID;
        if (spaceNames.contains(space))
            continue;
        if (auto listed = places.spaces.find(space); listed != places.spaces.end())
            spaceNames.emplace(space, seen.workspaces[listed->second].label);
    }
    const bool sameOptions = look->options == options;
    const Date at = now();
    std::vector<std::shared_ptr<const AgentLook>> was(named.size()), before(named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        was[i] = seen.looks[named[i]];
        if (sameOptions)
            before[i] = was[i];
    }
    std::vector<std::shared_ptr<const AgentLook>> found(named.size());
    WorkerPool::shared().forEach(named.size(), [&](std::size_t i) {
        found[i] = perAgent(seen.agents[named[i]], spaceNames, before[i], at);
    });
    keepSessionsOf(before, found, at);
    for (std::size_t i = 0; i < named.size(); ++i)
        if (seen.looks[named[i]] != found[i])
            look->looks.set(named[i], found[i]);
    // The other panes' looks keep the options they were made with (and after a change of the
    // options, the next refresh makes every look afresh).
    if (listedTwice) {
        for (std::size_t i = 0; i < named.size(); ++i)
            for (std::size_t other = 0; other < look->agents.size(); ++other)
                if (seen.agents[other].paneID == seen.agents[named[i]].paneID)
                    look->looks.set(other, found[i]);
        arrange(*look);
    } else {
        rearrange(*look, named, was);
    }
    // Taken when the layouts it keeps were read, not now: see `listsAskedAt_`.
    MachineSnapshot snapshot = assemble(*look, listsAsked);
    std::lock_guard guard(lastLock_);
    last_ = std::move(look);
    listsAskedAt_ = listsAsked;
    return snapshot;
}

void AttentionEngine::noteAgents(const SharedList<PanexAgent>& agents) {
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
    std::vector<AnswerState::Sighting> sightings;
    for (const auto& [pane, agent] : live)
        if (agent->isAgent())
            sightings.push_back(sightingOf(*agent));
    answerState_.noteRuns(sightings);
    {
        std::lock_guard guard(tailsLock_);
        for (auto it = liveStatusOverlays_.begin(); it != liveStatusOverlays_.end();) {
            auto found = live.find(it->first);
            const bool keep = found != live.end() && found->second->sessionID &&
                              *found->second->sessionID == it->second.session &&
                              found->second->agent == it->second.agentName;
            it = keep ? std::next(it) : liveStatusOverlays_.erase(it);
        }
        // Readings of panes that are gone are not needed again.
        std::set<std::string> panes;
        for (const PanexAgent& agent : agents)
            panes.insert(agent.paneID);
        std::erase_if(keptScreens_, [&](const auto& kept) { return !panes.contains(kept.first); });
        std::erase_if(keptTranscripts_,
                      [&](const auto& kept) { return !panes.contains(kept.first); });
    }
    closeIdleRecordSessions();
}

void AttentionEngine::arrange(LastLook& look) const {
    // The looks may be kept for later refreshes: their items are ordered by pointer and shared
    // with the queue.
    std::vector<std::shared_ptr<const AttentionItem>> items;
    std::map<std::string, StatusLine> statusLines;
    for (std::size_t i = 0; i < look.agents.size(); ++i) {
        const AgentLook* found = std::as_const(look).looks[i].get();
        if (!found)
            continue;
        for (std::size_t k = 0; k < found->items.size(); ++k)
            items.push_back(found->items.shared(k));
        if (!found->status.isEmpty())
            statusLines.insert_or_assign(std::as_const(look).agents[i].paneID, found->status);
    }
    look.statusLines = std::move(statusLines);
    look.oldestFirst = options.order == "oldest";
    // Sorted by pointer with each rank worked out once, as `sortQueue` sorts.
    struct Ranked {
        int rank;
        const std::shared_ptr<const AttentionItem>* item;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(items.size());
    for (const std::shared_ptr<const AttentionItem>& item : items)
        ranked.push_back({queueRank(*item), &item});
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& x, const Ranked& y) {
        return tolvan::queuedBefore(x.rank, **x.item, y.rank, **y.item, look.oldestFirst);
    });
    look.items.clear();
    look.items.reserve(ranked.size());
    for (const Ranked& item : ranked)
        look.items.push_back(*item.item);
}

void AttentionEngine::rearrange(LastLook& look, const std::vector<std::size_t>& named,
                                const std::vector<std::shared_ptr<const AgentLook>>& was) const {
    if (look.oldestFirst != (options.order == "oldest")) {
        arrange(look);
        return;
    }
    const bool oldestFirst = look.oldestFirst;
    const auto before = [&](const AttentionItem& a, const AttentionItem& b) {
        return queuedBefore(a, b, oldestFirst);
    };
    // A look taken again as it was leaves its items where they stand. The items of one that
    // changed are found where the order put them (among those they tie with), not by walking
    // the queue.
    std::unordered_set<const AttentionItem*> gone;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const AgentLook* now = std::as_const(look).looks[named[i]].get();
        if (now == was[i].get())
            continue;
        changed.push_back(named[i]);
        if (!was[i])
            continue;
        for (const AttentionItem& item : was[i]->items) {
            const SharedList<AttentionItem>& items = look.items;
            auto [first, last] = std::equal_range(items.begin(), items.end(), item, before);
            auto at = std::find_if(first, last,
                                   [&](const AttentionItem& queued) { return &queued == &item; });
            if (at != last)
                look.items.erase(at);
            else
                gone.insert(&item);
        }
    }
    // One not where the order puts it (never, while the looks are ordered as they are kept) is
    // looked for in the whole queue.
    if (!gone.empty())
        look.items.eraseIf([&](const AttentionItem& item) { return gone.contains(&item); });
    // Items that tie in the order are of one pane, and each is set in behind those it ties
    // with, as the stable order of the full arrangement leaves them.
    for (std::size_t index : changed) {
        const PanexAgent& agent = std::as_const(look).agents[index];
        const AgentLook* now = std::as_const(look).looks[index].get();
        if (!now || now->status.isEmpty()) {
            look.statusLines.erase(agent.paneID);
        } else {
            auto kept = look.statusLines.find(agent.paneID);
            if (kept == look.statusLines.end() || !(kept->second == now->status))
                look.statusLines.insert_or_assign(agent.paneID, now->status);
        }
        if (!now)
            continue;
        for (std::size_t k = 0; k < now->items.size(); ++k) {
            const AttentionItem& item = now->items[k];
            const SharedList<AttentionItem>& items = look.items;
            auto at = std::upper_bound(items.begin(), items.end(), item, before);
            look.items.insert(at, now->items.shared(k));
        }
    }
}

MachineSnapshot AttentionEngine::assemble(const LastLook& look, Date takenAt) {
    std::map<std::string, std::string> spaceNames;
    std::vector<AttentionItem> watchItems;
    if (outputWatches_.any()) {
        for (const PanexWorkspace& workspace : look.workspaces)
            spaceNames.emplace(workspace.workspaceID, workspace.label);
        watchItems = outputWatches_.items(machine_, look.agents, spaceNames, now());
    }
    std::vector<OutputWatch> watches = outputWatches_.all();

    MachineSnapshot snapshot;
    snapshot.machine = machine_;
    snapshot.queue = look.items;
    // The watches' items come behind the looks' where they tie, as in one stable order of all.
    for (AttentionItem& item : watchItems) {
        const SharedList<AttentionItem>& queue = snapshot.queue;
        auto at = std::upper_bound(queue.begin(), queue.end(), item,
                                   [&](const AttentionItem& a, const AttentionItem& b) {
                                       return queuedBefore(a, b, look.oldestFirst);
                                   });
        snapshot.queue.insert(at, std::move(item));
    }
    // A look kept from before carries the run its pane had then (a watch's item none): each item
    // tells the run its pane has now, so that an answer given for it is refused once the agent
    // starts over.
    for (std::size_t i = 0; i < snapshot.queue.size(); ++i) {
        const AttentionItem& item = snapshot.queue[i];
        if (std::optional<std::string> run = answerState_.runOf(item.fingerprint.paneID);
            run != item.run) {
            AttentionItem stamped = item;
            stamped.run = std::move(run);
            snapshot.queue.set(i, std::move(stamped));
        }
    }
    snapshot.takenAt = takenAt;
    snapshot.workspaces = look.workspaces;
    snapshot.agents = look.agents;
    snapshot.tabs = look.tabs;
    snapshot.layouts = look.layouts;
    snapshot.statusLines = look.statusLines;
    if (!watches.empty())
        snapshot.watches = std::move(watches);
    return snapshot;
}

std::shared_ptr<const AttentionEngine::LastLook::Places>
AttentionEngine::placesOf(const LastLook& look) {
    auto places = std::make_shared<LastLook::Places>();
    places->panes.reserve(look.agents.size());
    for (std::size_t i = 0; i < look.agents.size(); ++i)
        if (!places->panes.emplace(look.agents[i].paneID, i).second)
            places->repeated.insert(look.agents[i].paneID);
    places->spaces.reserve(look.workspaces.size());
    for (std::size_t i = 0; i < look.workspaces.size(); ++i)
        places->spaces.emplace(look.workspaces[i].workspaceID, i);
    if (look.tabs) {
        places->tabs.reserve(look.tabs->size());
        for (std::size_t i = 0; i < look.tabs->size(); ++i)
            places->tabs.emplace((*look.tabs)[i].tabID, i);
    }
    return places;
}

std::shared_ptr<const AttentionEngine::LastLook> AttentionEngine::previousLooks() {
    std::shared_ptr<const LastLook> last;
    {
        std::lock_guard guard(lastLock_);
        last = last_;
    }
    if (last && last->options != options)
        return nullptr;
    return last;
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

// ---- kept screens ----

std::optional<std::string> AttentionEngine::keptReading(const std::string& pane,
                                                        std::int64_t revision,
                                                        VisibleScreen::Source source) {
    std::lock_guard guard(tailsLock_);
    auto kept = keptScreens_.find(pane);
    if (kept == keptScreens_.end() || kept->second.revision != revision)
        return std::nullopt;
    switch (source) {
    case VisibleScreen::Source::text:
        return kept->second.text;
    case VisibleScreen::Source::detection:
        return kept->second.detection;
    case VisibleScreen::Source::ansi:
        return kept->second.ansi;
    }
    return std::nullopt;
}

void AttentionEngine::keepReading(const std::string& pane, std::int64_t revision,
                                  VisibleScreen::Source source, const std::string& text) {
    std::lock_guard guard(tailsLock_);
    KeptScreen& kept = keptScreens_[pane];
    if (kept.revision != revision)
        kept = KeptScreen{revision, std::nullopt, std::nullopt, std::nullopt};
    switch (source) {
    case VisibleScreen::Source::text:
        kept.text = text;
        break;
    case VisibleScreen::Source::detection:
        kept.detection = text;
        break;
    case VisibleScreen::Source::ansi:
        kept.ansi = text;
        break;
    }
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
    std::vector<const AttentionItem*> ordered;
    ordered.reserve(items.size());
    for (const AttentionItem& item : items)
        ordered.push_back(&item);
    sortQueue(ordered, oldestFirst);
    std::vector<AttentionItem> out;
    out.reserve(items.size());
    for (const AttentionItem* item : ordered)
        out.push_back(std::move(items[static_cast<std::size_t>(item - items.data())]));
    return out;
}

bool AttentionEngine::queuedBefore(const AttentionItem& a, const AttentionItem& b,
                                   bool oldestFirst) {
    return tolvan::queuedBefore(queueRank(a), a, queueRank(b), b, oldestFirst);
}

void AttentionEngine::sortQueue(std::vector<const AttentionItem*>& items, bool oldestFirst) {
    // Sorted by pointer with each rank worked out once: an item is large, and a sort moves what
    // it sorts many times.
    struct Ranked {
        int rank;
        const AttentionItem* item;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(items.size());
    for (const AttentionItem* item : items)
        ranked.push_back({queueRank(*item), item});
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& x, const Ranked& y) {
        return tolvan::queuedBefore(x.rank, *x.item, y.rank, *y.item, oldestFirst);
    });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        items[i] = ranked[i].item;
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
