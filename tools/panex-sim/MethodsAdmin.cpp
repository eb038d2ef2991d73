// Administration of the server: configuration reload, agent-manifest reload, agent integrations,
// plugins with their actions and command logs, and the live hand-off. The state lives with the
// request handler (one per server), apart from the pane model: none of it touches panes.
//
// What the stand-in cannot do for real it models deterministically, so tests need no clock:
// - an integration install or uninstall only flips the integration's state;
// - a plugin action's run is "running" for the first log read after it started and has
//   succeeded (with its command echoed on stdout) from the second read on;
// - a live hand-off checks what a real one checks before it re-executes (the expected version
//   and protocol, an executable import path) and then answers "ok" while the same process keeps
//   serving; the number of hand-offs is kept so a test can tell that one happened.

#include "RequestHandler.hpp"
#include "SimError.hpp"

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace panexsim {

namespace {

// One agent integration. Installing and uninstalling change its state, while available stays as
// set at start and decides whether an install is accepted.
struct Integration {
    std::string target;
    std::string label;
    std::string state; // current, not_installed, outdated
    bool available = true;
};

struct PluginAction {
    std::string id;
    std::string title;
    std::vector<std::string> command;
};

// A plugin and the actions it offers. Unlinking erases it from the state's vector, so a reference
// to one must not be kept after the lock is released.
struct Plugin {
    std::string id;
    std::string name;
    std::string version;
    bool enabled = true;
    std::vector<std::string> warnings;
    std::vector<PluginAction> actions;
};

// One run of a plugin action. It copies the ids and the command instead of pointing at the plugin,
// so the log stays readable after the plugin is unlinked.
struct CommandLog {
    std::string logId;
    std::string pluginId;
    std::string actionId;
    std::vector<std::string> command;
    std::int64_t startedMs = 0;
    int readsWhileRunning = 0; // reads that saw it running; the second read sees it finished
};

// Everything the admin methods change, shared by their handlers. Each handler that touches these
// fields holds the mutex for as long as it uses them, including while it builds its answer.
struct AdminState {
    std::mutex mutex;
    std::vector<Integration> integrations{
        {"claude", "Claude Code", "current", true},
        {"codex", "Codex", "not_installed", true},
        {"grok", "Grok", "outdated", true},
        {"opencode", "OpenCode", "not_installed", false},
    };
    std::vector<Plugin> plugins{
        {"git-tools",
         "Git tools",
         "1.2.0",
         true,
         {},
         {{"status", "Show status", {"git", "status", "--short"}},
          {"fetch", "Fetch all remotes", {"git", "fetch", "--all"}}}},
        {"notes", "Notes", "0.3.1", false, {"needs panex 1.0 for its pane"}, {}},
    };
    std::vector<CommandLog> logs; // newest first
    int nextLog = 1;
    std::int64_t clockMs = 1'700'000'000'000; // a fixed start that moves a second per run
    int handoffs = 0;
};

PanexJSON strings(const std::vector<std::string>& items) {
    PanexJSON::Array out;
    for (const auto& s : items)
        out.push_back(s);
    return out;
}

PanexJSON integrationJSON(const Integration& i) {
    return PanexJSON::object({{"available", i.available},
                              {"command", i.target}, // the agent CLI panex integrates with
                              {"label", i.label},
                              {"state", i.state},
                              {"target", i.target}});
}

// The paths are made up from the plugin id and nothing is read from disk: "notes" gives
// /plugins/notes/panex-plugin.toml.
PanexJSON pluginJSON(const Plugin& p) {
    PanexJSON out = PanexJSON::object({{"enabled", p.enabled},
                                       {"manifest_path", "/plugins/" + p.id + "/panex-plugin.toml"},
                                       {"name", p.name},
                                       {"plugin_id", p.id},
                                       {"plugin_root", "/plugins/" + p.id},
                                       {"version", p.version}});
    // The key is left out when there are no warnings, so clients must treat it as optional.
    if (!p.warnings.empty())
        out.asObject()->emplace("warnings", strings(p.warnings));
    return out;
}

PanexJSON actionJSON(const Plugin& p, const PluginAction& a) {
    return PanexJSON::object({{"action_id", a.id},
                              {"command", strings(a.command)},
                              {"plugin_id", p.id},
                              {"title", a.title}});
}

/// The log as a reader sees it now; a read counts towards the run's end.
PanexJSON readLog(CommandLog& log) {
    // The counter goes from 0 to 1 on the first read and then stays there, so every later read
    // reports the run as finished. Because reading changes the entry, callers must pass the stored
    // log and hold the lock.
    bool running = log.readsWhileRunning < 1;
    if (running)
        ++log.readsWhileRunning;
    PanexJSON out = PanexJSON::object({{"action_id", log.actionId},
                                       {"command", strings(log.command)},
                                       {"log_id", log.logId},
                                       {"plugin_id", log.pluginId},
                                       {"started_unix_ms", log.startedMs},
                                       {"status", running ? "running" : "succeeded"}});
    // The exit code, finish time and output appear only once the run has finished. A run started
    // at 1'700'000'001'000 ends at 1'700'000'001'250, and its stdout is "ran: git status --short"
    // plus a line break.
    if (!running) {
        auto& o = *out.asObject();
        o.emplace("exit_code", 0);
        o.emplace("finished_unix_ms", log.startedMs + 250);
        std::string joined;
        for (const auto& part : log.command)
            joined += (joined.empty() ? "" : " ") + part;
        o.emplace("stdout", "ran: " + joined + "\n");
    }
    return out;
}

// Returns a reference into the vector, so that callers can change the state in place. It is valid
// because the lock is held and no method adds or removes integrations.
Integration& integration(AdminState& s, const std::string& target) {
    for (auto& i : s.integrations)
        if (i.target == target)
            return i;
    throw SimError("invalid_params", "unknown integration target \"" + target + "\"");
}

// Like the integration lookup, but an unknown id is reported as "not_found" rather than
// "invalid_params". The reference ends its life with the lock, since plugin.unlink shifts the
// elements.
Plugin& plugin(AdminState& s, const std::string& id) {
    for (auto& p : s.plugins)
        if (p.id == id)
            return p;
    throw SimError("not_found", "no plugin \"" + id + "\"");
}

} // namespace

PanexJSON simReleaseNotes() {
    return PanexJSON::object(
        {{"version", kSimVersion},
         {"preview", false},
         {"body", std::string("## panex ") + kSimVersion +
                      "\n\nPanes keep their processes across a **live hand-off**.\n\n"
                      "- `panex plugin log` lists a plugin's command runs\n"
                      "- Agent manifests reload without a restart\n"}});
}

// The id here must match the one that product_announcement.dismiss compares with, or clients could
// not dismiss this announcement.
PanexJSON simAnnouncement() {
    return PanexJSON::object({{"version", kSimVersion},
                              {"id", "plugins-preview"},
                              {"title", "Plugins are here"},
                              {"preview", true},
                              {"body", "Link a folder with `panex plugin link` to try one."}});
}

// Adds the admin handlers to the table. Call it after "server.agent_manifests" has been
// registered, because the manifest reload is built from that handler and is left out when it is
// absent.
void registerAdminMethods(MethodTable& t) {
    // The handlers that need the state capture this pointer by value, so it lives as long as any
    // of them does, and each call of this function starts with a fresh state.
    auto state = std::make_shared<AdminState>();

    t["server.reload_config"] = [](Call&) {
        // The stand-in reads no configuration file, so every reload applies cleanly.
        return tagged("config_reload",
                      {{"status", "applied"}, {"diagnostics", PanexJSON::Array{}}});
    };
    if (auto status = t.find("server.agent_manifests"); status != t.end()) {
        // The listing handler is copied into the lambda, so replacing its table entry later does
        // not affect the reload.
        t["server.reload_agent_manifests"] = [manifests = status->second](Call& c) {
            PanexJSON out = manifests(c);
            (*out.asObject())["type"] = "agent_manifest_reload";
            // A reload answers with the listing under another type, without the two fields about
            // the last check.
            out.asObject()->erase("last_check_unix");
            out.asObject()->erase("last_result");
            return out;
        };
    }

    t["integration.list"] = [state](Call&) {
        std::lock_guard lock(state->mutex);
        PanexJSON::Array list;
        for (const auto& i : state->integrations)
            list.push_back(integrationJSON(i));
        return tagged("integration_list", {{"integrations", list}});
    };
    t["integration.install"] = [state](Call& c) {
        std::string target = c.params.str("target");
        // Parameters are read before the lock is taken, so the lock covers only work on the shared
        // state.
        std::lock_guard lock(state->mutex);
        Integration& i = integration(*state, target);
        // Checked before the state changes, so a refused install leaves it alone: "opencode"
        // starts unavailable and stays "not_installed". For an available target, installing again
        // or over an outdated integration also ends at "current".
        if (!i.available)
            throw SimError("unavailable", i.label + " is not installed on this machine");
        i.state = "current";
        return tagged(
            "integration_install",
            {{"target", target},
             {"details", PanexJSON::object(
                             {{"messages", strings({"Installed hooks for " + i.label,
                                                    "Restart " + i.label + " to load them"})}})}});
    };
    t["integration.uninstall"] = [state](Call& c) {
        std::string target = c.params.str("target");
        std::lock_guard lock(state->mutex);
        Integration& i = integration(*state, target);
        // Uninstalling does not look at the previous state or at available, so repeating it
        // succeeds with the same answer.
        i.state = "not_installed";
        return tagged(
            "integration_uninstall",
            {{"target", target},
             {"details",
              PanexJSON::object({{"messages", strings({"Removed hooks for " + i.label})}})}});
    };

    t["plugin.list"] = [state](Call& c) {
        // The filter is optional. An id that matches no plugin gives an empty list, not an error.
        auto only = c.params.optStr("plugin_id");
        std::lock_guard lock(state->mutex);
        PanexJSON::Array list;
        for (const auto& p : state->plugins)
            if (!only || *only == p.id)
                list.push_back(pluginJSON(p));
        return tagged("plugin_list", {{"plugins", list}});
    };
    // Builds the handler for both enable and disable. The flag is captured by value, as the inner
    // lambda outlives this call, and it selects both the new state and the type of the answer.
    auto setEnabled = [state](bool enabled) {
        return [state, enabled](Call& c) {
            std::string id = c.params.str("plugin_id");
            std::lock_guard lock(state->mutex);
            Plugin& p = plugin(*state, id);
            p.enabled = enabled;
            return tagged(enabled ? "plugin_enabled" : "plugin_disabled",
                          {{"plugin", pluginJSON(p)}});
        };
    };
    t["plugin.enable"] = setEnabled(true);
    t["plugin.disable"] = setEnabled(false);
    t["plugin.unlink"] = [state](Call& c) {
        std::string id = c.params.str("plugin_id");
        std::lock_guard lock(state->mutex);
        // Comparing the sizes tells whether anything was erased: unlinking an unknown plugin
        // succeeds with "removed" false. The plugin's command logs are kept.
        auto before = state->plugins.size();
        std::erase_if(state->plugins, [&](const Plugin& p) { return p.id == id; });
        return tagged("plugin_unlinked",
                      {{"plugin_id", id}, {"removed", state->plugins.size() != before}});
    };
    t["plugin.action.list"] = [state](Call& c) {
        auto only = c.params.optStr("plugin_id");
        std::lock_guard lock(state->mutex);
        PanexJSON::Array list;
        for (const auto& p : state->plugins)
            if (!only || *only == p.id)
                for (const auto& a : p.actions)
                    list.push_back(actionJSON(p, a));
        return tagged("plugin_action_list", {{"actions", list}});
    };
    t["plugin.action.invoke"] = [state](Call& c) {
        std::string actionId = c.params.str("action_id");
        auto pluginId = c.params.optStr("plugin_id");
        const PanexJSON* context = c.params.raw("context");
        std::lock_guard lock(state->mutex);
        // Without a plugin_id, the first plugin in list order that has the action wins. A match in
        // a disabled plugin ends the search with an error, before a log entry or a clock step is
        // made.
        for (auto& p : state->plugins) {
            if (pluginId && *pluginId != p.id)
                continue;
            for (const auto& a : p.actions) {
                if (a.id != actionId)
                    continue;
                if (!p.enabled)
                    throw SimError("plugin_disabled", p.name + " is disabled");
                // The clock moves before it is read, so the first run starts at 1'700'000'001'000
                // and no two runs share a start time.
                state->clockMs += 1000;
                CommandLog log{"log-" + std::to_string(state->nextLog++), p.id, a.id, a.command,
                               state->clockMs};
                state->logs.insert(state->logs.begin(), log);
                // The answer reads the stored entry, not the local copy, and so counts as the
                // first read. It says "running", and the next plugin.log.list that reaches this
                // entry says "succeeded".
                return tagged(
                    "plugin_action_invoked",
                    {{"action", actionJSON(p, a)},
                     {"context", context && context->asObject() ? *context : PanexJSON::object({})},
                     {"log", readLog(state->logs.front())}});
            }
        }
        throw SimError("not_found", "no action \"" + actionId + "\"");
    };
    t["plugin.log.list"] = [state](Call& c) {
        auto only = c.params.optStr("plugin_id");
        auto limit = c.params.optInt("limit").value_or(50);
        std::lock_guard lock(state->mutex);
        PanexJSON::Array list;
        // The loop needs a mutable reference because readLog advances the entry. Logs that are
        // filtered out or lie beyond the limit are not read, so they do not advance.
        for (auto& log : state->logs) {
            // The limit counts the entries listed, not those skipped by the filter. With a limit
            // of zero or less the list is empty, since 0 >= limit holds at once.
            if (static_cast<std::int64_t>(list.size()) >= limit)
                break;
            if (!only || *only == log.pluginId)
                list.push_back(readLog(log));
        }
        return tagged("plugin_log_list", {{"logs", list}});
    };

    t["server.live_handoff"] = [state](Call& c) {
        auto version = c.params.optStr("expected_version");
        auto protocol = c.params.optInt("expected_protocol");
        auto exe = c.params.optStr("import_exe");
        // Each expectation is optional, and one that is absent is not checked. The first mismatch
        // throws, so the counter below rises only for hand-offs that pass all the checks given.
        if (version && *version != kSimVersion)
            throw SimError("handoff_failed", "the replacement reports version " +
                                                 std::string(kSimVersion) + ", not " + *version);
        if (protocol && *protocol != kSimProtocol)
            throw SimError("handoff_failed", "the replacement speaks protocol " +
                                                 std::to_string(kSimProtocol) + ", not " +
                                                 std::to_string(*protocol));
        if (exe && ::access(exe->c_str(), X_OK) != 0)
            throw SimError("handoff_failed", *exe + " is not an executable");
        std::lock_guard lock(state->mutex);
        ++state->handoffs;
        return tagged("ok", {});
    };
    t["release_notes.dismiss"] = [](Call& c) {
        // Nothing is recorded, so dismissing the current version succeeds however often it is
        // asked.
        if (c.params.str("version") != kSimVersion)
            throw SimError("not_found", "no release notes for that version");
        return tagged("ok", {});
    };
    t["product_announcement.dismiss"] = [](Call& c) {
        if (c.params.str("version") != kSimVersion || c.params.str("id") != "plugins-preview")
            throw SimError("not_found", "no such announcement");
        return tagged("ok", {});
    };
    // Private to the tests: how many hand-offs this server has taken.
    t["panex_sim.handoff_count"] = [state](Call&) {
        std::lock_guard lock(state->mutex);
        return tagged("ok", {{"handoffs", state->handoffs}});
    };
}

} // namespace panexsim
