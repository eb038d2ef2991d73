/*
 * Builds the JSON records for panes, agents, tabs, workspaces, layouts and pane text out of the
 * live model. The record builders fill a panex struct and encode it, while layoutDescription and
 * the match event put their JSON objects together directly. Each info function takes the facts
 * that span the whole model either from a ModelIndex built beforehand or by looking through the
 * model itself, and both ways follow the same rules. Pane text takes two routes: readPane works on
 * the live screen, while paneText makes a copy that findOutputMatch searches later. Both routes
 * end in readLines, which trims, limits and encodes.
 */
#include "ModelViews.hpp"

#include "SimError.hpp"

#include "panexkit/generated/PanexCodersAgentPane.hpp"
#include "panexkit/generated/PanexCodersLayoutSession.hpp"
#include "panexkit/generated/PanexCodersTab.hpp"
#include "panexkit/generated/PanexCodersWorkspace.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace panexsim {

namespace {

// Orders statuses so that a group shows the one that most needs attention. Text not listed here
// ranks 1, the same as "unknown".
int rank(const std::string& status) {
    if (status == "blocked")
        return 5;
    if (status == "working")
        return 4;
    if (status == "done")
        return 3;
    if (status == "idle")
        return 2;
    return 1;
}

/// The fields PaneInfo and AgentInfo share, read once from the model and /proc.
struct CommonPaneFields {
    std::optional<std::string> agent;
    std::optional<panex::AgentSessionInfo> agentSession;
    panex::AgentStatus agentStatus;
    std::optional<std::string> cwd, foregroundCwd, terminalTitle;
    bool focused = false;
};

// Shared by paneInfo and agentInfo so that both records tell the same story about one pane.
// Optional fields stay unset, rather than holding empty text, when there is nothing to tell.
CommonPaneFields commonFields(Model& model, Pane& pane, const ModelIndex* index) {
    CommonPaneFields f;
    std::string agent = model.agentOf(pane);
    if (!agent.empty())
        f.agent = agent;
    // A session is named by its id or by its path, and the id wins when the report has both. A
    // report with neither gives no session, and this test is what makes the dereference of
    // sessionPath below valid.
    if (pane.report && (pane.report->sessionId || pane.report->sessionPath)) {
        bool byId = pane.report->sessionId.has_value();
        f.agentSession = panex::AgentSessionInfo{
            pane.report->agent, panex::AgentSessionRefKind::fromText(byId ? "id" : "path"),
            pane.report->source, byId ? *pane.report->sessionId : *pane.report->sessionPath};
    }
    f.agentStatus = panex::AgentStatus::fromText(pane.status);
    std::string cwd = pane.startCwd;
    // Once a child is reaped the kernel may give its pid to another process, so /proc is asked
    // only while the child is still held. Otherwise the directory the pane started in stands.
    if (pane.child.pid > 0 && !pane.reaped) {
        if (std::string now = readCwd(pane.child.pid); !now.empty())
            cwd = now;
        pid_t group = foregroundGroup(pane.child.master);
        // A process group carries the pid of its leader, so the group number can be looked up in
        // /proc like a process. If the leader is gone the directory reads empty and foregroundCwd
        // stays unset.
        if (group > 0) {
            if (std::string fg = readCwd(group); !fg.empty())
                f.foregroundCwd = fg;
        }
    }
    if (!cwd.empty())
        f.cwd = cwd;
    if (!pane.screen->title().empty())
        f.terminalTitle = pane.screen->title();
    // Compares addresses, so an index has to be built from this same model and not outlive a
    // change of its panes.
    f.focused = (index ? index->focusedPane : model.focusedPane()) == &pane;
    return f;
}

/// Raises a group's aggregate status by one agent pane's.
void raise(std::string& best, const std::string& status) {
    // Only a strictly higher rank replaces the status. Starting from "unknown", an unlisted status
    // ties at 1 and is not taken over, so a group's status is one of the five names.
    if (rank(status) > rank(best))
        best = status;
}

/// The pane count and aggregate status of the panes that `belongs` picks, by one scan.
std::pair<std::int64_t, std::string> scanGroup(Model& model,
                                               const std::function<bool(const Pane&)>& belongs) {
    std::int64_t count = 0;
    std::string best = "unknown";
    for (auto& [id, pane] : model.panes) {
        if (!belongs(*pane))
            continue;
        // Every picked pane counts, but only those with an agent touch the status. A tab with a
        // plain shell and one working agent gives {2, "working"}.
        ++count;
        if (!model.agentOf(*pane).empty())
            raise(best, pane->status);
    }
    return {count, best};
}

} // namespace

