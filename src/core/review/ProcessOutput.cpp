/*
 * Reads a child's two pipes under one deadline and byte limit, waits for its exit, and ends it
 * when it overstays. The usual order is drain, then waitUntil with the same deadline, with stop as
 * the way out when either gives up.
 */
#include "core/review/ProcessOutput.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tolvan::ProcessOutput {

Drained drain(Process& process, std::string& out, std::string& err, Clock::time_point deadline,
              std::size_t limit) {
    int fds[2] = {process.outputFD(), process.errorFD()};
    std::string* sinks[2] = {&out, &err};
    bool open[2] = {fds[0] >= 0, fds[1] >= 0};
    std::size_t taken = 0;
    char buffer[65536];
    while (open[0] || open[1]) {
        // Worked out afresh each round, so a child that keeps writing can't extend its time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Drained::timedOut;
        pollfd entries[2];
        int count = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                entries[count] = {fds[i], POLLIN, 0};
                // Maps a poll slot back to its stream: once output has closed, slot 0 holds the
                // error pipe.
                which[count++] = i;
            }
        int ready = ::poll(entries, static_cast<nfds_t>(count), static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Drained::ended;
        }
        for (int k = 0; k < count; ++k) {
            // Any event leads to a read, including a hang-up, so remaining bytes are collected
            // before read returns 0 and closes the stream.
            if (entries[k].revents == 0)
                continue;
            ssize_t n = ::read(entries[k].fd, buffer, sizeof(buffer));
            if (n > 0) {
                taken += static_cast<std::size_t>(n);
                // Tested before appending, so the block that crosses the limit is dropped and the
                // sinks never gain more than the limit.
                if (taken > limit)
                    return Drained::tooLarge;
                sinks[which[k]]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                open[which[k]] = false;
            }
        }
    }
    return Drained::ended;
}

std::optional<int> waitUntil(Process& process, Clock::time_point deadline) {
    // The child closed its pipes, so it is about to exit: short polls, not a blocking wait that
    // a child lingering on could hold for ever.
    auto pause = std::chrono::milliseconds(1);
    while (process.isRunning()) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8, 16, then 20 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return process.wait();
}

void stop(Process& process, Clock::duration grace) {
    if (process.isRunning()) {
        process.terminate();
        if (!waitUntil(process, Clock::now() + grace) && process.isRunning())
            process.kill();
    }
    // This wait has no deadline, so the kill must come first.
    process.wait();
}

} // namespace tolvan::ProcessOutput
