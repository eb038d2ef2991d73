/*
 * Converts a review target to and from JSON; decode reads the same three member names that encode
 * writes, so a renamed member must change in both.
 */
#include "core/commands/ReviewTarget.hpp"

#include "agentkit/JSONCoding.hpp"

namespace tolvan {

JSON ReviewTarget::encode() const {
    return JSON::object({{"pane", pane}, {"sessionID", sessionID}, {"agent", agent}});
}

ReviewTarget ReviewTarget::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a review target");
    return ReviewTarget{coding::requiredString(o, "pane"), coding::requiredString(o, "sessionID"),
                        coding::requiredString(o, "agent")};
}

} // namespace tolvan
