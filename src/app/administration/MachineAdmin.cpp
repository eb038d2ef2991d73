#include "app/administration/MachineAdmin.hpp"

#include "app/administration/AdminTexts.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/commands/PluginInvocation.hpp"
#include "app/fleet/machines/FleetPanexCall.hpp"

namespace tolvan {

namespace {

constexpr int kLogLimit = 20;
constexpr double kFollowSeconds = 1.0;

void finish(const std::function<void()>& done) {
    if (done)
        done();
}

} // namespace

std::shared_ptr<MachineAdmin> MachineAdmin::make(std::string machineName) {
    return std::shared_ptr<MachineAdmin>(new MachineAdmin(std::move(machineName)));
}

MachineAdmin::MachineAdmin(std::string machineName)
    : machineName_(std::move(machineName)), handoff_(std::make_shared<ServerHandoff>(machineName_)),
      updates_(std::make_shared<UpdatesWatch>()) {}

void MachineAdmin::notify() const {
    if (changed)
        changed();
}

/// Sends `request` and hands its decoded answer (or the text to show) to `apply` while the
/// model lives; `done` runs either way, after `apply`.
template <typename Request, typename Apply>
static void send(const std::shared_ptr<MachineAdmin>& self, Fleet& fleet, const Request& request,
                 Apply apply, std::function<void()> done) {
    std::weak_ptr<MachineAdmin> weak = self;
    FleetCalls(fleet).panexCall(
        self->machineName(), request,
        [weak, apply = std::move(apply), done = std::move(done)](const CallResult& result) {
            if (auto admin = weak.lock())
                apply(*admin, answerAs<typename Request::Result>(result));
            finish(done);
        });
}

template <typename T> static const std::string* failed(const std::variant<T, std::string>& a) {
    return std::get_if<std::string>(&a);
}

void MachineAdmin::refresh(Fleet& fleet, std::function<void()> done) {
    auto left = std::make_shared<int>(4);
    auto one = [left, done] {
        if (--*left == 0)
            finish(done);
    };
    loadPing(fleet, one);
    loadManifests(fleet, one);
    loadIntegrations(fleet, one);
    loadPlugins(fleet, one);
}

void MachineAdmin::loadPing(Fleet& fleet, std::function<void()> done) {
    pingLoading = true;
    notify();
    send(
        shared_from_this(), fleet, panex::PingRequest{},
        [&fleet](MachineAdmin& a, const std::variant<panex::PongResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.pingError = *error;
            } else {
                a.ping = std::get<panex::PongResult>(answer);
                a.pingError.reset();
                if (MachineState* m = fleet.machine(a.machineName()))
                    m->panexPing = jsonFromPanex(panex::encode(*a.ping));
            }
            a.pingLoading = false;
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::loadManifests(Fleet& fleet, std::function<void()> done) {
    manifestsLoading = true;
    notify();
    send(
        shared_from_this(), fleet, panex::ServerAgentManifestsRequest{},
        [](MachineAdmin& a,
           const std::variant<panex::AgentManifestStatusResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.manifestsError = *error;
            } else {
                a.manifests = std::get<panex::AgentManifestStatusResult>(answer).manifests;
                a.manifestsError.reset();
            }
            a.manifestsLoading = false;
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::reloadManifests(Fleet& fleet, std::function<void()> done) {
    manifestsReloading = true;
    notify();
    send(
        shared_from_this(), fleet, panex::ServerReloadAgentManifestsRequest{},
        [](MachineAdmin& a,
           const std::variant<panex::AgentManifestReloadResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.manifestsError = *error;
            } else {
                a.manifests = std::get<panex::AgentManifestReloadResult>(answer).manifests;
                a.manifestsError.reset();
            }
            a.manifestsReloading = false;
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::reloadConfig(Fleet& fleet, std::function<void()> done) {
    configReloading = true;
    notify();
    send(
        shared_from_this(), fleet, panex::ServerReloadConfigRequest{},
        [](MachineAdmin& a, const std::variant<panex::ConfigReloadResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.configReloadError = *error;
            } else {
                a.configReload = std::get<panex::ConfigReloadResult>(answer);
                a.configReloadError.reset();
            }
            a.configReloading = false;
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::loadIntegrations(Fleet& fleet, std::function<void()> done) {
    send(
        shared_from_this(), fleet, panex::IntegrationListRequest{},
        [](MachineAdmin& a, const std::variant<panex::IntegrationListResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.integrationsError = *error;
            } else {
                a.integrations = std::get<panex::IntegrationListResult>(answer).integrations;
                a.integrationsError.reset();
            }
            a.notify();
        },
        std::move(done));
}

/// The step's messages, one a line, or nothing when it gave none.
static std::optional<std::string> joinedMessages(const std::vector<std::string>& messages) {
    if (messages.empty())
        return std::nullopt;
    std::string out;
    for (const auto& m : messages)
        out += (out.empty() ? "" : "\n") + m;
    return out;
}

template <typename Request>
static void changeIntegration(const std::shared_ptr<MachineAdmin>& self,
                              const panex::IntegrationTarget& target, Fleet& fleet,
                              std::function<void()> done) {
    self->workingIntegration = target;
    self->notify();
    Request request;
    request.params.target = target;
    std::weak_ptr<MachineAdmin> weak = self;
    send(self, fleet, request,
         [weak, &fleet, done](MachineAdmin& a,
                              const std::variant<typename Request::Result, std::string>& answer) {
             if (const auto* error = failed(answer)) {
                 a.integrationsError = *error;
                 a.workingIntegration.reset();
                 a.notify();
                 finish(done);
                 return;
             }
             a.integrationsError =
                 joinedMessages(std::get<typename Request::Result>(answer).details.messages);
             a.notify();
             a.loadIntegrations(fleet, [weak, done] {
                 if (auto admin = weak.lock()) {
                     admin->workingIntegration.reset();
                     admin->notify();
                 }
                 finish(done);
             });
         },
         {});
}

void MachineAdmin::installIntegration(const panex::IntegrationTarget& target, Fleet& fleet,
                                      std::function<void()> done) {
    changeIntegration<panex::IntegrationInstallRequest>(shared_from_this(), target, fleet,
                                                        std::move(done));
}

void MachineAdmin::uninstallIntegration(const panex::IntegrationTarget& target, Fleet& fleet,
                                        std::function<void()> done) {
    changeIntegration<panex::IntegrationUninstallRequest>(shared_from_this(), target, fleet,
                                                          std::move(done));
}

void MachineAdmin::loadPlugins(Fleet& fleet, std::function<void()> done) {
    send(
        shared_from_this(), fleet, panex::PluginListRequest{},
        [](MachineAdmin& a, const std::variant<panex::PluginListResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.pluginsError = *error;
            } else {
                a.plugins = std::get<panex::PluginListResult>(answer).plugins;
                a.pluginsError.reset();
            }
            a.notify();
        },
        std::move(done));
}

template <typename Request>
static void switchPlugin(const std::shared_ptr<MachineAdmin>& self, const std::string& pluginId,
                         Fleet& fleet, std::function<void()> done) {
    self->workingPlugin = pluginId;
    self->notify();
    Request request;
    request.params.pluginId = pluginId;
    send(
        self, fleet, request,
        [pluginId](MachineAdmin& a,
                   const std::variant<typename Request::Result, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.pluginsError = *error;
            } else {
                const auto& plugin = std::get<typename Request::Result>(answer).plugin;
                for (auto& entry : a.plugins) {
                    if (entry.pluginId == pluginId) {
                        entry = plugin;
                        break;
                    }
                }
                a.pluginsError.reset();
            }
            a.workingPlugin.reset();
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::setPlugin(const std::string& pluginId, bool enabled, Fleet& fleet,
                             std::function<void()> done) {
    if (enabled)
        switchPlugin<panex::PluginEnableRequest>(shared_from_this(), pluginId, fleet,
                                                 std::move(done));
    else
        switchPlugin<panex::PluginDisableRequest>(shared_from_this(), pluginId, fleet,
                                                  std::move(done));
}

void MachineAdmin::unlinkPlugin(const std::string& pluginId, Fleet& fleet,
                                std::function<void()> done) {
    workingPlugin = pluginId;
    notify();
    panex::PluginUnlinkRequest request;
    request.params.pluginId = pluginId;
    send(
        shared_from_this(), fleet, request,
        [pluginId](MachineAdmin& a,
                   const std::variant<panex::PluginUnlinkedResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.pluginsError = *error;
            } else {
                std::erase_if(a.plugins, [&](const panex::InstalledPluginInfo& p) {
                    return p.pluginId == pluginId;
                });
                a.pluginsError.reset();
            }
            a.workingPlugin.reset();
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::readLogs(const std::string& pluginId, Fleet& fleet,
                            std::function<void(bool)> done) {
    panex::PluginLogListRequest request;
    request.params.pluginId = pluginId;
    request.params.limit = kLogLimit;
    auto ok = std::make_shared<bool>(false);
    send(
        shared_from_this(), fleet, request,
        [pluginId, ok](MachineAdmin& a,
                       const std::variant<panex::PluginLogListResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.pluginsError = *error;
            } else {
                a.pluginLogs[pluginId] = std::get<panex::PluginLogListResult>(answer).logs;
                *ok = true;
            }
            a.notify();
        },
        [ok, done] {
            if (done)
                done(*ok);
        });
}

void MachineAdmin::loadPluginLogs(const std::string& pluginId, Fleet& fleet,
                                  std::function<void(bool)> done) {
    readLogs(pluginId, fleet, std::move(done));
}

bool MachineAdmin::pluginLogRunning(const std::string& pluginId) const {
    auto it = pluginLogs.find(pluginId);
    if (it == pluginLogs.end())
        return false;
    for (const auto& log : it->second)
        if (log.status.kind == panex::PluginCommandStatus::Case::running)
            return true;
    return false;
}

void MachineAdmin::followPluginLogs(const std::string& pluginId, Fleet& fleet,
                                    std::function<bool()> cancelled, std::function<void()> done) {
    if (!pluginLogRunning(pluginId)) {
        finish(done);
        return;
    }
    std::weak_ptr<MachineAdmin> weak = weak_from_this();
    std::weak_ptr<bool> fleetAlive = fleet.alive();
    fleet.mainQueue()->postAfter(kFollowSeconds, [weak, fleetAlive, &fleet, pluginId,
                                                  cancelled = std::move(cancelled),
                                                  done = std::move(done)]() mutable {
        auto admin = weak.lock();
        if (!admin || !fleetAlive.lock() || (cancelled && cancelled())) {
            finish(done);
            return;
        }
        admin->readLogs(pluginId, fleet,
                        [weak, &fleet, pluginId, cancelled = std::move(cancelled),
                         done = std::move(done)](bool ok) mutable {
                            auto again = weak.lock();
                            if (!ok || !again) {
                                finish(done);
                                return;
                            }
                            again->followPluginLogs(pluginId, fleet, std::move(cancelled),
                                                    std::move(done));
                        });
    });
}

void MachineAdmin::loadPluginActions(const std::string& pluginId, Fleet& fleet,
                                     std::function<void()> done) {
    panex::PluginActionListRequest request;
    request.params.pluginId = pluginId;
    send(
        shared_from_this(), fleet, request,
        [pluginId](MachineAdmin& a,
                   const std::variant<panex::PluginActionListResult, std::string>& answer) {
            if (const auto* error = failed(answer))
                a.pluginsError = *error;
            else
                a.pluginActions[pluginId] = std::get<panex::PluginActionListResult>(answer).actions;
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::runPluginAction(const panex::PluginActionInfo& action, Fleet& fleet,
                                   std::function<void()> done) {
    panex::PluginActionInvokeRequest request;
    request.params.actionId = action.actionId;
    request.params.pluginId = action.pluginId;
    request.params.context = pluginInvocationContext(fleet, machineName_, "settings");
    pluginActionRunning = action.actionId;
    notify();
    send(
        shared_from_this(), fleet, request,
        [pluginId = std::string(action.pluginId)](
            MachineAdmin& a,
            const std::variant<panex::PluginActionInvokedResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.pluginsError = *error;
            } else {
                auto& logs = a.pluginLogs[pluginId];
                logs.insert(logs.begin(), std::get<panex::PluginActionInvokedResult>(answer).log);
                a.pluginsError.reset();
            }
            a.pluginActionRunning.reset();
            a.notify();
        },
        std::move(done));
}

void MachineAdmin::stopServer(Fleet& fleet, std::function<void()> done) {
    stopping = true;
    notify();
    send(
        shared_from_this(), fleet, panex::ServerStopRequest{},
        [&fleet](MachineAdmin& a, const std::variant<panex::OkResult, std::string>& answer) {
            if (const auto* error = failed(answer)) {
                a.stopError = *error;
            } else {
                a.stopError.reset();
                fleet.flash("Stopped panex on " + a.machineName());
            }
            a.stopping = false;
            a.notify();
        },
        std::move(done));
}

} // namespace tolvan
