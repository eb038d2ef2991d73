#pragma once
// The state document of the control socket's method "state" (and the attention "next" answers
// with): what a script or the end-to-end tests read of the app. Threads: the fleet's thread.

#include "app/fleet/Fleet.hpp"

#include <cstdint>
#include <optional>

namespace tolvan {

/// The app's state for the control socket; `windowID` is the main window's, when there is one.
JSON controlState(const Fleet& fleet, std::optional<std::int64_t> windowID);

} // namespace tolvan
