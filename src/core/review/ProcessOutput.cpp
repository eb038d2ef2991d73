#include "core/review/ProcessOutput.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tolvan::ProcessOutput {

bool drain(Process& process, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline) {
    int fds[2] = {process.outputFD(), process.errorFD()};
    std::string* sinks[2] = {&out, &err};
    bool open[2] = {fds[0] >= 0, fds[1] >= 0};
    char buffer[65536];
    while (open[0] || open[1]) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entries[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                entries[count] = {fds[i], POLLIN, 0};
                which[count++] = i;
            }
        int ready = ::poll(entries, static_cast<nfds_t>(count), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return true;
        for (int k = 0; k < count; ++k) {
            if (entries[k].revents == 0)
                continue;
            ssize_t n = ::read(entries[k].fd, buffer, sizeof(buffer));
            if (n > 0)
                sinks[which[k]]->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                open[which[k]] = false;
        }
    }
    return true;
}

} // namespace tolvan::ProcessOutput
