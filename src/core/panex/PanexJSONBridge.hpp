#pragma once
// Conversions between the system's JSON value and the multiplexer client's PanexJSON. Both hold
// the same six kinds, so a value is converted member by member, without going through text: what
// one holds, the other holds (strings byte for byte, numbers as the same doubles).

#include "agentkit/JSON.hpp"
#include "panexkit/PanexDecoding.hpp"
#include "panexkit/PanexJSON.hpp"

namespace tolvan {

/// The same value as PanexJSON. A non-finite number is carried as it is: sending it fails with
/// panex::PanexJSONEncodingError. Throws panex::PanexJSONEncodingError when the value nests
/// deeper than either side's parser accepts.
panex::PanexJSON toPanexJSON(const JSON& json);

/// The same value as the system's JSON. Throws JSONError when the value nests deeper than either
/// side's parser accepts.
JSON jsonFromPanex(const panex::PanexJSON& json);

/// A generated multiplexer value read from a JSON value by its generated decoder (include the
/// type's coders header). Throws panex::PanexDecodingError when the value does not fit.
template <typename T> T decodedAs(const JSON& json) {
    return panex::decodeValue<T>(toPanexJSON(json));
}

} // namespace tolvan
