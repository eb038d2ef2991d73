#include "app/ssh/TunnelOpener.hpp"

#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHChild.hpp"
#include "core/daemon/TolvanPaths.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace TunnelOpenerText {
/// The log's last 4 KiB as written: ssh's closing lines are at the end, and the rest of a long
/// log is not needed.
std::string rawTail(const std::string& log) {
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat info {};
    std::string tail;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        constexpr off_t window = 4096;
        const off_t from = info.st_size > window ? info.st_size - window : 0;
        tail.resize(static_cast<std::size_t>(info.st_size - from));
        ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
        tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return tail;
}

/// The end of the log without control characters.
std::string tail(const std::string& log) {
    std::string tail = rawTail(log);
    // Control characters from the far side never reach the machine's row.
    std::erase_if(tail, [](unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7f; });
    return tail;
}
} // namespace TunnelOpenerText

TunnelOpener::TunnelOpener(std::string socket, std::string log, std::string host)
    : socket_(std::move(socket)), log_(std::move(log)), ends_(endsPath(socket_)),
      host_(std::move(host)) {
    if (host_.empty()) {
        host_ = socket_.substr(socket_.rfind('/') + 1);
        if (host_.ends_with(".sock"))
            host_.resize(host_.size() - 5);
    }
}

std::optional<std::string> TunnelOpener::forwardFailure(std::filesystem::file_time_type since,
                                                        double wait) const {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(wait));
    std::optional<std::string> refused;
    bool askedAgain = false;
    for (;;) {
        std::error_code error;
        auto written = std::filesystem::last_write_time(log_, error);
        // A file's time is taken from a coarser clock than `since`: a log written a moment
        // after it may bear an earlier time. A second's slack still leaves out an earlier
        // attempt's words.
        if (!error && written + std::chrono::seconds(1) >= since) {
            std::vector<std::string> lines =
                SystemSSH::closingLines(TunnelOpenerText::tail(log_), 4);
            auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
                return line.find("open failed") != std::string::npos;
            });
            if (last != lines.rend()) {
                refused = *last;
                // The check the tunnel makes on the machine after a refused forward tells a
                // tolvand that is not running from one that is not installed.
                for (auto after = last.base(); after != lines.end(); ++after)
                    if (after->starts_with(SystemSSH::installPrefix))
                        return SystemSSH::sentence(
                            after->find("not found") != std::string::npos ||
                                    after->find(SystemSSH::forwardRefusedLine) != std::string::npos
                                ? *after
                                : *refused,
                            "", host_);
            } else if (!lines.empty() && (lines.back() == SystemSSH::askedAgainLine ||
                                          SystemSSH::saysLinkCut(lines.back()))) {
                // The tunnel's connection was closed under the link before this one: the next
                // attempt finds why the machine cannot be reached, after its restart's pause.
                if (!askedAgain)
                    deadline = std::max(
                        deadline,
                        std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(askedAgainSeconds)));
                askedAgain = true;
            } else if (std::optional<std::string> said = SystemSSH::sentence(
                           lines.empty() ? std::string() : lines.back(),
                           lines.size() > 1 ? lines[lines.size() - 2] : std::string(), host_)) {
                // A session that carried the link and ended said why (a key's own command).
                return said;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return refused ? SystemSSH::sentence(*refused, "", host_) : std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string TunnelOpener::checkLine(const std::optional<bool>& installed, const std::string& home,
                                    bool answers) {
    std::string line = SystemSSH::installPrefix;
    if (!installed)
        return line + "no answer";
    if (*installed && answers)
        return line + SystemSSH::forwardRefusedLine;
    if (*installed)
        return line + "tolvand is installed, and nothing answers on its socket";
    return line + home + "/.local/bin/tolvand: not found";
}

std::string TunnelOpener::endsPath(const std::string& socket) {
    std::string log = logPath(socket);
    return log.substr(0, log.size() - 4) + ".ends";
}

void TunnelOpener::noteEnd(const std::string& socket) {
    const std::string path = endsPath(socket);
    unsigned long count = 0;
    try {
        count = std::stoul(TunnelOpenerText::rawTail(path));
    } catch (const std::exception&) {
    }
    const std::string text = std::to_string(count + 1) + "\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string TunnelOpener::ends() const {
    return TunnelOpenerText::rawTail(ends_);
}

std::string TunnelOpener::logPath(const std::string& socket) {
    std::string name = socket.substr(socket.rfind('/') + 1);
    if (name.ends_with(".sock"))
        name.resize(name.size() - 5);
    return TolvanPaths::directory() + "/logs/ssh-" + name + ".log";
}

std::optional<std::string> TunnelOpener::lastComplaint(const std::string& log) {
    const std::string tail = TunnelOpenerText::rawTail(log);
    std::size_t end = tail.size();
    while (end > 0) {
        std::size_t start = tail.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line;
        for (std::size_t i = start; i < end; ++i) {
            const auto c = static_cast<unsigned char>(tail[i]);
            if (c >= 0x20 && c != 0x7f)
                line.push_back(static_cast<char>(c));
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) {
            if (line.size() > 500)
                line.resize(500);
            return line;
        }
        end = start == 0 ? 0 : start - 1;
    }
    return std::nullopt;
}

std::shared_ptr<LineChannel> TunnelOpener::open(double timeout) const {
    // A tunnel whose ssh is still on its way (its home lookup answered, its forward not made
    // yet) has neither a socket nor a word in its log: it is waited for, a while, rather than
    // shown as the socket's own error.
    const auto begun = std::chrono::steady_clock::now();
    auto after = [&](double seconds) {
        return begun + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::min(timeout, seconds)));
    };
    bool askedAgain = false;
    for (;;) {
        // A tunnel whose link was closed under it asks the machine again: its next words (or
        // its socket) come after its restart's pause and the machine's answer, and nothing is
        // said meanwhile.
        askedAgain = askedAgain || lastComplaint(log_) == std::string(SystemSSH::askedAgainLine);
        const auto deadline = after(askedAgain ? askedAgainSeconds : settleSeconds);
        try {
            return SocketOpener(socket_).open(timeout);
        } catch (const SocketError& error) {
            const bool nobodyListens = error.kind() == SocketError::Kind::connect &&
                                       (error.code() == ENOENT || error.code() == ECONNREFUSED);
            if (!nobodyListens)
                throw;
            if (std::optional<std::string> why =
                    SystemSSH::reason(TunnelOpenerText::tail(log_), host_))
                throw SSHBridgeError::channel(*why);
            if (std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::optional<std::string> TunnelOpener::endWords(std::filesystem::file_time_type since,
                                                  const std::string& ends, double wait) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(wait));
    for (;;) {
        // The tunnel's ssh ended: its closing lines are the reason, once its end is noted.
        if (this->ends() != ends)
            return SystemSSH::reason(TunnelOpenerText::tail(log_), host_);
        // A session of the relay ended and wrote why before it closed the link.
        std::error_code error;
        auto written = std::filesystem::last_write_time(log_, error);
        if (!error && written + std::chrono::seconds(1) >= since) {
            std::vector<std::string> lines =
                SystemSSH::closingLines(TunnelOpenerText::tail(log_), 2);
            // A forward refused meanwhile (another of the app's links to the machine) says that
            // no daemon answers, not which of the reasons holds: the next attempt's check does.
            // Nor does a connection of the tunnel's own closed under the link: it says how the
            // link ended, not why the machine cannot be reached now.
            const bool forward =
                !lines.empty() && (lines.back().find("open failed") != std::string::npos ||
                                   lines.back().starts_with(SystemSSH::installPrefix) ||
                                   SystemSSH::saysLinkCut(lines.back()));
            if (!lines.empty() && !forward)
                if (std::optional<std::string> said = SystemSSH::sentence(
                        lines.back(), lines.size() > 1 ? lines.front() : std::string(), host_))
                    return said;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace tolvan
