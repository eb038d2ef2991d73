#pragma once
// Every thread the server starts for a client goes through startThread, so a failure to start
// one (the process or user limit reached) is one place to handle, and tests can make it fail.

#include <functional>
#include <thread>

namespace panexsim {

/// Starts a thread running `body`; throws std::system_error when the system refuses.
std::thread startThread(std::function<void()> body);

/// Replaces how threads are started (nullptr restores std::thread); for tests only.
using ThreadStarter = std::thread (*)(std::function<void()> body);
void setThreadStarterForTesting(ThreadStarter starter);

} // namespace panexsim
