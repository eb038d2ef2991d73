#pragma once
// The typed multiplexer request: a request value of the multiplexer's schema (which fixes its
// method and parameter type) sent through the machine's daemon. Kept out of FleetCalls.hpp so only
// its users pay for the generated headers.

#include "app/fleet/machines/FleetCalls.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/generated/PanexAPI.hpp"

namespace tolvan {

/// Sends `request` to the machine's multiplexer; `done` gets the result or the failure on the
/// main thread. Parameters that do not encode to an object never leave the app.
template <typename R>
void FleetCalls::panexCall(const std::string& machine, const R& request, CallDone done) {
    static_assert(panex::PanexRequest<R>);
    std::optional<JSON> params;
    try {
        params = jsonFromPanex(encode(request.params));
    } catch (const std::exception&) {
    }
    panexEncodedCall(machine, std::string(panex::rawValue(R::method)), params, std::move(done));
}

} // namespace tolvan
