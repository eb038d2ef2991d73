#pragma once
// The error of the multiplexer client: what the multiplexer refuses and the client's own refusals.

#include <exception>
#include <string>

namespace panex {

/// A machine code ("not_found", "timeout", "oversized_frame", ...) and a readable message.
/// Printed as "panex " + code + ": " + message.
class PanexError : public std::exception {
public:
    PanexError(std::string code, std::string message);

    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    /// "panex <code>: <message>".
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const PanexError& other) const {
        return code_ == other.code_ && message_ == other.message_;
    }

private:
    std::string code_;
    std::string message_;
    std::string text_;
};

} // namespace panex
