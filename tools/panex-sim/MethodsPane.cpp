// Pane methods: listing, reading, typing, focus, splitting, closing and process information.

#include "Keys.hpp"
#include "ModelViews.hpp"
#include "RequestHandler.hpp"
#include "SimError.hpp"

namespace panexsim {

namespace {

// A given id must exist; it does not fall back to the focused pane when unknown. The reference is
// good only while the caller holds the model's lock.
Pane& paneOrFocused(Model& model, const std::optional<std::string>& id) {
    if (id)
        return model.pane(*id);
    Pane* focused = model.focusedPane();
    if (!focused)
        throw SimError("not_found", "no pane is focused");
    return *focused;
}

// Joins the bytes of the keys in order. One unknown key throws before anything is returned, so a
// list is typed whole or not at all.
std::string keysToBytes(const std::vector<std::string>& keys) {
    std::string bytes;
    for (const auto& key : keys) {
        auto b = keyBytes(key);
        if (!b)
            throw SimError("invalid_params", "unknown key " + key);
        bytes += *b;
    }
    return bytes;
}

// Shared by pane.read and agent.read, which differ only in how they find the pane. It runs under
// the caller's lock, so a parameter that is wrong here is reported only after the pane was found.
PanexJSON readResult(Call& c, Pane& pane) {
    auto source = c.params.str("source");
    auto format = c.params.optStr("format").value_or("text");
    auto lines = c.params.optInt("lines");
    // Escape sequences are kept by default only for the "ansi" format; an explicit strip_ansi
    // overrides that either way.
    bool strip = c.params.optBool("strip_ansi").value_or(format != "ansi");
    return tagged("pane_read", {{"read", readPane(c.model, pane, source, format, lines, strip)}});
}

} // namespace

void registerPaneMethods(MethodTable& t) {
    t["pane.list"] = [](Call& c) {
        auto wsId = c.params.optStr("workspace_id");
        std::lock_guard lock(c.model.mutex);
        // Turns an unknown workspace into an error; the loop below would just return an empty
        // list.
        if (wsId)
            c.model.workspace(*wsId);
        const ModelIndex index(c.model);
        PanexJSON::Array panes;
        for (auto& ws : c.model.workspaces) {
            if (wsId && ws->id != *wsId)
                continue;
            for (auto& tabId : ws->tabIds)
                for (Pane* p : index.tab(tabId).panes)
                    panes.push_back(paneInfo(c.model, *p, &index));
        }
        return tagged("pane_list", {{"panes", panes}});
    };
    t["pane.get"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        std::lock_guard lock(c.model.mutex);
        return tagged("pane_info", {{"pane", paneInfo(c.model, c.model.pane(id))}});
    };
    t["pane.scroll"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        // The offset counts lines up from the live screen. Only its presence is checked here, as
        // scrollView brings it into range: a negative one becomes 0 and one past the scrollback
        // stops at its oldest line.
        std::optional<std::int64_t> offset = c.params.optInt("offset_from_bottom");
        if (!offset)
            throw SimError("invalid_params", "pane.scroll needs \"offset_from_bottom\"");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(id);
        c.model.scrollView(p, *offset);
        return tagged("pane_info", {{"pane", paneInfo(c.model, p)}});
    };
    t["pane.current"] = [](Call& c) {
        auto caller = c.params.optStr("caller_pane_id");
        std::lock_guard lock(c.model.mutex);
        return tagged("pane_current",
                      {{"pane", paneInfo(c.model, paneOrFocused(c.model, caller))}});
    };
    t["pane.focus"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(id);
        c.model.focusPane(p);
        return tagged("pane_info", {{"pane", paneInfo(c.model, p)}});
    };
    t["pane.close"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        // closePane hands over more than one pane's worth of cleanup if the tab or workspace goes
        // too; the list is reaped after the lock, which the readers need in order to finish.
        std::vector<std::unique_ptr<Pane>> doomed;
        {
            std::lock_guard lock(c.model.mutex);
            c.model.closePane(id, doomed);
        }
        c.model.reap(doomed);
        return tagged("ok", {});
    };
    t["pane.read"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        std::lock_guard lock(c.model.mutex);
        return readResult(c, c.model.pane(id));
    };
    t["agent.read"] = [](Call& c) {
        auto target = c.params.str("target");
        std::lock_guard lock(c.model.mutex);
        // The target may be a pane id, a label or an agent's name. agentTarget tries the id first
        // and throws when a name fits more than one pane.
        return readResult(c, c.model.agentTarget(target));
    };
    t["pane.send_text"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        auto text = c.params.str("text");
        std::lock_guard lock(c.model.mutex);
        // typeInto only queues the bytes; the pane's reader thread writes them. An "ok" therefore
        // means accepted, not yet read by the program.
        c.model.typeInto(c.model.pane(id), text);
        return tagged("ok", {});
    };
    t["pane.send_keys"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        // The keys are translated before the lock is taken, so an unknown one fails with nothing
        // typed.
        auto bytes = keysToBytes(c.params.strArray("keys"));
        std::lock_guard lock(c.model.mutex);
        c.model.typeInto(c.model.pane(id), bytes);
        return tagged("ok", {});
    };
    t["pane.send_input"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        // Text goes first and the keys after it, so "ls" with an Enter key types the command and
        // then runs it. Both reach typeInto as one string, so no other request's input can come
        // between them. With neither given, nothing is typed.
        std::string bytes = c.params.optStr("text").value_or("");
        if (auto keys = c.params.optStrArray("keys"))
            bytes += keysToBytes(*keys);
        std::lock_guard lock(c.model.mutex);
        c.model.typeInto(c.model.pane(id), bytes);
        return tagged("ok", {});
    };
    t["pane.split"] = [](Call& c) {
        auto direction = c.params.str("direction");
        if (direction != "right" && direction != "down")
            throw SimError("invalid_params", "\"direction\" must be \"right\" or \"down\"");
        auto target = c.params.optStr("target_pane_id");
        auto wsId = c.params.optStr("workspace_id");
        double ratio = c.params.optDouble("ratio").value_or(0.5);
        // Both ends are refused here, but splitRect narrows what is left: a ratio of 0.01 is
        // accepted, stored as it is and laid out as 0.05.
        if (ratio <= 0.0 || ratio >= 1.0)
            throw SimError("invalid_params", "\"ratio\" must lie between 0 and 1");
        PaneStart start;
        start.cwd = c.params.optStr("cwd").value_or("");
        start.env = c.params.optStrMap("env").value_or(std::map<std::string, std::string>{});
        bool focus = c.params.optBool("focus").value_or(true);
        std::lock_guard lock(c.model.mutex);
        // The pane to split is the named one, else the focused pane of the named workspace's
        // active tab, else the session's focused pane. When both ids are given, workspace_id is
        // not looked at.
        Pane* source = nullptr;
        if (target) {
            source = &c.model.pane(*target);
        } else if (wsId) {
            Workspace& ws = c.model.workspace(*wsId);
            source = &c.model.pane(c.model.tab(ws.activeTabId).focusedPaneId);
        } else {
            source = &paneOrFocused(c.model, std::nullopt);
        }
        Pane& added = c.model.splitPane(*source, direction, ratio, start, focus);
        return tagged("pane_info", {{"pane", paneInfo(c.model, added)}});
    };
    t["pane.rename"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        auto label = c.params.optStr("label");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(id);
        // An empty or missing label removes the one the pane has. Storing an empty string instead
        // would leave a label that is set but blank, and agentTarget compares labels.
        p.label = label && !label->empty() ? label : std::nullopt;
        c.model.emit(tagged("pane_updated", {{"pane", paneInfo(c.model, p)}}));
        return tagged("pane_info", {{"pane", paneInfo(c.model, p)}});
    };
    t["pane.clear"] = [](Call& c) {
        auto id = c.params.str("pane_id");
        std::lock_guard lock(c.model.mutex);
        Pane& p = c.model.pane(id);
        // Moves the cursor home and erases the screen. The bytes go to the simulated screen, not
        // to the program, which is not told.
        p.screen->feed("\x1b[H\x1b[2J");
        // Screen changes normally raise the revision in onOutput. This one goes around it, so it
        // is raised here; watchOutput compares revisions to notice that content has changed.
        ++p.revision;
        return tagged("ok", {});
    };
    t["pane.layout"] = [](Call& c) {
        auto id = c.params.optStr("pane_id");
        std::lock_guard lock(c.model.mutex);
        Pane& p = paneOrFocused(c.model, id);
        return tagged("pane_layout", {{"layout", layoutSnapshot(c.model, c.model.tab(p.tabId))}});
    };
    t["pane.process_info"] = [](Call& c) {
        auto id = c.params.optStr("pane_id");
        PanexJSON::Object info;
        // Stays -1 for a pane without a running program, whose reply then holds nothing but its
        // pane_id.
        pid_t group = -1;
        {
            std::lock_guard lock(c.model.mutex);
            Pane& p = paneOrFocused(c.model, id);
            info["pane_id"] = p.id;
            // Once the child is reaped its pid may belong to another process, so it is no longer
            // reported.
            if (p.child.pid > 0 && !p.reaped) {
                info["shell_pid"] = static_cast<std::int64_t>(p.child.pid);
                info["tty"] = ttyName(p.child.master);
                group = foregroundGroup(p.child.master);
            }
        }
        // The scan of /proc runs after the lock is released: it reads every process.
        if (group > 0) {
            info["foreground_process_group_id"] = static_cast<std::int64_t>(group);
            PanexJSON::Array procs;
            for (const auto& proc : processesInGroup(group)) {
                PanexJSON::Array argv;
                std::string cmdline;
                for (const auto& a : proc.argv) {
                    argv.push_back(a);
                    // The arguments are joined with plain spaces and no quoting: "vim" and "a b"
                    // give "vim a b". argv keeps the exact boundaries.
                    cmdline += (cmdline.empty() ? "" : " ") + a;
                }
                PanexJSON::Object o{{"name", proc.name},
                                    {"pid", static_cast<std::int64_t>(proc.pid)}};
                // A process whose argument list could not be had, or is empty, is still listed, by
                // name and pid; front() on an empty list would be undefined.
                if (!proc.argv.empty()) {
                    o["argv"] = argv;
                    o["argv0"] = proc.argv.front();
                    o["cmdline"] = cmdline;
                }
                if (!proc.cwd.empty())
                    o["cwd"] = proc.cwd;
                procs.push_back(o);
            }
            info["foreground_processes"] = procs;
        }
        return tagged("pane_process_info", {{"process_info", info}});
    };
}

} // namespace panexsim
