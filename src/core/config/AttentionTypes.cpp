#include "core/config/AttentionTypes.hpp"

#include <fmt/format.h>

namespace tolvan {

std::string fingerprintHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:x}", hash);
}

const std::vector<std::string>& defaultQuestionMarkers() {
    static const std::vector<std::string> markers = {
        "enter to submit answer",
        "enter to submit all",
        "press ente",
        "press enter to co",
        "press enter to confirm or esc to go ba",
        "implement this plan?",
        "resume paused goal?",
        "would you like to proceed?",
        "do you want to proceed?",
        "trust this folder?",
        "do you trust the files",
    };
    return markers;
}

} // namespace tolvan
