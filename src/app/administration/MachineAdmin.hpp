#pragma once
// One machine's multiplexer as its settings section administers it: what the server reports
// (ping, agent manifests, integrations, plugins, their actions and command logs) and the
// commands that change it (configuration and manifest reloads, installing and removing
// integrations, enabling, disabling and unlinking plugins, running plugin actions, stopping the
// server). Each area keeps its last good data through failures, its error text until its next
// success, and an in-flight marker while its request is out.
//
// Every request is one multiplexer call through the machine's daemon (the fleet's calls); the
// model never opens a connection of its own. Requests are not serialised: answers apply in the
// order they arrive, the last one written wins.
//
// Threads: the fleet's main thread only. Answers that arrive after the model is gone are dropped.

#include "app/administration/ServerHandoff.hpp"
#include "app/administration/UpdatesWatch.hpp"
#include "panexkit/generated/PanexAPI.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

class Fleet;
class MachineState;

class MachineAdmin : public std::enable_shared_from_this<MachineAdmin> {
public:
    /// Sends nothing and starts nothing: the settings pane may make one and drop it.
    static std::shared_ptr<MachineAdmin> make(std::string machineName);

    const std::string& machineName() const { return machineName_; }
    ServerHandoff& handoff() { return *handoff_; }
    const ServerHandoff& handoff() const { return *handoff_; }
    /// The machine's release notes and announcement; started and stopped by its section.
    UpdatesWatch& updates() const { return *updates_; }
    const std::shared_ptr<ServerHandoff>& sharedHandoff() const { return handoff_; }

    std::optional<panex::PongResult> ping;
    std::optional<std::string> pingError;
    bool pingLoading = false;
    std::optional<panex::ConfigReloadResult> configReload;
    std::optional<std::string> configReloadError;
    bool configReloading = false;
    std::vector<panex::AgentManifestInfo> manifests;
    std::optional<std::string> manifestsError;
    bool manifestsLoading = false;
    bool manifestsReloading = false;
    std::vector<panex::IntegrationInfo> integrations;
    std::optional<std::string> integrationsError;
    std::optional<panex::IntegrationTarget> workingIntegration;
    std::vector<panex::InstalledPluginInfo> plugins;
    std::optional<std::string> pluginsError;
    std::optional<std::string> workingPlugin;
    std::map<std::string, std::vector<panex::PluginCommandLogInfo>> pluginLogs;
    std::map<std::string, std::vector<panex::PluginActionInfo>> pluginActions;
    std::optional<std::string> pluginActionRunning;
    bool stopping = false;
    std::optional<std::string> stopError;

    /// Told after every write of a field (views re-read what they show).
    std::function<void()> changed;

    /// Ping, manifests, integrations and plugins, all four out at once; `done` once all ended.
    void refresh(Fleet& fleet, std::function<void()> done = {});
    void loadPing(Fleet& fleet, std::function<void()> done = {});
    void loadManifests(Fleet& fleet, std::function<void()> done = {});
    void reloadManifests(Fleet& fleet, std::function<void()> done = {});
    void reloadConfig(Fleet& fleet, std::function<void()> done = {});
    void loadIntegrations(Fleet& fleet, std::function<void()> done = {});
    /// Install and update alike; the list is read again after a successful step, and the step's
    /// messages show as the area's text while it is.
    void installIntegration(const panex::IntegrationTarget& target, Fleet& fleet,
                            std::function<void()> done = {});
    void uninstallIntegration(const panex::IntegrationTarget& target, Fleet& fleet,
                              std::function<void()> done = {});
    void loadPlugins(Fleet& fleet, std::function<void()> done = {});
    void setPlugin(const std::string& pluginId, bool enabled, Fleet& fleet,
                   std::function<void()> done = {});
    /// Removes every entry of the id on success, whatever the answer says it removed.
    void unlinkPlugin(const std::string& pluginId, Fleet& fleet, std::function<void()> done = {});
    /// The plugin's latest 20 command logs; `done` tells whether they were loaded.
    void loadPluginLogs(const std::string& pluginId, Fleet& fleet,
                        std::function<void(bool)> done = {});
    /// Reads the logs again once a second while one of them runs; ends by itself when none
    /// does, on a failed read, or when `cancelled` says so. Sends nothing when no log runs.
    void followPluginLogs(const std::string& pluginId, Fleet& fleet,
                          std::function<bool()> cancelled, std::function<void()> done = {});
    void loadPluginActions(const std::string& pluginId, Fleet& fleet,
                           std::function<void()> done = {});
    /// Puts the run's log first among the plugin's logs on success.
    void runPluginAction(const panex::PluginActionInfo& action, Fleet& fleet,
                         std::function<void()> done = {});
    /// On success the fleet flashes "Stopped panex on <machine>"; nothing else is reset.
    void stopServer(Fleet& fleet, std::function<void()> done = {});

    /// Whether any of the plugin's loaded logs still runs.
    bool pluginLogRunning(const std::string& pluginId) const;
    /// Runs `changed`.
    void notify() const;

private:
    explicit MachineAdmin(std::string machineName);
    void readLogs(const std::string& pluginId, Fleet& fleet, std::function<void(bool)> done);

    std::string machineName_;
    std::shared_ptr<ServerHandoff> handoff_;
    std::shared_ptr<UpdatesWatch> updates_;
};

} // namespace tolvan
