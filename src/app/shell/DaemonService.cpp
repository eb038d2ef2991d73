#include "app/shell/DaemonService.hpp"

#include "app/shell/MachineManager.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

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
                    "Running. Closing Tolvan's windows leaves the hub in the tray."};
        return {State::failed, "The daemon is not running."};
    }
    if (answers)
        return {State::running, "Running. Tolvan keeps the hub available from the tray."};
    return {State::starting, "Starting."};
}

namespace DaemonServiceLogin {

// A string value of a desktop entry: its escapes for a backslash and the control characters.
std::string stringValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// An Exec value: the path as one quoted argument, with the characters quoting reserves escaped,
// then the string escapes of desktop entries (each backslash written twice) and "%" doubled,
// since field codes start with it.
std::string execValue(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> readEntry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace DaemonServiceLogin

DaemonService::LoginItem::LoginItem(std::string entryPath, std::string program)
    : entryPath_(std::move(entryPath)), program_(std::move(program)) {}

DaemonService::LoginItem DaemonService::LoginItem::forThisApp() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string config = xdg && *xdg == '/' ? std::string(xdg) : homeDirectory() + "/.config";
    std::error_code error;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return LoginItem(config + "/autostart/tolvan.desktop", std::move(program));
}

std::string DaemonService::LoginItem::entryText(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tolvan\n"
           "Comment=Tells you which of your coding agents need you\n"
           "Exec=" +
           DaemonServiceLogin::execValue(program) +
           "\n"
           // The desktop skips an entry whose program is gone: removing the package (which
           // cannot reach the user's autostart folder) leaves no entry that starts nothing.
           "TryExec=" +
           DaemonServiceLogin::stringValue(program) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool DaemonService::LoginItem::enabled() const {
    return DaemonServiceLogin::readEntry(entryPath_) == entryText(program_);
}

bool DaemonService::LoginItem::inBuildTree(const std::string& program) {
    std::error_code error;
    for (std::filesystem::path folder = std::filesystem::path(program).parent_path();
         !folder.empty() && folder != folder.root_path(); folder = folder.parent_path())
        if (std::filesystem::exists(folder / "CMakeCache.txt", error))
            return true;
    return false;
}

void DaemonService::LoginItem::set(bool enabled) {
    if (!usesService() || applied_ == enabled)
        return;
    applied_ = enabled;
    error_.reset();
    try {
        if (enabled && inBuildTree(program_)) {
            // A copy run from its build folder is a developer's, gone or rebuilt tomorrow: it
            // never starts at login, and an entry an earlier run of it wrote goes.
            error_ = "Tolvan runs from its build folder and does not start at login; an "
                     "installed Tolvan does.";
            std::error_code ignored;
            if (this->enabled())
                std::filesystem::remove(entryPath_, ignored);
        } else if (enabled) {
            // Written again when missing, or when it runs another copy of the app.
            if (!this->enabled()) {
                createDirectories(std::filesystem::path(entryPath_).parent_path().string(), 0700);
                writeFileAtomically(entryPath_, entryText(program_), 0644);
            }
        } else {
            std::error_code error;
            if (!std::filesystem::remove(entryPath_, error) && error)
                throw std::system_error(error, "cannot remove " + entryPath_);
        }
    } catch (const std::exception& failure) {
        error_ = failure.what();
        applied_.reset();
    }
}

} // namespace tolvan
