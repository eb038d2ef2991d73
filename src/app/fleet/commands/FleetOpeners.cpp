#include "app/fleet/Fleet.hpp"
#include "app/ssh/DeviceIdentity.hpp"
#include "app/ssh/HubOpener.hpp"
#include "app/ssh/SSHBridgeOpener.hpp"
#include "app/ssh/TunnelOpener.hpp"

namespace tolvan {

namespace FleetOpeners {
/// Stands for an opener that could not be made: every open fails with the reason, which the
/// machine then shows as its last error.
class FailingOpener : public LineChannelOpener {
public:
    FailingOpener(std::string label, std::string reason)
        : label_(std::move(label)), reason_(std::move(reason)) {}
    std::shared_ptr<LineChannel> open(double) const override { throw std::runtime_error(reason_); }
    std::string label() const override { return label_; }

private:
    std::string label_;
    std::string reason_;
};
} // namespace FleetOpeners

std::shared_ptr<const LineChannelOpener> Fleet::endpointOpener(const Endpoint& endpoint) {
    try {
        if (const auto* hub = std::get_if<Endpoints::Hub>(&endpoint.value))
            return std::make_shared<HubOpener>(hub->hub, hub->link);
        if (const auto* bridge = std::get_if<Endpoints::Bridge>(&endpoint.value))
            return std::make_shared<SSHBridgeOpener>(BridgeTarget{bridge->host, bridge->port,
                                                                  bridge->user, bridge->command,
                                                                  bridge->hostKey},
                                                     DeviceIdentity::key(false));
    } catch (const std::exception& error) {
        return std::make_shared<FleetOpeners::FailingOpener>(endpoint.socketPath(), error.what());
    }
    if (const auto* ssh = std::get_if<Endpoints::Ssh>(&endpoint.value))
        return std::make_shared<TunnelOpener>(ssh->localSocket,
                                              TunnelOpener::logPath(ssh->localSocket), ssh->target);
    return std::make_shared<SocketOpener>(endpoint.socketPath());
}

} // namespace tolvan
