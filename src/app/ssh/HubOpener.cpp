#include "app/ssh/HubOpener.hpp"

#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHChild.hpp"
#include "core/daemon/TolvanPaths.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace tolvan {

namespace HubOpenerText {
constexpr const char* bridgeCommand = ".local/bin/tolvand bridge";
} // namespace HubOpenerText

ProcessLineChannel::ProcessLineChannel(const std::string& executable,
                                       const std::vector<std::string>& arguments, double timeout,
                                       std::string host)
    : lines_(std::make_shared<LineBuffer>()), timeout_(timeout), host_(std::move(host)) {
    child_ = std::make_unique<SSHChild>(executable, arguments, true,
                                        [lines = lines_](std::string_view bytes) {
                                            if (bytes.empty())
                                                lines->finish();
                                            else
                                                lines->append(bytes);
                                        });
}

ProcessLineChannel::~ProcessLineChannel() = default;

void ProcessLineChannel::writeLine(const std::string& bytes) {
    std::string line;
    line.reserve(bytes.size() + 1);
    line.append(bytes).push_back('\n');
    try {
        child_->write(line);
    } catch (const std::system_error& error) {
        // ssh may end before the first line goes (a refused key, an unknown host): why it ended
        // is what the user must read, not that the pipe to it broke.
        if (error.code() == std::errc::broken_pipe)
            if (std::optional<SSHBridgeError> why = ended())
                throw *why;
        throw;
    }
}

std::optional<std::string> ProcessLineChannel::readLine() {
    if (auto line = lines_->next(timeout_))
        return line;
    if (std::optional<SSHBridgeError> why = ended())
        throw *why;
    return std::nullopt;
}

std::optional<SSHBridgeError> ProcessLineChannel::ended() {
    for (int i = 0; i < 10 && child_->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::optional<int> status = child_->status();
    // Standard error may stay open a little longer than standard output; a child that keeps it
    // open and runs on must not hold the reader.
    child_->waitForOutputEnd(1);
    // What ssh or the bridge said last is why the session ended, even when it exited cleanly: a
    // bridge that could not reach its daemon says so and leaves with status 0.
    if (auto line = SystemSSH::reason(child_->errors(), host_))
        return SSHBridgeError::channel(*line);
    if (!status || *status == 0)
        return std::nullopt;
    if (*status == 255)
        return SSHBridgeError::channel("ssh could not connect");
    return SSHBridgeError::channel("ssh exited with status " + std::to_string(*status));
}

void ProcessLineChannel::close() {
    child_->closeInput();
    child_->terminate();
}

HubOpener::HubOpener(std::string hub, std::optional<std::string> link)
    : sshExecutable(SystemSSH::executable), hub_(std::move(hub)), link_(std::move(link)) {
    SystemSSH::checkDestination(hub_);
    if (link_)
        SystemSSH::checkDestination(*link_);
}

std::string HubOpener::label() const {
    return link_ ? hub_ + " → " + *link_ : hub_;
}

std::vector<std::string> HubOpener::options(const std::string& controlPath) {
    return {"-o", "BatchMode=yes",          "-o", "ConnectTimeout=8",
            "-o", SystemSSH::aliveInterval, "-o", SystemSSH::aliveCountMax,
            "-o", "ControlMaster=auto",     "-o", "ControlPath=" + controlPath,
            "-o", "ControlPersist=120"};
}

std::vector<std::string> HubOpener::arguments(const std::string& hub,
                                              const std::string& remoteCommand) {
    SystemSSH::checkDestination(hub);
    std::string folder = TolvanPaths::directory() + "/ssh";
    std::string path;
    for (std::size_t slash = 0; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        path = folder.substr(0, slash);
        ::mkdir(path.c_str(), 0700); // a failure shows up as ssh's own complaint
    }
    std::vector<std::string> out = {"-T"};
    for (std::string& option : options(folder + "/%C"))
        out.push_back(std::move(option));
    out.push_back("--");
    out.push_back(hub);
    out.push_back(remoteCommand);
    return out;
}

std::string HubOpener::remoteCommand() const {
    if (!link_)
        return HubOpenerText::bridgeCommand;
    std::vector<std::string> words = {"ssh", "-T"};
    for (std::string& option : options("~/.ssh/tolvan-%C"))
        words.push_back(std::move(option));
    words.push_back("--");
    words.push_back(*link_);
    words.push_back(HubOpenerText::bridgeCommand);
    return SystemSSH::quoteWords(words);
}

std::shared_ptr<LineChannel> HubOpener::open(double timeout) const {
    // The reason names the machine the user added; a hop's own failure shows in ssh's words.
    return std::make_shared<ProcessLineChannel>(sshExecutable, arguments(hub_, remoteCommand()),
                                                timeout, link_ ? *link_ : hub_);
}

} // namespace tolvan
