#pragma once
// Conversions between the system's JSON value and the multiplexer client's PanexJSON. Both
// travel through JSON text, so they agree with what either side would write; neither throws.

#include "agentkit/JSON.hpp"
#include "panexkit/PanexDecoding.hpp"
#include "panexkit/PanexJSON.hpp"

namespace tolvan {

/// The same value as PanexJSON; null when it cannot be written (a non-finite number inside).
panex::PanexJSON toPanexJSON(const JSON& json);

/// The same value as the system's JSON; null when it cannot be converted.
JSON jsonFromPanex(const panex::PanexJSON& json);

/// A generated multiplexer value read from a JSON value by its generated decoder (include the
/// type's coders header). Throws panex::PanexDecodingError when the value does not fit.
template <typename T> T decodedAs(const JSON& json) {
    return panex::decodeValue<T>(toPanexJSON(json));
}

} // namespace tolvan
