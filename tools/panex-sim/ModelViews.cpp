#include "ModelViews.hpp"

#include "SimError.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace panexsim {

namespace {

PanexJSON stringMap(const std::map<std::string, std::string>& map) {
    PanexJSON::Object out;
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

int rank(const std::string& status) {
    if (status == "blocked") return 5;
    if (status == "working") return 4;
    if (status == "done") return 3;
    if (status == "idle") return 2;
    return 1;
}

void addCommonPaneFields(Model& model, Pane& pane, PanexJSON::Object& o) {
    std::string agent = model.agentOf(pane);
    if (!agent.empty()) o["agent"] = agent;
    if (pane.report && pane.report->sessionId) {
        o["agent_session"] = PanexJSON::object({{"agent", pane.report->agent},
                                                {"kind", "id"},
                                                {"source", pane.report->source},
                                                {"value", *pane.report->sessionId}});
    } else if (pane.report && pane.report->sessionPath) {
        o["agent_session"] = PanexJSON::object({{"agent", pane.report->agent},
                                                {"kind", "path"},
                                                {"source", pane.report->source},
                                                {"value", *pane.report->sessionPath}});
    }
    o["agent_status"] = pane.status;
    std::string cwd = pane.startCwd;
    std::optional<std::string> foregroundCwd;
    if (pane.child.pid > 0) {
        if (auto info = readProc(pane.child.pid)) cwd = info->cwd;
        pid_t group = foregroundGroup(pane.child.master);
        if (group > 0) {
            if (auto fg = readProc(group)) foregroundCwd = fg->cwd;
        }
    }
    if (!cwd.empty()) o["cwd"] = cwd;
    if (foregroundCwd && !foregroundCwd->empty()) o["foreground_cwd"] = *foregroundCwd;
    if (pane.displayAgent) o["display_agent"] = *pane.displayAgent;
    o["focused"] = model.focusedPane() == &pane;
    o["pane_id"] = pane.id;
    o["revision"] = pane.revision;
    if (pane.stateLabels) o["state_labels"] = stringMap(*pane.stateLabels);
    o["tab_id"] = pane.tabId;
    o["terminal_id"] = pane.terminalId;
    const std::string& title = pane.screen->title();
    if (!title.empty()) {
        o["terminal_title"] = title;
        o["terminal_title_stripped"] = title;
    }
    if (pane.metaTitle) o["title"] = *pane.metaTitle;
    if (pane.tokens) o["tokens"] = stringMap(*pane.tokens);
    o["workspace_id"] = pane.workspaceId;
}

} // namespace

PanexJSON paneInfo(Model& model, Pane& pane) {
    PanexJSON::Object o;
    addCommonPaneFields(model, pane, o);
    if (pane.label) o["label"] = *pane.label;
    return o;
}

PanexJSON agentInfo(Model& model, Pane& pane) {
    PanexJSON::Object o;
    addCommonPaneFields(model, pane, o);
    if (pane.completionSeq) o["completion_seq"] = *pane.completionSeq;
    o["interactive_ready"] = true;
    o["launch_pending"] = false;
    if (pane.label) o["name"] = *pane.label;
    if (pane.stateChangeSeq >= 0) o["state_change_seq"] = pane.stateChangeSeq;
    return o;
}

std::string aggregateStatus(Model& model, const std::string& tabId, const std::string& wsId) {
    std::string best = "unknown";
    for (auto& [id, pane] : model.panes) {
        if (!tabId.empty() && pane->tabId != tabId) continue;
        if (!wsId.empty() && pane->workspaceId != wsId) continue;
        if (model.agentOf(*pane).empty()) continue;
        if (rank(pane->status) > rank(best)) best = pane->status;
    }
    return best;
}

PanexJSON tabInfo(Model& model, Tab& tab) {
    std::int64_t count = 0;
    for (auto& [id, pane] : model.panes) count += pane->tabId == tab.id ? 1 : 0;
    Workspace* focusedWs = model.focusedWorkspace();
    bool focused = focusedWs && focusedWs->id == tab.workspaceId && focusedWs->activeTabId == tab.id;
    return PanexJSON::object({{"agent_status", aggregateStatus(model, tab.id, "")},
                              {"focused", focused},
                              {"label", tab.label},
                              {"number", model.tabNumber(tab)},
                              {"pane_count", count},
                              {"tab_id", tab.id},
                              {"workspace_id", tab.workspaceId}});
}

PanexJSON workspaceInfo(Model& model, Workspace& ws) {
    std::int64_t count = 0;
    for (auto& [id, pane] : model.panes) count += pane->workspaceId == ws.id ? 1 : 0;
    Workspace* focusedWs = model.focusedWorkspace();
    PanexJSON::Object o{{"active_tab_id", ws.activeTabId},
                        {"agent_status", aggregateStatus(model, "", ws.id)},
                        {"focused", focusedWs == &ws},
                        {"label", ws.label},
                        {"number", model.workspaceNumber(ws.id)},
                        {"pane_count", count},
                        {"tab_count", static_cast<std::int64_t>(ws.tabIds.size())},
                        {"workspace_id", ws.id}};
    if (ws.tokens) o["tokens"] = stringMap(*ws.tokens);
    return o;
}

namespace {

PanexJSON rectJSON(const Rect& r) {
    return PanexJSON::object({{"height", r.height}, {"width", r.width}, {"x", r.x}, {"y", r.y}});
}

Rect collect(Model& model, Tab& tab, LayoutNode* node, PanexJSON::Array& panes,
             PanexJSON::Array& splits) {
    if (!node) return {};
    if (!node->paneId.empty()) {
        auto it = model.panes.find(node->paneId);
        if (it == model.panes.end()) return {};
        panes.push_back(PanexJSON::object({{"focused", tab.focusedPaneId == node->paneId},
                                           {"pane_id", node->paneId},
                                           {"rect", rectJSON(it->second->rect)}}));
        return it->second->rect;
    }
    std::size_t at = splits.size();
    splits.push_back(nullptr);
    Rect a = collect(model, tab, node->first.get(), panes, splits);
    Rect b = collect(model, tab, node->second.get(), panes, splits);
    Rect whole{a.x, a.y, node->direction == "down" ? a.width : a.width + b.width,
               node->direction == "down" ? a.height + b.height : a.height};
    splits[at] = PanexJSON::object({{"direction", node->direction},
                                    {"id", node->splitId},
                                    {"ratio", node->ratio},
                                    {"rect", rectJSON(whole)}});
    return whole;
}

PanexJSON nodeJSON(Model& model, LayoutNode* node) {
    if (!node) return PanexJSON::object({{"type", "pane"}});
    if (!node->paneId.empty()) {
        PanexJSON::Object o{{"type", "pane"}, {"pane_id", node->paneId}};
        auto it = model.panes.find(node->paneId);
        if (it != model.panes.end()) {
            Pane& p = *it->second;
            if (p.label) o["label"] = *p.label;
            std::string cwd = p.startCwd;
            if (auto info = readProc(p.child.pid); info && p.child.pid > 0) {
                cwd = info->cwd;
                pid_t group = foregroundGroup(p.child.master);
                if (group > 0 && group != p.child.pid) {
                    if (auto fg = readProc(group)) {
                        PanexJSON::Array argv;
                        for (auto& a : fg->argv) argv.push_back(a);
                        if (!argv.empty()) o["command"] = argv;
                    }
                }
            }
            if (!cwd.empty()) o["cwd"] = cwd;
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
    PanexJSON::Array panes, splits;
    collect(model, tab, tab.root.get(), panes, splits);
    return PanexJSON::object({{"area", rectJSON(Rect{0, 0, model.options().areaCols,
                                                     model.options().areaRows})},
                              {"focused_pane_id", tab.focusedPaneId},
                              {"panes", panes},
                              {"splits", splits},
                              {"tab_id", tab.id},
                              {"workspace_id", tab.workspaceId},
                              {"zoomed", tab.zoomed}});
}

PanexJSON layoutDescription(Model& model, Tab& tab) {
    return PanexJSON::object({{"focused_pane_id", tab.focusedPaneId},
                              {"root", nodeJSON(model, tab.root.get())},
                              {"tab_id", tab.id},
                              {"workspace_id", tab.workspaceId},
                              {"zoomed", tab.zoomed}});
}

namespace {

std::vector<ScreenLine> sourceLines(Pane& pane, const std::string& source) {
    if (source == "visible" || source == "detection") return pane.screen->visibleLines();
    if (source == "recent") return pane.screen->allLines();
    if (source == "recent_unwrapped") return unwrapped(pane.screen->allLines());
    throw SimError("invalid_params", "unknown read source " + source);
}

} // namespace

PanexJSON readPane(Model& model, Pane& pane, const std::string& source, const std::string& format,
                   std::optional<std::int64_t> lines, bool stripAnsi) {
    (void)model;
    if (format != "text" && format != "ansi")
        throw SimError("invalid_params", "unknown read format " + format);
    auto all = sourceLines(pane, source);
    while (!all.empty() && all.back().text.empty()) all.pop_back();
    bool truncated = false;
    if (lines && *lines >= 0 && static_cast<std::size_t>(*lines) < all.size()) {
        all.erase(all.begin(), all.end() - *lines);
        truncated = true;
    }
    bool ansi = format == "ansi" && !stripAnsi;
    return PanexJSON::object({{"format", format},
                              {"pane_id", pane.id},
                              {"revision", pane.revision},
                              {"source", source},
                              {"tab_id", pane.tabId},
                              {"text", joinLines(all, ansi)},
                              {"truncated", truncated},
                              {"workspace_id", pane.workspaceId}});
}

bool patternMatches(const std::string& pattern, bool regex, const std::string& text) {
    if (!regex) return text.find(pattern) != std::string::npos;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status)) throw SimError("invalid_params", "invalid regular expression: " + pattern);
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status)) return false;
    // A bound on the matcher's work keeps a hostile pattern from stalling the server.
    matcher->setTimeLimit(200, status);
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::optional<PanexJSON> findOutputMatch(Model& model, Pane& pane, OutputWatch& watch) {
    auto all = sourceLines(pane, watch.source);
    while (!all.empty() && all.back().text.empty()) all.pop_back();
    std::size_t first = 0;
    if (watch.lines && *watch.lines >= 0 && static_cast<std::size_t>(*watch.lines) < all.size())
        first = all.size() - static_cast<std::size_t>(*watch.lines);
    // The lowest matching line wins; its position from the end plus its text identify it, so
    // the same line is not reported again while it only moves up the screen.
    std::size_t offset = 0;
    if (watch.source == "visible" || watch.source == "detection")
        offset = pane.screen->allLines().size() - static_cast<std::size_t>(pane.screen->rows());
    for (std::size_t i = all.size(); i-- > first;) {
        const std::string& text = watch.stripAnsi ? all[i].text : all[i].ansi;
        if (!patternMatches(watch.pattern, watch.regex, text)) continue;
        std::string identity = std::to_string(offset + i) + "\n" + text;
        if (identity == watch.lastMatched) return std::nullopt;
        watch.lastMatched = identity;
        PanexJSON read = readPane(model, pane, watch.source, watch.stripAnsi ? "text" : "ansi",
                                  watch.lines, watch.stripAnsi);
        return PanexJSON::object({{"matched_line", all[i].text},
                                  {"pane_id", pane.id},
                                  {"read", read},
                                  {"revision", pane.revision}});
    }
    return std::nullopt;
}

} // namespace panexsim
