#pragma once
// The phrases that mark an agent's question screen. One list serves both the on-screen menu
// reader (its default markers) and the settings (the default of the question-marker setting),
// so it lives here, below both.

#include <string>
#include <vector>

namespace tolvan {

/// The screen phrases that mark an agent's question screen by default, in order. Several end
/// inside a word ("press ente"); they are matched exactly as listed.
const std::vector<std::string>& defaultQuestionMarkers();

} // namespace tolvan