// Keeps plain pointers into the model, so the index is good only while the lock is held and no
// pane, tab or workspace is added or removed.
ModelIndex::ModelIndex(Model& model) {
    focusedWorkspace = model.focusedWorkspace();
    focusedPane = model.focusedPane();
    for (std::size_t i = 0; i < model.workspaces.size(); ++i) {
        const Workspace& ws = *model.workspaces[i];
        // Numbers count from 1, and tab numbers start again in each workspace: with tabs a, b in
        // the first and c in the second, a is 1, b is 2 and c is 1.
        workspaceNumbers[ws.id] = static_cast<int>(i) + 1;
        for (std::size_t j = 0; j < ws.tabIds.size(); ++j)
            tabNumbers[ws.tabIds[j]] = static_cast<int>(j) + 1;
    }
    for (auto& [id, pane] : model.panes) {
        // Indexing creates a group on first use with status "unknown", the same start that
        // scanGroup uses.
        Group& tab = tabs_[pane->tabId];
        Group& ws = workspaces_[pane->workspaceId];
        tab.panes.push_back(pane.get());
        ws.panes.push_back(pane.get());
        // The same rule as in scanGroup. Change both together, or a listing would show another
        // status than a single record does.
        if (!model.agentOf(*pane).empty()) {
            raise(tab.status, pane->status);
            raise(ws.status, pane->status);
        }
    }
}

const ModelIndex::Group& ModelIndex::tab(const std::string& id) const {
    // A miss must still return a reference, so one shared empty group stands in for it. Its zero
    // panes and "unknown" status equal what scanGroup gives when nothing matches.
    static const Group none;
    auto found = tabs_.find(id);
    return found == tabs_.end() ? none : found->second;
}

const ModelIndex::Group& ModelIndex::workspace(const std::string& id) const {
    static const Group none;
    auto found = workspaces_.find(id);
    return found == workspaces_.end() ? none : found->second;
}

PanexJSON paneInfo(Model& model, Pane& pane, const ModelIndex* index) {
    CommonPaneFields f = commonFields(model, pane, index);
    panex::PaneInfo info{};
    info.agent = f.agent;
    info.agentSession = f.agentSession;
    info.agentStatus = f.agentStatus;
    info.cwd = f.cwd;
    info.displayAgent = pane.displayAgent;
    info.focused = f.focused;
    info.foregroundCwd = f.foregroundCwd;
    info.label = pane.label;
    info.paneId = pane.id;
    info.revision = pane.revision;
    // Offsets count up from the bottom of the text, so the farthest one equals the scrollback
    // size: 200 lines of scrollback give a maximum of 200.
    panex::PaneScrollInfo scroll{};
    scroll.maxOffsetFromBottom = static_cast<std::int64_t>(pane.screen->scrollbackSize());
    scroll.offsetFromBottom = static_cast<std::int64_t>(pane.scrollOffset);
    scroll.viewportRows = pane.screen->rows();
    info.scroll = scroll;
    info.stateLabels = pane.stateLabels;
    info.tabId = pane.tabId;
    info.terminalId = pane.terminalId;
    info.terminalTitle = f.terminalTitle;
    info.terminalTitleStripped = f.terminalTitle;
    info.title = pane.metaTitle;
    info.tokens = pane.tokens;
    info.workspaceId = pane.workspaceId;
    return panex::encode(info);
}

// Does not test that the pane has an agent. For a pane without one the record is still built, with
// the agent field unset, so choosing the panes is up to the caller.
PanexJSON agentInfo(Model& model, Pane& pane, const ModelIndex* index) {
    CommonPaneFields f = commonFields(model, pane, index);
    panex::AgentInfo info{};
    info.agent = f.agent;
    info.agentSession = f.agentSession;
    info.agentStatus = f.agentStatus;
    info.completionSeq = pane.completionSeq;
    info.cwd = f.cwd;
    info.displayAgent = pane.displayAgent;
    info.focused = f.focused;
    info.foregroundCwd = f.foregroundCwd;
    info.interactiveReady = true;
    info.launchPending = false;
    info.name = pane.label;
    info.paneId = pane.id;
    info.revision = pane.revision;
    // A negative value means there is no number to send and the field stays unset, while 0 is a
    // real value and is sent.
    if (pane.stateChangeSeq >= 0)
        info.stateChangeSeq = pane.stateChangeSeq;
    info.stateLabels = pane.stateLabels;
    info.tabId = pane.tabId;
    info.terminalId = pane.terminalId;
    info.terminalTitle = f.terminalTitle;
    info.terminalTitleStripped = f.terminalTitle;
    info.title = pane.metaTitle;
    info.tokens = pane.tokens;
    info.workspaceId = pane.workspaceId;
    return panex::encode(info);
}

