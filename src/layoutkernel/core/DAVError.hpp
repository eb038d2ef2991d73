#pragma once
// The one error type of the layout kernel; the entry exposes it as DAV::Error.

#include <exception>
#include <string>

namespace layout {

/// A kernel failure: a runtime error with an English message, a time-out of the entry, or an
/// invalid result. `what()` is the localized description.
class DAVError : public std::exception {
public:
    enum class Kind { runtimeError, timedOut, invalidResult };

    static DAVError runtimeError(std::string message);
    static DAVError timedOut(double seconds);
    static DAVError invalidResult();

    Kind kind() const { return kind_; }
    /// The message of a runtime error (empty for the other cases).
    const std::string& message() const { return message_; }
    /// The seconds of a time-out (0 for the other cases).
    double seconds() const { return seconds_; }
    /// "DAV layout error: <message>", "DAV layout timed out after <seconds>s" or
    /// "DAV returned an invalid graph".
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    DAVError(Kind kind, std::string message, double seconds);

    Kind kind_;
    std::string message_;
    double seconds_;
    std::string description_;
};

} // namespace layout
