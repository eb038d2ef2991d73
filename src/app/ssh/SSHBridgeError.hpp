#pragma once
// The error of every road to another machine over SSH: the openers, their channels, the host-key
// check, port forwards and server lists. Its text is what the user sees for a machine that cannot
// be reached. `description()` is the error's own text; `what()` is what a machine that cannot be
// reached shows, which a road may make one sentence that says what to do (see SystemSSH::reason).

#include <exception>
#include <string>

namespace tolvan {

class SSHBridgeError : public std::exception {
public:
    enum class Kind { hostKeyMismatch, hostKeyUnknown, channel, authenticationFailed, timeout };

    /// "<host> presented an unexpected host key".
    static SSHBridgeError hostKeyMismatch(const std::string& host) {
        return {Kind::hostKeyMismatch, host + " presented an unexpected host key"};
    }
    /// A first contact with a host whose key nobody has confirmed yet; never trusted silently.
    /// The text names the key so that the user can compare it before trusting it.
    static SSHBridgeError hostKeyUnknown(const std::string& host, const std::string& key) {
        SSHBridgeError error{Kind::hostKeyUnknown,
                             host + " presented a host key that is not trusted yet (" + key + ")"};
        error.detail_ = key;
        return error;
    }
    static SSHBridgeError channel(std::string message) {
        return {Kind::channel, std::move(message)};
    }
    static SSHBridgeError authenticationFailed() {
        return {Kind::authenticationFailed, "the machine did not accept this device's key"};
    }
    static SSHBridgeError timeout() { return {Kind::timeout, "timed out"}; }

    Kind kind() const { return kind_; }
    const std::string& description() const { return message_; }
    /// The key an unknown host presented; empty for the other kinds.
    const std::string& detail() const { return detail_; }
    /// The same error, shown as `sentence`.
    SSHBridgeError shownAs(std::string sentence) const {
        SSHBridgeError error = *this;
        error.shown_ = std::move(sentence);
        return error;
    }
    const char* what() const noexcept override {
        return shown_.empty() ? message_.c_str() : shown_.c_str();
    }

private:
    SSHBridgeError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
    std::string detail_;
    std::string shown_;
};

} // namespace tolvan
