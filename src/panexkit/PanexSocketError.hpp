#pragma once
// The error of the client's Unix-domain socket.

#include <exception>
#include <string>

namespace panex {

/// A failure of the socket itself. Its text uses the C library's message for the error number.
class PanexSocketError : public std::exception {
public:
    enum class Kind { pathTooLong, connect, bind, io, closed };

    /// "socket path too long: <path>"
    static PanexSocketError pathTooLong(std::string path);
    /// "cannot connect to <path>: <strerror>", or "...: timed out" for EAGAIN (a listener that took
    /// no connection before the deadline)
    static PanexSocketError connect(std::string path, int errorNumber);
    /// "cannot listen on <path>: <strerror>"
    static PanexSocketError bind(std::string path, int errorNumber);
    /// "socket error: <strerror>", or "socket timed out" for EAGAIN, which is how an expired
    /// receive time-out or deadline arrives.
    static PanexSocketError io(int errorNumber);
    /// "socket closed"
    static PanexSocketError closed();

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    /// The system error number (0 for pathTooLong and closed).
    int errorNumber() const { return errorNumber_; }
    /// True for an io error caused by a receive time-out or an expired deadline, and for a connect
    /// error of a listener that took no connection before the deadline.
    bool isTimeout() const;
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const PanexSocketError& other) const {
        return kind_ == other.kind_ && path_ == other.path_ && errorNumber_ == other.errorNumber_;
    }

private:
    PanexSocketError(Kind kind, std::string path, int errorNumber, std::string text);

    Kind kind_;
    std::string path_;
    int errorNumber_;
    std::string text_;
};

} // namespace panex
