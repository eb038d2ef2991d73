#pragma once
// How a phone reaches every machine by itself: the machine records that name each machine's SSH
// address, user, host key and bridge command, and the device authorizer that admits a phone's key
// to `authorized_keys` with a forced command allowing nothing but `tolvand bridge`, here and on
// every enabled remote machine.
//
// Threads: every routine blocks while its processes run; the relay calls them on its own thread.
// None throws: a missing tool, a failed process or unreadable output gives an empty result.

#include "app/fleet/machines/FleetArchive.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

struct PhoneDeviceAccess {
    /// The tools and facts the routines use; tests replace them.
    struct Tools {
        std::string ssh = "/usr/bin/ssh";
        std::string sshKeyscan = "/usr/bin/ssh-keyscan";
        /// Tried in order; one counts only when it is an executable file.
        std::vector<std::string> tailscale = {"/usr/bin/tailscale", "/usr/local/bin/tailscale",
                                              "/usr/sbin/tailscale"};
        /// The multiplexer's executable; none means no remote machines.
        std::optional<std::string> panex;
        std::string home;
        std::string user;
        std::string localMachineName;
        /// This computer's first tailnet interface address.
        std::function<std::optional<std::string>()> interfaceAddress;

        /// This user's, this computer's and the multiplexer found in the environment.
        static Tools forThisComputer();
    };

    struct SSHAddress {
        std::string host;
        std::string user;
        int port = 22;
        bool operator==(const SSHAddress&) const = default;
    };

    /// The interface address, else the first tailscale whose "ip -4" first line is a dotted quad.
    static std::optional<std::string> tailnetAddress(const Tools& tools);
    /// "type base64" of the host's ed25519 key (5 s scan), or nothing.
    static std::optional<std::string> hostKey(const Tools& tools, const std::string& host,
                                              int port);
    /// Lower-cased peer host names and first DNS labels to their first tailnet address.
    static std::map<std::string, std::string> tailnetNames(const Tools& tools);
    /// What `ssh -G` makes of the destination; nothing when ssh fails or the destination could be
    /// taken for an option.
    static std::optional<SSHAddress> resolve(const Tools& tools, const std::string& destination);
    /// This computer's record first, then one per enabled, not excluded, reachable remote link.
    static std::vector<CloudMachine> bridgeTargets(const Tools& tools,
                                                   const std::set<std::string>& excluded, Date now);
    /// Admits the key here and on every enabled remote machine; true when every step succeeded.
    /// A key with characters beyond letters, digits and "+/=-", or a comment with a line break,
    /// double quote, dollar sign, backtick or backslash, is refused before anything runs.
    static bool authorize(const Tools& tools, const std::string& publicKey,
                          const std::string& comment);
};

} // namespace tolvan
