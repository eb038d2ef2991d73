#pragma once
// Reading a scripted agent's scenario: a member that is missing or of another type takes the
// fallback, so that a scenario only names what differs from the usual play.

#include "panexkit/PanexJSON.hpp"

#include <string>

namespace panexsim::scenario {

/// The string member `key` of `o`, or `fallback`.
inline std::string text(const panex::PanexJSON& o, const char* key,
                        const std::string& fallback = "") {
    const panex::PanexJSON* v = o.member(key);
    return v && v->asString() ? v->asString()->str() : fallback;
}

/// The number member `key` of `o`, or `fallback`.
inline double number(const panex::PanexJSON& o, const char* key, double fallback) {
    const panex::PanexJSON* v = o.member(key);
    return v && v->asDouble() ? *v->asDouble() : fallback;
}

} // namespace panexsim::scenario
