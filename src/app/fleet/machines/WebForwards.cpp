#include "app/fleet/machines/WebForwards.hpp"

#include "app/fleet/machines/MachineState.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"

namespace tolvan {

namespace {

/// Also lists the machine's servers over the same hops.
class SystemSSHForwarder : public HopsForwarder, public ServerLister {
public:
    explicit SystemSSHForwarder(std::vector<std::string> hops) : tunnels_(std::move(hops)) {}
    int forward(const std::string& host, int port) override { return tunnels_.forward(host, port); }
    std::vector<LocalServer> servers() override { return tunnels_.servers(); }
    const std::vector<std::string>& hops() const override { return tunnels_.hops(); }
    SystemSSHTunnels& tunnels() { return tunnels_; }

private:
    SystemSSHTunnels tunnels_;
};

/// Keeps the opener alive while its forwarder is in use.
class OpenerForwarder : public PortForwarder {
public:
    OpenerForwarder(std::shared_ptr<const LineChannelOpener> opener, PortForwarder& forwarder)
        : opener_(std::move(opener)), forwarder_(forwarder) {}
    int forward(const std::string& host, int port) override {
        return forwarder_.forward(host, port);
    }

private:
    std::shared_ptr<const LineChannelOpener> opener_;
    PortForwarder& forwarder_;
};

} // namespace

std::shared_ptr<HopsForwarder> systemSSHForwarder(std::vector<std::string> hops,
                                                  const std::string& ssh) {
    try {
        auto forwarder = std::make_shared<SystemSSHForwarder>(std::move(hops));
        if (!ssh.empty())
            forwarder->tunnels().sshExecutable = ssh;
        return forwarder;
    } catch (const SSHBridgeError&) {
        return nullptr;
    }
}

std::shared_ptr<PortForwarder> openerForwarder(const MachineState& machine) {
    // The opener is shared as const; forwarding changes only the client's own tunnels, which
    // it guards itself.
    auto* forwarder =
        dynamic_cast<PortForwarder*>(const_cast<LineChannelOpener*>(machine.opener().get()));
    if (!forwarder)
        return nullptr;
    return std::make_shared<OpenerForwarder>(machine.opener(), *forwarder);
}

} // namespace tolvan