PanexJSON tabInfo(Model& model, Tab& tab, const ModelIndex* index) {
    // Both arms have to be the same pair type, hence the cast of the size. The status is copied
    // out of the index, so the later code does not depend on which arm ran.
    auto [count, status] =
        index ? std::pair(static_cast<std::int64_t>(index->tab(tab.id).panes.size()),
                          index->tab(tab.id).status)
              : scanGroup(model, [&](const Pane& pane) { return pane.tabId == tab.id; });
    Workspace* focusedWs = index ? index->focusedWorkspace : model.focusedWorkspace();
    panex::TabInfo info{};
    info.agentStatus = panex::AgentStatus::fromText(status);
    // Each workspace has an active tab of its own, so being active is not enough: the tab's
    // workspace must be the focused one too. With no focused workspace the null test makes this
    // false.
    info.focused =
        focusedWs && focusedWs->id == tab.workspaceId && focusedWs->activeTabId == tab.id;
    info.label = tab.label;
    // A tab the index does not know keeps the number that info{} gave it, instead of being looked
    // up in the model.
    if (!index) {
        info.number = model.tabNumber(tab);
    } else if (auto found = index->tabNumbers.find(tab.id); found != index->tabNumbers.end()) {
        info.number = found->second;
    }
    info.paneCount = count;
    info.tabId = tab.id;
    info.workspaceId = tab.workspaceId;
    return panex::encode(info);
}

PanexJSON workspaceInfo(Model& model, Workspace& ws, const ModelIndex* index) {
    auto [count, status] =
        index ? std::pair(static_cast<std::int64_t>(index->workspace(ws.id).panes.size()),
                          index->workspace(ws.id).status)
              : scanGroup(model, [&](const Pane& pane) { return pane.workspaceId == ws.id; });
    panex::WorkspaceInfo info{};
    info.activeTabId = ws.activeTabId;
    info.agentStatus = panex::AgentStatus::fromText(status);
    // With no focused workspace the pointer is null and equals no workspace's address, so the
    // result is false.
    info.focused = (index ? index->focusedWorkspace : model.focusedWorkspace()) == &ws;
    info.label = ws.label;
    if (!index) {
        info.number = model.workspaceNumber(ws.id);
    } else if (auto found = index->workspaceNumbers.find(ws.id);
               found != index->workspaceNumbers.end()) {
        info.number = found->second;
    }
    info.paneCount = count;
    // Counted from the workspace's own list, not from its panes, so a tab that holds no pane still
    // counts.
    info.tabCount = static_cast<std::int64_t>(ws.tabIds.size());
    info.tokens = ws.tokens;
    info.workspaceId = ws.id;
    return panex::encode(info);
}

