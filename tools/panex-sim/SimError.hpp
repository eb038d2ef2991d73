#pragma once
// The error every request handler throws; the server turns it into the reply's "error" object.

#include <stdexcept>
#include <string>

namespace panexsim {

/// A refusal with a snake_case machine code ("not_found", "invalid_params", ...) and a message
/// a person can act on.
struct SimError : std::runtime_error {
    std::string code;
    SimError(std::string c, const std::string& message)
        : std::runtime_error(message), code(std::move(c)) {}
};

} // namespace panexsim
