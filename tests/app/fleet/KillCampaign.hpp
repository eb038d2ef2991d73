#pragma once
// What the fleet's kill campaigns share: a seed to replay a run by, a number of rounds from the
// environment, a headless fleet program started with its output in a log, and killed without
// warning.

#include "core/commands/CommandJournal.hpp"
#include "panex-sim/SimProcess.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace killcampaign {

/// The run's seed: TOLVAN_E2E_SEED replays one, a fresh one otherwise.
inline std::uint64_t seed() {
    if (const char* text = std::getenv("TOLVAN_E2E_SEED"); text && *text)
        return std::strtoull(text, nullptr, 10);
    return std::random_device()();
}

/// The number the environment's `variable` asks for, `least` at the least; `otherwise` when it
/// asks none.
inline int rounds(const char* variable, int least, int otherwise) {
    if (const char* text = std::getenv(variable); text && *text)
        return std::max(least, std::atoi(text));
    return otherwise;
}

/// A headless fleet program, its output and its errors appended to `log`.
inline pid_t startLogged(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = simtest::spawnProcess(argv, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/// SIGKILL, as a crash ends the program, and reaps it.
inline void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

/// Whether the outbox at `path` holds nothing on its way within `patience` (the replies of the
/// last commands recorded; a loaded machine takes its time).
inline bool outboxEmpties(const std::string& path, std::chrono::seconds patience) {
    return simtest::waitUntil(
        [&] { return tolvan::CommandJournal(path).pendingCommands().empty(); }, patience);
}

} // namespace killcampaign