namespace {

// The members are given by position as height, width, x, y, which is not the x, y, width, height
// order one expects. A swap would send a wrong rectangle.
panex::PaneLayoutRect rectOf(const Rect& r) {
    return panex::PaneLayoutRect{r.height, r.width, r.x, r.y};
}

// Walks the split tree depth first, first child before second, and returns the rectangle the
// subtree covers. A null node or a pane missing from the model adds nothing and returns an empty
// rectangle.
Rect collect(Model& model, Tab& tab, LayoutNode* node, std::vector<panex::PaneLayoutPane>& panes,
             std::vector<panex::PaneLayoutSplit>& splits) {
    if (!node)
        return {};
    // A pane id marks a leaf. A node without one is taken as a split, and its direction, ratio and
    // children are read; nodeJSON tells them apart in the same way.
    if (!node->paneId.empty()) {
        auto it = model.panes.find(node->paneId);
        if (it == model.panes.end())
            return {};
        panes.push_back(panex::PaneLayoutPane{tab.focusedPaneId == node->paneId, node->paneId,
                                              rectOf(it->second->rect)});
        return it->second->rect;
    }
    // Takes the split's place before its children are walked, so a parent comes ahead of the
    // splits inside it. The place is kept as an index because the recursion may grow the vector
    // and move its elements.
    std::size_t at = splits.size();
    splits.emplace_back();
    Rect a = collect(model, tab, node->first.get(), panes, splits);
    Rect b = collect(model, tab, node->second.get(), panes, splits);
    // Lengths add up along the split and the other side comes from the first child. For "down",
    // 80x10 above 80x14 gives 80x24; for any other direction, 40x24 beside 40x24 gives 80x24.
    Rect whole{a.x, a.y, node->direction == "down" ? a.width : a.width + b.width,
               node->direction == "down" ? a.height + b.height : a.height};
    splits[at] = panex::PaneLayoutSplit{panex::SplitDirection::fromText(node->direction),
                                        node->splitId, node->ratio, rectOf(whole)};
    return whole;
}

// Gives the tree in nested form, where collect gives flat lists with rectangles. A null child
// becomes a pane object without an id, so "first" and "second" are present in every split.
PanexJSON nodeJSON(Model& model, LayoutNode* node) {
    if (!node)
        return PanexJSON::object({{"type", "pane"}});
    if (!node->paneId.empty()) {
        // The id is sent even when the model no longer has the pane; label, cwd and command need
        // the pane itself.
        PanexJSON::Object o{{"type", "pane"}, {"pane_id", node->paneId}};
        auto it = model.panes.find(node->paneId);
        if (it != model.panes.end()) {
            Pane& p = *it->second;
            if (p.label)
                o["label"] = *p.label;
            std::string cwd = p.startCwd;
            if (auto info = readProc(p.child.pid); info && p.child.pid > 0 && !p.reaped) {
                cwd = info->cwd;
                pid_t group = foregroundGroup(p.child.master);
                // A shell waiting at its prompt is its own foreground group, so there is no
                // command to tell. If the shell is pid 100 and a program it started runs in group
                // 120, the arguments of process 120 are sent.
                if (group > 0 && group != p.child.pid) {
                    if (auto fg = readProc(group)) {
                        PanexJSON::Array argv;
                        for (auto& a : fg->argv)
                            argv.push_back(a);
                        if (!argv.empty())
                            o["command"] = argv;
                    }
                }
            }
            if (!cwd.empty())
                o["cwd"] = cwd;
        }
        return o;
    }
    return PanexJSON::object({{"type", "split"},
                              {"direction", node->direction},
                              {"ratio", node->ratio},
                              {"first", nodeJSON(model, node->first.get())},
                              {"second", nodeJSON(model, node->second.get())}});
}

} // namespace

PanexJSON layoutSnapshot(Model& model, Tab& tab) {
    panex::PaneLayoutSnapshot layout{};
    // The rectangle collect returns is not used: the area comes from the model, so it does not
    // depend on which panes were found.
    collect(model, tab, tab.root.get(), layout.panes, layout.splits);
    layout.area = rectOf(model.areaOf(tab));
    layout.focusedPaneId = tab.focusedPaneId;
    layout.tabId = tab.id;
    layout.workspaceId = tab.workspaceId;
    layout.zoomed = tab.zoomed;
    return panex::encode(layout);
}

// Describes the shape of the tab by directions and ratios, with no rectangles; layoutSnapshot is
// the one that gives positions.
PanexJSON layoutDescription(Model& model, Tab& tab) {
    return PanexJSON::object({{"focused_pane_id", tab.focusedPaneId},
                              {"root", nodeJSON(model, tab.root.get())},
                              {"tab_id", tab.id},
                              {"workspace_id", tab.workspaceId},
                              {"zoomed", tab.zoomed}});
}

namespace {

std::vector<ScreenLine> sourceLines(Pane& pane, const std::string& source) {
    if (source == "visible" || source == "detection")
        return pane.screen->visibleLines();
    if (source == "recent")
        return pane.screen->allLines();
    if (source == "recent_unwrapped")
        return unwrapped(pane.screen->allLines());
    throw SimError("invalid_params", "unknown read source " + source);
}

// The same choice made on a copied text. It must accept the same names as the overload above and
// as paneText. A source that paneText was not asked for gives no lines here rather than an error.
std::vector<ScreenLine> sourceLines(const PaneText& text, const std::string& source) {
    if (source == "visible" || source == "detection")
        return text.visible;
    if (source == "recent")
        return text.all;
    if (source == "recent_unwrapped")
        return unwrapped(text.all);
    throw SimError("invalid_params", "unknown read source " + source);
}

PanexJSON readLines(std::vector<ScreenLine> all, const std::string& paneId,
                    const std::string& tabId, const std::string& workspaceId, std::int64_t revision,
                    const std::string& source, const std::string& format,
                    std::optional<std::int64_t> lines, bool stripAnsi) {
    if (format != "text" && format != "ansi")
        throw SimError("invalid_params", "unknown read format " + format);
    // Blank lines at the bottom go before the limit is applied. On a 24-row screen with text in
    // the first 3 rows, a limit of 2 gives rows 2 and 3 instead of two blank ones.
    while (!all.empty() && all.back().text.empty())
        all.pop_back();
    bool truncated = false;
    // No limit or a negative one keeps everything, and the sign is tested before the cast because
    // a negative number would turn into a huge size. A limit of 0 drops every line. Only this cut
    // sets truncated; dropped blank lines do not.
    if (lines && *lines >= 0 && static_cast<std::size_t>(*lines) < all.size()) {
        all.erase(all.begin(), all.end() - *lines);
        truncated = true;
    }
    // Stripping wins over the "ansi" format for the text, though the record still names the format
    // that was asked for.
    bool ansi = format == "ansi" && !stripAnsi;
    panex::PaneReadResult read{};
    read.format = panex::ReadFormat::fromText(format);
    read.paneId = paneId;
    read.revision = revision;
    read.source = panex::ReadSource::fromText(source);
    read.tabId = tabId;
    read.text = joinLines(all, ansi);
    read.truncated = truncated;
    read.workspaceId = workspaceId;
    return panex::encode(read);
}

} // namespace

