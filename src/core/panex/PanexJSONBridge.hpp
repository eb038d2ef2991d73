#pragma once
// Conversions between the system's JSON value and the multiplexer client's PanexJSON. Both
// travel through JSON text, so they agree with what either side would write; neither throws.

#include "agentkit/JSON.hpp"
#include "panexkit/PanexJSON.hpp"

namespace tolvan {

/// The same value as PanexJSON; null when it cannot be written (a non-finite number inside).
panex::PanexJSON toPanexJSON(const JSON& json);

/// The same value as the system's JSON; null when it cannot be converted.
JSON jsonFromPanex(const panex::PanexJSON& json);

} // namespace tolvan
