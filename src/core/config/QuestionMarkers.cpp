/*
 * Holds the built-in question-screen phrases in one constant list, built on the first call and
 * shared by reference afterwards, so callers neither own it nor need to copy it.
 */
#include "core/config/QuestionMarkers.hpp"

namespace tolvan {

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
