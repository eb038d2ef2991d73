#pragma once
// Screens captured from panex-sim's scripted agents (tests/core/plugins/screens), so that the
// readers are checked on what a terminal really shows, not only on hand-typed strings.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tolvan::testing {

inline std::string capturedScreen(const std::string& name) {
    std::ifstream in(std::string(TOLVAN_SOURCE_DIR) + "/tests/core/plugins/screens/" + name,
                     std::ios::binary);
    if (!in)
        throw std::runtime_error("missing screen " + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tolvan::testing
