#pragma once
// What the daemon's own source files share and nothing else uses: the error reply line and
// detached threads.

#include "agentkit/JSON.hpp"

#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tolvan::TolvanDaemonParts {

using Clock = std::chrono::steady_clock;

inline JSON errorReply(const JSON& id, std::string_view code, std::string_view message) {
    return JSON::Object{{"error", JSON::Object{{"code", code}, {"message", message}}}, {"id", id}};
}

/// Starts a detached thread; false when the system refuses one.
template <typename F> bool detach(F&& work) {
    try {
        std::thread(std::forward<F>(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace tolvan::TolvanDaemonParts
