/*
 * Starts threads through an atomically held replacement when one is set, otherwise through
 * std::thread; the caller must join or detach the result.
 */
#include "ThreadStart.hpp"

#include <atomic>

namespace panexsim {

namespace {

std::atomic<ThreadStarter> starter{nullptr};

} // namespace

std::thread startThread(std::function<void()> body) {
    if (ThreadStarter replaced = starter.load())
        return replaced(std::move(body));
    return std::thread(std::move(body));
}

void setThreadStarterForTesting(ThreadStarter replacement) {
    starter.store(replacement);
}

} // namespace panexsim
