/*
 * Builds kernel errors through three factories over one private constructor, which composes the
 * description up front so that what() can return a pointer into a stored string.
 */
#include "layoutkernel/core/DAVError.hpp"

#include "layoutkernel/core/Value.hpp"

namespace layout {

DAVError::DAVError(Kind kind, std::string message, double seconds)
    : kind_(kind), message_(std::move(message)), seconds_(seconds) {
    // Uses message_ because the parameter has already been moved from.
    switch (kind_) {
    case Kind::runtimeError:
        description_ = "DAV layout error: " + message_;
        break;
    case Kind::timedOut:
        description_ = "DAV layout timed out after " + formatDouble(seconds_) + "s";
        break;
    case Kind::invalidResult:
        description_ = "DAV returned an invalid graph";
        break;
    }
}

DAVError DAVError::runtimeError(std::string message) {
    return DAVError(Kind::runtimeError, std::move(message), 0);
}

DAVError DAVError::timedOut(double seconds) {
    return DAVError(Kind::timedOut, {}, seconds);
}

// Carries no details; its description is a constant text.
DAVError DAVError::invalidResult() {
    return DAVError(Kind::invalidResult, {}, 0);
}

} // namespace layout
