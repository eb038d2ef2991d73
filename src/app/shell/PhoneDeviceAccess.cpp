/*
 * Builds the list of machines a phone can reach over SSH to run the `tolvand bridge` command, and
 * puts the phone's public key on those machines. Both jobs handle this computer first, then walk
 * the enabled machine links that panex reports. Facts come from running command-line tools (ssh,
 * ssh-keyscan, tailscale) and reading their text, so the small parsing helpers come first and the
 * lookups build on them. The `Tools` value carries tool paths, home and user into each step, and
 * no state is kept between calls. A link that cannot be resolved or logged into is left out of the
 * list, but makes authorising report failure.
 */
#include "app/shell/PhoneDeviceAccess.hpp"

#include "app/fleet/FleetTypes.hpp"
#include "app/shell/MachineManager.hpp"
#include "core/attention/AttentionEngine.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {

namespace phone_device_access {

// Empty lines are dropped, so callers may take `front()` of each line without a check. Only the
// newline is cut off: spaces, tabs and a carriage return stay in the line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string piece; stream >> piece;)
        out.push_back(piece);
    return out;
}

// `blanks` is a set of characters, not a prefix. Text made only of blanks gives an empty string;
// without that early return, `substr` would be asked to start at `npos` and throw.
std::string trimmed(const std::string& text, const char* blanks) {
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lower(std::string text) {
    // The `unsigned char` parameter matters: `std::tolower` is undefined for negative values,
    // which a plain `char` above 127 can become.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The first non-empty dot-separated part, lower-cased; the text itself when there is none.
std::string shortName(const std::string& host) {
    std::istringstream stream(host);
    for (std::string part; std::getline(stream, part, '.');)
        if (!part.empty())
            return lower(part);
    return host;
}

// With no panex executable the list is empty, the same as when the listing fails, so callers then
// deal with this computer alone.
std::vector<MachineLink> machineLinks(const PhoneDeviceAccess::Tools& tools) {
    if (!tools.panex)
        return {};
    auto listing = MachineManager::run(*tools.panex, {"machine", "list"});
    return listing ? MachineLink::parse(*listing) : std::vector<MachineLink>{};
}

// `BatchMode=yes` makes ssh fail instead of waiting for a password or a confirmation nobody can
// answer here, and the timeout limits an unreachable host to about eight seconds.
std::vector<std::string> batchSSH(const std::string& destination, const std::string& command) {
    return {"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", destination, command};
}

// The letters a key piece may hold: those of base64 plus the hyphen in type names such as
// `ssh-ed25519`. Quotes, spaces and `$` are refused, which `authorize` relies on when it places
// the key inside a quoted shell script.
bool keyPieceAllowed(const std::string& piece) {
    return std::all_of(piece.begin(), piece.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '/' || c == '=' || c == '-';
    });
}

} // namespace phone_device_access

using namespace phone_device_access;

PhoneDeviceAccess::Tools PhoneDeviceAccess::Tools::forThisComputer() {
    Tools tools;
    tools.panex = panex::PanexLocator::executable(processEnvironment());
    tools.home = homeDirectory();
    // `getpwuid` returns null when the effective user has no passwd entry; the user name is then
    // empty.
    const passwd* entry = ::getpwuid(::geteuid());
    tools.user = entry ? entry->pw_name : "";
    tools.localMachineName = AttentionEngine::localMachineName();
    // Stored as a function, so the address is looked up at each use and follows a network that
    // comes up later.
    tools.interfaceAddress = [] { return MachineManager::tailnetAddress(); };
    return tools;
}

// Asks the network interface first and runs the command-line candidates in order only when that
// gives nothing.
std::optional<std::string> PhoneDeviceAccess::tailnetAddress(const Tools& tools) {
    if (tools.interfaceAddress)
        if (auto address = tools.interfaceAddress())
            return address;
    for (const auto& candidate : tools.tailscale) {
        if (!isExecutableFile(candidate))
            continue;
        auto output = MachineManager::run(candidate, {"ip", "-4"});
        if (!output)
            continue;
        auto found = lines(*output);
        if (found.empty())
            continue;
        in_addr parsed{};
        std::string first = trimmed(found.front(), " \t");
        // Output counts only if its first line is a dotted IPv4 address; a message printed instead
        // moves the search on to the next candidate.
        if (::inet_pton(AF_INET, first.c_str(), &parsed) == 1)
            return found.front();
    }
    return std::nullopt;
}

