#pragma once
// Where a scripted agent's session record lies under its records home, for the daemon tests that
// append to it or watch it.

#include "core/panex/PanexAgent.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace tolvan::daemontest {

/// The record file of the agent's session under the records home ("" when there is none).
inline std::string sessionRecordFile(const std::string& home, const PanexAgent& agent) {
    if (!agent.sessionID || agent.sessionID->empty())
        return "";
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(home, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file() && it->path().extension() == ".jsonl" &&
            it->path().filename().string().find(*agent.sessionID) != std::string::npos)
            return it->path().string();
    return "";
}

} // namespace tolvan::daemontest
