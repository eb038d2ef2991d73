#pragma once
// The development web servers of this machine: TCP ports on which the current user's processes
// listen and that answer HTTP, named by the program behind them and the folder they run in.
// Read from /proc (this system has no lsof to ask).

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan {

struct LocalServer {
    std::int64_t port = 0;
    std::string program;
    std::string folder;
    std::int64_t pid = 0;

    bool operator==(const LocalServer&) const = default;
    JSON encode() const;
    static LocalServer decode(const JSON& json);
};

class ServerLister {
public:
    virtual ~ServerLister() = default;
    virtual std::vector<LocalServer> servers() = 0;
};

namespace ServerScan {
/// The SSH command word that asks for the list.
inline constexpr const char* command = "tolvan-servers";
/// The servers ordered by port; never fails.
std::vector<LocalServer> scan();
/// The JSON text of a list.
std::string json(const std::vector<LocalServer>& servers);
/// A short name for what serves, from the process name and its arguments.
std::string program(const std::string& command, const std::vector<std::string>& arguments);
/// "~", the last two components of the directory, or "".
std::string folder(const std::string& cwd);
/// True for programs of the operating system.
bool isSystem(const std::string& executable);
/// True when a HEAD request to the port gets an HTTP answer within half a second.
bool answersWeb(int port);
} // namespace ServerScan

class LocalServerLister : public ServerLister {
public:
    std::vector<LocalServer> servers() override { return ServerScan::scan(); }
};

} // namespace tolvan