std::optional<std::string> PhoneDeviceAccess::hostKey(const Tools& tools, const std::string& host,
                                                      int port) {
    if (!MachineManager::usableTarget(host))
        return std::nullopt;
    auto output = MachineManager::run(
        tools.sshKeyscan, {"-T", "5", "-t", "ed25519", "-p", std::to_string(port), host});
    if (!output)
        return std::nullopt;
    for (const auto& line : lines(*output)) {
        if (line.front() == '#')
            continue;
        auto parts = pieces(line);
        std::string key;
        // Skips the host column and joins the next two: `box ssh-ed25519 AAAA` becomes
        // `ssh-ed25519 AAAA`.
        for (std::size_t i = 1; i < parts.size() && i < 3; ++i)
            key += (key.empty() ? "" : " ") + parts[i];
        return key;
    }
    return std::nullopt;
}

// Maps lower-cased peer names to each peer's first listed address. A peer can appear twice, under
// its host name and under the first label of its DNS name: `Box-2.example.net.` is stored as
// `box-2`. When two peers share a name, the later one wins.
std::map<std::string, std::string> PhoneDeviceAccess::tailnetNames(const Tools& tools) {
    std::optional<JSON> status;
    for (const auto& candidate : tools.tailscale) {
        if (!isExecutableFile(candidate))
            continue;
        if (auto output = MachineManager::run(candidate, {"status", "--json"}))
            if ((status = JSON::parse(*output, std::nothrow)))
                break;
    }
    std::map<std::string, std::string> names;
    const JSON::Object* peers = status ? status->objectMember("Peer") : nullptr;
    if (!peers)
        return names;
    for (const auto& [id, peer] : *peers) {
        const auto* ips = peer.arrayMember("TailscaleIPs");
        const JSON* first = ips ? peer.member("TailscaleIPs")->element(0) : nullptr;
        if (!first || !first->asString())
            continue;
        std::string address = *first->asString();
        if (const auto* host = peer.stringMember("HostName"))
            names[lower(*host)] = address;
        if (const auto* dns = peer.stringMember("DNSName")) {
            std::istringstream stream{std::string(*dns)};
            for (std::string part; std::getline(stream, part, '.');)
                if (!part.empty()) {
                    names[lower(part)] = address;
                    break;
                }
        }
    }
    return names;
}

std::optional<PhoneDeviceAccess::SSHAddress>
PhoneDeviceAccess::resolve(const Tools& tools, const std::string& destination) {
    if (!MachineManager::usableTarget(destination))
        return std::nullopt;
    // `ssh -G` prints the settings ssh would use, aliases and config file applied, without
    // connecting.
    auto output = MachineManager::run(tools.ssh, {"-G", destination});
    if (!output)
        return std::nullopt;
    // Starting values for whatever the output does not override: the destination itself, the local
    // user and port 22.
    SSHAddress address{destination, tools.user, 22};
    for (const auto& line : lines(*output)) {
        auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        std::string key = line.substr(0, space);
        std::string value = trimmed(line.substr(space + 1), " ");
        if (key.empty() || value.empty() || value.find(' ') != std::string::npos)
            continue;
        if (key == "hostname") {
            address.host = value;
        } else if (key == "user") {
            address.user = value;
        } else if (key == "port") {
            try {
                std::size_t used = 0;
                int port = std::stoi(value, &used);
                // `stoi` stops at the first non-digit, so the count of characters used is compared
                // too: `2222x` uses 4 of 5 and falls back to 22.
                address.port = used == value.size() ? port : 22;
            } catch (const std::exception&) {
                address.port = 22;
            }
        }
    }
    return address;
}

