#pragma once
// Processes another program started (an SSH server's sessions), which a test stops, resumes or
// kills while other tests run beside it. A pid listed from /proc is freed once its process ends
// and is soon taken again on a busy machine; a signal sent to the number later may stop or kill
// another test's process. Each process here is held by a pidfd instead, so a signal reaches the
// process that was listed or, once it has ended, none.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class HeldProcesses {
public:
    /// The live processes named `name` (their /proc stat name) below `ancestor`, not `ancestor`
    /// itself; a zombie or a process that ends while it is looked at is left out.
    static HeldProcesses below(pid_t ancestor, const std::string& name);

    HeldProcesses() = default;
    HeldProcesses(HeldProcesses&& other) noexcept;
    HeldProcesses& operator=(HeldProcesses&& other) noexcept;
    HeldProcesses(const HeldProcesses&) = delete;
    HeldProcesses& operator=(const HeldProcesses&) = delete;
    ~HeldProcesses();

    bool empty() const { return held_.empty(); }
    /// The pids as they were when listed.
    std::vector<pid_t> pids() const;
    /// Sends `signal` to each process that has not ended.
    void signal(int signal) const;

private:
    struct Held {
        pid_t pid;
        int fd;
    };
    void release();
    std::vector<Held> held_;
};

} // namespace testsupport
