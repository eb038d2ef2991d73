#include "app/shell/DaemonService.hpp"

#include "app/shell/MachineManager.hpp"
#include "core/daemon/DaemonClient.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "platform/Environment.hpp"
#include "platform/Process.hpp"

#include <cstdlib>
#include <filesystem>

namespace tolvan {

namespace DaemonServiceParts {

bool setAndNotEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace DaemonServiceParts

bool DaemonService::usesService() {
    return !DaemonServiceParts::setAndNotEmpty("TOLVAN_CONFIG") &&
           !DaemonServiceParts::setAndNotEmpty("TOLVAND_SOCKET");
}

std::string DaemonService::unitPath() {
    return homeDirectory() + "/.config/systemd/user/tolvand.service";
}

std::string DaemonService::installedProgram() {
    return homeDirectory() + "/.local/bin/tolvand";
}

bool DaemonService::serviceInstalled() {
    return std::filesystem::exists(unitPath());
}

bool DaemonService::systemctl(const std::string& verb) {
    try {
        Process process("/usr/bin/systemctl", {"--user", verb, "tolvand.service"});
        process.setStandardOutput(Process::Output::null);
        process.setStandardError(Process::Output::null);
        process.start();
        return process.wait() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool DaemonService::refreshIfStale(const std::string& socket, const std::string& program) {
    if (!usesService() || !serviceInstalled())
        return false;
    JSON reply;
    try {
        reply = DaemonClient(socket).call("ping", JSON::Object{}, 2);
    } catch (const std::exception&) {
        return false;
    }
    std::optional<std::string> identity = binaryIdentity(program);
    if (!identity)
        return false;
    const auto* binary = reply.stringMember("binary");
    std::optional<std::string> running = binaryIdentity(installedProgram());
    if (binary && *binary == *identity)
        return false;
    if (running && *running == *identity)
        return false;
    // Written beside the installed program and renamed over it, so the service never starts a
    // half-copied file.
    std::error_code error;
    const std::string staged = installedProgram() + ".new";
    std::filesystem::create_directories(std::filesystem::path(staged).parent_path(), error);
    std::filesystem::copy_file(program, staged, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error)
        return false;
    std::filesystem::permissions(staged, std::filesystem::perms(0755), error);
    std::filesystem::rename(staged, installedProgram(), error);
    if (error)
        return false;
    return systemctl("restart");
}

DaemonService::Status DaemonService::status(const std::string& socket) {
    bool answers = MachineManager::pingDaemon(socket, 1);
    if (!usesService() || !serviceInstalled()) {
        if (answers)
            return {State::runningWhileAppOpen,
                    "Running. Closing Tolvan's windows leaves the hub in the menu bar."};
        return {State::failed, "The daemon is not running."};
    }
    if (answers)
        return {State::running, "Running. Tolvan keeps the hub available from the menu bar."};
    return {State::starting, "Starting."};
}

} // namespace tolvan