std::vector<CloudMachine> PhoneDeviceAccess::bridgeTargets(const Tools& tools,
                                                           const std::set<std::string>& excluded,
                                                           Date now) {
    std::vector<CloudMachine> machines;
    // This computer always comes first; `excluded` is checked only against links. Its host key is
    // scanned over loopback, while the phone is given the tailnet address, or the machine name
    // when there is none.
    machines.push_back(
        {tools.localMachineName,
         {tailnetAddress(tools).value_or(tools.localMachineName), 22, tools.user,
          tools.home + "/.local/bin/tolvand bridge", hostKey(tools, "127.0.0.1", 22)},
         "Linux",
         now});
    auto names = tailnetNames(tools);
    for (const auto& link : machineLinks(tools)) {
        if (!link.enabled || excluded.contains(link.label))
            continue;
        std::string destination = MachineManager::sshTarget(link.target);
        auto address = resolve(tools, destination);
        if (!address)
            continue;
        // Serves two ends: it shows that ssh can log in without a prompt, and it yields the remote
        // home directory needed for an absolute bridge path.
        auto home = MachineManager::run(tools.ssh, batchSSH(destination, "echo $HOME"));
        if (!home)
            continue;
        // `echo` ends its output with a newline, which would otherwise land in the middle of the
        // bridge command.
        std::string remoteHome = trimmed(*home, " \t\r\n");
        std::string name = shortName(address->host);
        std::string host = address->host;
        // Prefers a tailnet address, matching the link's label first, then the short host name,
        // then a peer whose name begins that short name (peer `nas` for `nas-lab`). With no match,
        // the host ssh resolved stays.
        if (auto found = names.find(lower(link.label)); found != names.end()) {
            host = found->second;
        } else if (auto found = names.find(name); found != names.end()) {
            host = found->second;
        } else {
            for (const auto& [peer, ip] : names)
                if (name.rfind(peer, 0) == 0) {
                    host = ip;
                    break;
                }
        }
        // The key is scanned at the host ssh resolved, even when the phone is handed the tailnet
        // address instead.
        machines.push_back(
            {link.label,
             {host, address->port, address->user, remoteHome + "/.local/bin/tolvand bridge",
              hostKey(tools, address->host, address->port)},
             "",
             now});
    }
    return machines;
}

bool PhoneDeviceAccess::authorize(const Tools& tools, const std::string& publicKey,
                                  const std::string& comment) {
    auto parts = pieces(publicKey);
    if (parts.empty())
        return false;
    // Keeps the type and the key data and drops the key's own trailing comment; `comment` takes
    // its place.
    if (parts.size() > 2)
        parts.resize(2);
    // `comment` ends up inside double quotes in the remote script, so characters that would end
    // the quotes, expand or start a new line are refused before anything is written.
    if (!std::all_of(parts.begin(), parts.end(), keyPieceAllowed) ||
        comment.find_first_of("\r\n\"$`\\") != std::string::npos)
        return false;
    std::string key = parts.size() == 2 ? parts[0] + " " + parts[1] : parts[0];

    bool ok = true;
    std::string path = tools.home + "/.ssh/authorized_keys";
    std::string text;
    try {
        text = readFile(path);
    } catch (const std::exception&) {
        text.clear();
    }
    // An already present key is not added again, so repeating the call after a partial failure
    // adds no duplicate.
    if (text.find(key) == std::string::npos) {
        // Without this newline the new entry would join an unterminated last line and spoil both.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        // `restrict` turns off forwarding and terminal access, and the forced command means this
        // key can only start the bridge, whatever the client asks for.
        text += "restrict,command=\"" + tools.home + "/.local/bin/tolvand bridge\" " + key + " " +
                comment + "\n";
        try {
            writePrivateFileAtomically(path, text);
        } catch (const std::exception&) {
            ok = false;
        }
        ::chmod(path.c_str(), 0600);
    }
    // Does the same on a remote machine. `$HOME` is left for the remote shell to expand, so the
    // entry names that machine's home, and the append runs only when `grep` does not find the key.
    std::string script =
        "mkdir -p ~/.ssh && chmod 700 ~/.ssh && touch ~/.ssh/authorized_keys && chmod 600 "
        "~/.ssh/authorized_keys\n"
        "grep -qF '" +
        key +
        "' ~/.ssh/authorized_keys || echo \"restrict,command=\\\"$HOME/.local/bin/tolvand "
        "bridge\\\" " +
        key + " " + comment + "\" >> ~/.ssh/authorized_keys";
    for (const auto& link : machineLinks(tools)) {
        if (!link.enabled)
            continue;
        std::string destination = MachineManager::sshTarget(link.target);
        // A failure is remembered but does not stop the loop, so the remaining machines still get
        // the key. True therefore means that this computer and every enabled link succeeded.
        if (!MachineManager::usableTarget(destination) ||
            !MachineManager::run(tools.ssh, batchSSH(destination, script)))
            ok = false;
    }
    return ok;
}

} // namespace tolvan