PanexJSON readPane(Model& model, Pane& pane, const std::string& source, const std::string& format,
                   std::optional<std::int64_t> lines, bool stripAnsi) {
    (void)model;
    // Tested here as well because the arguments of readLines are evaluated before its own test: a
    // bad format fails before any screen lines are copied.
    if (format != "text" && format != "ansi")
        throw SimError("invalid_params", "unknown read format " + format);
    return readLines(sourceLines(pane, source), pane.id, pane.tabId, pane.workspaceId,
                     pane.revision, source, format, lines, stripAnsi);
}

PaneText paneText(Pane& pane, const std::vector<std::string>& sources) {
    PaneText text;
    text.paneId = pane.id;
    text.tabId = pane.tabId;
    text.workspaceId = pane.workspaceId;
    text.revision = pane.revision;
    text.scrollbackSize = pane.screen->scrollbackSize();
    // Two flags let several sources share one copy: "recent" and "recent_unwrapped" both need all
    // lines, and unwrapping is left until the text is read.
    bool visible = false, all = false;
    for (const auto& source : sources) {
        if (source == "visible" || source == "detection")
            visible = true;
        else if (source == "recent" || source == "recent_unwrapped")
            all = true;
        else
            throw SimError("invalid_params", "unknown read source " + source);
    }
    if (visible)
        text.visible = pane.screen->visibleLines();
    if (all)
        text.all = pane.screen->allLines();
    return text;
}

// Writes watch.lastMatched when it reports, so one watch must not be searched from two threads at
// once.
std::optional<PanexJSON> findOutputMatch(const PaneText& text, OutputWatch& watch,
                                         OutputPattern::Budget& budget) {
    // Trims and limits just as readLines does, so the lines searched are the ones the event's read
    // returns. With 100 lines and a limit of 20, first is 80 and the search runs from 99 down to
    // 80.
    auto all = sourceLines(text, watch.source);
    while (!all.empty() && all.back().text.empty())
        all.pop_back();
    std::size_t first = 0;
    if (watch.lines && *watch.lines >= 0 && static_cast<std::size_t>(*watch.lines) < all.size())
        first = all.size() - static_cast<std::size_t>(*watch.lines);
    // The lowest matching line wins; its position from the end plus its text identify it, so
    // the same line is not reported again while it only moves up the screen.
    std::size_t offset = 0;
    // Counts a visible row from the top of the scrollback. With 200 lines above, row 5 is 205;
    // after one more line scrolls off it is row 4 of 201, still 205, and is known as the same
    // line.
    if (watch.source == "visible" || watch.source == "detection")
        offset = text.scrollbackSize;
    // Tests before it decrements, so the unsigned index neither wraps at 0 nor runs on an empty
    // list.
    for (std::size_t i = all.size(); i-- > first;) {
        if (budget.count() <= 0)
            return std::nullopt; // out of time for this change; the next change looks again
        const std::string& line = watch.stripAnsi ? all[i].text : all[i].ansi;
        if (!watch.pattern->matches(line, budget))
            continue;
        std::string identity = std::to_string(offset + i) + "\n" + line;
        // Ends the whole search, so older matches further up are not reported in place of the one
        // already told.
        if (identity == watch.lastMatched)
            return std::nullopt;
        watch.lastMatched = identity;
        PanexJSON read = readLines(sourceLines(text, watch.source), text.paneId, text.tabId,
                                   text.workspaceId, text.revision, watch.source,
                                   watch.stripAnsi ? "text" : "ansi", watch.lines, watch.stripAnsi);
        // The matched line is sent as plain text even when the pattern ran on the line with its
        // escape sequences.
        return PanexJSON::object({{"matched_line", all[i].text},
                                  {"pane_id", text.paneId},
                                  {"read", read},
                                  {"revision", text.revision}});
    }
    return std::nullopt;
}

} // namespace panexsim
